/*
 * Finds a picture's width and height from its header bytes, without decoding pixels. ProbePicture
 * tells the format by the file's first bytes, not its extension. A PNG has its size within the 24
 * bytes read up front; for a JPEG the stream goes to JpegSize, which walks the segments. Both ways
 * end in the same bounds check.
 */
#include "platform/eng/picture_probe.h"

#include <algorithm>
#include <cstdio>
#include <memory>

namespace lx {

namespace {

using File = std::unique_ptr<FILE, int (*)(FILE*)>;

uint32_t Be32(const unsigned char* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | uint32_t{p[3]};
}
uint16_t Be16(const unsigned char* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }

// JPEG: walk the markers up to the first start-of-frame, which holds the size.
bool JpegSize(FILE* f, int32_t& w, int32_t& h) {
  for (;;) {
    int c = std::fgetc(f);
    if (c == EOF) return false;
    if (c != 0xFF) continue;
    int marker;
    // A marker may be padded with extra 0xFF bytes; the first other byte is its code.
    do marker = std::fgetc(f);
    while (marker == 0xFF);
    if (marker == EOF) return false;
    if (marker == 0xD8 || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) continue;  // no length
    unsigned char len[2];
    if (std::fread(len, 1, 2, f) != 2) return false;
    const int n = Be16(len);
    if (n < 2) return false;
    // C4, C8 and CC fall inside the range but are not frame headers (C4 and CC hold coding
    // tables), so they are skipped like other segments.
    const bool frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
    if (frame) {
      unsigned char sof[5];
      // Seven is the two length bytes plus the five read here: sample precision, then height, then
      // width.
      if (n < 7 || std::fread(sof, 1, 5, f) != 5) return false;
      h = Be16(sof + 1);
      w = Be16(sof + 3);
      return true;
    }
    // The length counts its own two bytes, already read: a length of 16 leaves 14 to skip.
    if (std::fseek(f, n - 2, SEEK_CUR) != 0) return false;
  }
}

}  // namespace

Result<PictureSize> ProbePicture(const std::filesystem::path& file) {
  auto refuse = [](std::string why) { return Result<PictureSize>::Fail(ErrorCode::kInvalidArgument, std::move(why)); };
  PictureSize p;
  File f(std::fopen(file.string().c_str(), "rb"), &std::fclose);
  if (!f) return refuse("cannot be opened");
  unsigned char head[24];
  const size_t got = std::fread(head, 1, sizeof head, f.get());
  static const unsigned char kPng[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  if (got == 0) return refuse("is empty");
  if (got >= 8 && std::equal(kPng, kPng + 8, head)) {
    if (got < 24 || Be32(head + 8) != 13 || !std::equal(head + 12, head + 16, "IHDR"))
      return refuse("is a PNG without its header");
    // Capped before the cast, so a huge unsigned value cannot turn negative; it is then refused as
    // too large.
    p.width = static_cast<int32_t>(std::min<uint32_t>(Be32(head + 16), 0x7fffffff));
    p.height = static_cast<int32_t>(std::min<uint32_t>(Be32(head + 20), 0x7fffffff));
  } else if (got >= 3 && head[0] == 0xFF && head[1] == 0xD8 && head[2] == 0xFF) {
    // Back to just after the FF D8 start marker, where the first segment begins.
    std::fseek(f.get(), 2, SEEK_SET);
    if (!JpegSize(f.get(), p.width, p.height)) return refuse("is a JPEG without a frame header");
  } else {
    return refuse("is not a PNG or JPEG picture");
  }
  if (p.width <= 0 || p.height <= 0) return refuse("has no pixels");
  if (p.width > kMaxPictureSide || p.height > kMaxPictureSide) {
    return refuse("is " + std::to_string(p.width) + " x " + std::to_string(p.height) + " pixels; at most " +
                  std::to_string(kMaxPictureSide) + " on a side");
  }
  return Result<PictureSize>::Ok(p);
}

}  // namespace lx
