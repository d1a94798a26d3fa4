/*
 * Decodes the numbers a chart stores for a note, its value and channel, into kind, slide set,
 * sideways offset, score weight, picture and colour. The functions keep no state and depend on
 * their arguments alone. Value ranges are tested in rising order, so each branch relies on the
 * smaller values having been handled already.
 */
#include "gameplay/note_rules.h"

#include <string>

namespace lx {

int NoteKindOf(int v) {
  if (v < 1000) {
    if (v < 100) return v == 1 || v == 2 ? kKindSingle : kKindInvalid;
    // The last digit picks the part: 101 is a start, 102 a joint and 103 an end, while 104 names
    // nothing.
    int r = (v - 1) % 10;
    return r <= 2 ? r : kKindInvalid;
  }
  int d = v % 100;
  if (v < 2200) {
    if (d == 0) return kKindSingle;
    if (d <= 9) return kKindJoint;
    if (d == 35) return kKindEnd;
    if (d <= 34) return kKindBend;
    return kKindInvalid;
  }
  if (v < 3400) {
    if (d == 0) return kKindSingle;
    if (d >= 10 && d <= 34) return kKindJoint;
    return kKindInvalid;
  }
  if (v >= 3500 && v < 3600 && d >= 1 && d <= 34) return kKindTrace;
  return kKindInvalid;
}

bool IsImpactValue(int v) { return v == 2 || (v >= 2200 && v < 3400 && v % 100 == 0); }

bool HasSkinPicture(int v, int channel) {
  if (channel >= 90 && channel <= 109) return false;
  if (v < 1000) return true;
  int d = v % 100;
  if (v < 2200) return d >= 1 && d <= 9;
  if (v < 3400) return d == 0 || (d >= 10 && d <= 34);
  if (v >= 3500 && v < 3600) return d >= 1 && d <= 34;
  return false;
}

int SlideSetOf(int v) {
  if (v < 1000) return v / 10 - 10;
  // Values from 1000 and from 2200 share the same twelve sets: 1300 and 2500 both give 3, so a
  // slide can mix points of both ranges.
  return ((v - 1000) / 100) % 12;
}

float PositionExpansion(int v, float w) {
  if (v < 1000) return 0;
  int d = v % 100;
  // Nine steps cover the lane from edge to edge around 5: in a lane of 340, 9 gives 340 * 4 / 8 =
  // 170.
  if (d >= 1 && d <= 9) return w * static_cast<float>(d - 5) * 0.125f;
  // The same span in 25 finer steps around 22, so 10 and 34 are the edges.
  if (d >= 10 && d <= 34) return w * static_cast<float>(d - 22) / 24.0f;
  return 0;
}

Weight ScoreSegmentPoint(int n_type, int n_kind, bool n_impacted) {
  if (n_type == kTypeDummy || n_type == kTypeMine) return {0, false};
  switch (n_kind) {
    case kKindSingle: return {n_impacted ? 8 : 4, true};
    case kKindJoint:
    case kKindEnd: return {2, true};
    case kKindTrace: return {3, true};
    case kKindTick: return {2, true};
    default: return {0, false};  // bend points shape the slide only
  }
}

int PictureSlot(int n_kind, int n_type) {
  if (n_kind < 0 || n_kind > 3) return -1;
  return 3 * n_kind + (n_type == kTypeMine ? 1 : n_type == kTypeInverse ? 2 : 0);
}

// Tallies the bit's normal and inverse single notes, slide starts included, by side and lane.
// Option 1 marks a lane that has notes on both sides, 2 marks all lanes when both sides have a
// note anywhere, and 3 marks all lanes when there is more than one note. Other options mark none.
std::array<bool, 5> MultiNoteLanes(const BitEntry* e, int count, int option) {
  int per[2][5] = {};
  int side_total[2] = {0, 0};
  for (int i = 0; i < count; ++i) {
    int t = NoteTypeOf(e[i].channel);
    int lane = LaneOfChannel(e[i].channel);
    if (NoteKindOf(e[i].value) != kKindSingle || (t != kTypeNormal && t != kTypeInverse)) continue;
    if (lane < 0 || lane > 4) continue;
    int side = IsGravityChannel(e[i].channel) ? 1 : 0;
    ++per[side][lane];
    ++side_total[side];
  }
  std::array<bool, 5> flag{};
  switch (option) {
    case 1:
      for (int l = 0; l < 5; ++l) flag[l] = per[0][l] > 0 && per[1][l] > 0;
      break;
    case 2:
      if (side_total[0] > 0 && side_total[1] > 0) flag.fill(true);
      break;
    case 3:
      if (side_total[0] + side_total[1] > 1) flag.fill(true);
      break;
    default: break;
  }
  return flag;
}

int FinalPictureSlot(int slot, int n_kind, int n_type, int channel, bool lane_marked) {
  if (slot < 0 || n_kind != kKindSingle || !lane_marked || n_type == kTypeMine) return slot;
  // PictureSlot ends at 3 * 3 + 2 = 11, so the two marked pictures follow it.
  return channel >= 70 && channel <= 89 ? 13 : 12;
}

std::optional<glm::vec4> ParseHtmlColor(std::string_view c) {
  if (c.empty() || c[0] != '#') return std::nullopt;
  c.remove_prefix(1);
  auto hex = [](char ch) -> int {
    if (ch >= '0' && ch <= '9') return ch - '0';
    if (ch >= 'a' && ch <= 'f') return ch - 'a' + 10;
    if (ch >= 'A' && ch <= 'F') return ch - 'A' + 10;
    return -1;
  };
  // Checked before any conversion, because the lambdas below would mix the -1 of a bad digit into
  // a colour.
  for (char ch : c)
    if (hex(ch) < 0) return std::nullopt;
  // One digit stands for itself doubled: f gives 15 * 17 = 255, the same as ff.
  auto nib = [&](size_t i) { return static_cast<float>(hex(c[i]) * 17) / 255.0f; };
  auto byte = [&](size_t i) { return static_cast<float>(hex(c[i]) * 16 + hex(c[i + 1])) / 255.0f; };
  switch (c.size()) {
    case 3: return glm::vec4(nib(0), nib(1), nib(2), 1.0f);
    case 4: return glm::vec4(nib(0), nib(1), nib(2), nib(3));
    case 6: return glm::vec4(byte(0), byte(2), byte(4), 1.0f);
    case 8: return glm::vec4(byte(0), byte(2), byte(4), byte(6));
    default: return std::nullopt;
  }
}

std::array<glm::vec4, 4> SlideColors(std::string_view codes) {
  // Slots the option string does not reach keep the initial transparent colour.
  std::array<glm::vec4, 4> out{};
  size_t slot = 0, pos = 0;
  // The position may equal the length, so a trailing comma still yields an empty part, which
  // becomes grey.
  while (slot < 4 && pos <= codes.size()) {
    size_t comma = codes.find(',', pos);
    std::string_view part =
        codes.substr(pos, comma == std::string_view::npos ? std::string_view::npos : comma - pos);
    const glm::vec4 grey(128.0f / 255.0f, 128.0f / 255.0f, 128.0f / 255.0f, 1.0f);
    out[slot++] = ParseHtmlColor(part).value_or(grey);
    if (comma == std::string_view::npos) break;
    pos = comma + 1;
  }
  out[3] = glm::vec4(0.0f);
  return out;
}

// An inverse slide swaps the two side colours; mine and hidden slides look the same on both sides.
glm::vec4 SlideRowColor(const std::array<glm::vec4, 4>& colors, int n_type, bool row_gravity) {
  switch (n_type) {
    case kTypeMine: return colors[2];
    case kTypeHidden: return colors[3];
    case kTypeInverse: return row_gravity ? colors[0] : colors[1];
    default: return row_gravity ? colors[1] : colors[0];
  }
}

}  // namespace lx
