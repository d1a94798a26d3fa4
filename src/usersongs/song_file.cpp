/*
 * Converts songs to and from JSON text, and difficulty names and level texts to numbers. The
 * functions share no state; unusable names give -1 and unusable levels 0.
 */
#include "usersongs/song_file.h"

#include <cctype>
#include <cmath>
#include <cstdlib>

namespace lx::usersongs {

namespace {
// The position is the difficulty number, so order matters. Names must stay upper case, as only the
// input's letters are raised before comparing.
constexpr const char* kNames[] = {"BASIC", "NORMAL", "ADVANCED", "ABYSS", "MIRAGE", "BOUNDLESS", "PARALLEL"};
}

Result<SongFile> ReadSongFile(std::string_view text) {
  auto j = json::ParseJson(text);
  if (!j || !j->is_object()) return Result<SongFile>::Fail(ErrorCode::kInvalidArgument, "not a JSON object");
  SongFile s;
  json::FromJson(*j, s);
  return Result<SongFile>::Ok(std::move(s));
}

std::string WriteSongFile(const SongFile& song) { return json::Dump(song); }

int32_t DifficultyFromName(std::string_view name) {
  for (int32_t i = 0; i < 7; ++i) {
    const std::string_view n = kNames[i];
    if (n.size() != name.size()) continue;
    bool same = true;
    for (size_t k = 0; k < n.size() && same; ++k)
      same = std::toupper(static_cast<unsigned char>(name[k])) == n[k];
    if (same) return i;
  }
  return -1;
}

int32_t LevelValueFromText(std::string_view text) {
  std::string digits;
  size_t i = 0;
  while (i < text.size() && (std::isdigit(static_cast<unsigned char>(text[i])) || text[i] == '.')) digits += text[i++];
  if (digits.empty()) return 0;
  const double v = std::strtod(digits.c_str(), nullptr);
  // The bound keeps the integer conversion in range.
  if (!std::isfinite(v) || v < 0 || v > 1000) return 0;
  // Rounding, not truncation, absorbs binary fractions: "12.7" gives 127, and "9+" gives 90 + 5 =
  // 95.
  int32_t tenths = static_cast<int32_t>(std::lround(v * 10));
  if (i < text.size() && text[i] == '+') tenths += 5;  // "9+" sits between 9 and 10
  return tenths;
}

}  // namespace lx::usersongs
