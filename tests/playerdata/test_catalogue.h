/*
 * Supplies the player data tests with a fixed song and item catalogue, a helper that unwraps read
 * results, and a reader for fixture files. TestCatalogue builds a new object on each call, so a
 * test may change its copy freely.
 */
#pragma once
// A small catalogue shaped like the content pack: free, Disc, pack, trigger,
// Core and removed songs; a few items open from the start.
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include "platform/result.h"
#include "playerdata/catalogue_view.h"

namespace lx::test {

// A read's record, or none when it failed: for checks that need only the record.
template <class T>
std::optional<T> Opt(Result<T> r) {
  // The error is dropped here, so a failing check shows only that the read failed.
  if (!r.ok()) return std::nullopt;
  return r.take();
}

inline PlayerCatalogueSong Song(int num, int unlock_type, int level_count = 5) {
  PlayerCatalogueSong s;
  s.num = num;
  s.unlock_type = unlock_type;
  // Level 0 gets 10 and 100, level 1 gets 20 and 200, and so on.
  for (int i = 0; i < level_count; ++i) s.levels.push_back({true, 10 + 10 * i, 100 * (i + 1)});
  return s;
}

inline PlayerCatalogue TestCatalogue() {
  PlayerCatalogue c;
  // Each song's number equals its index, which tests rely on when they write songs[2] for song 2.
  c.songs = {Song(0, 0), Song(1, 0), Song(2, 2), Song(3, 3), Song(4, 1),
             Song(5, 0), Song(6, 4, 6), Song(7, 2, 7), Song(8, -1)};
  auto items = [](std::initializer_list<bool> open) {
    std::vector<PlayerCatalogueItem> v;
    int n = 0;
    for (bool o : open) {
      char key[16];
      // Keys count up from 0000 in list order, so {true, false} means 0000 is open and 0001 is
      // not.
      std::snprintf(key, sizeof key, "%04d", n++);
      v.push_back({key, o});
    }
    return v;
  };
  using player::ItemCategory;
  c.items[static_cast<int>(ItemCategory::Illustrations)] = items({true, false, false});
  c.items[static_cast<int>(ItemCategory::ProfileIcons)] = items({true, false, false, false, false, false, true});
  c.items[static_cast<int>(ItemCategory::Nameplates)] = items({true, false, false});
  c.items[static_cast<int>(ItemCategory::UserTitles1)] = items({true, true, false});
  c.items[static_cast<int>(ItemCategory::UserTitles2)] = items({true, false});
  c.items[static_cast<int>(ItemCategory::LaneGears)] = items({true, false});
  c.items[static_cast<int>(ItemCategory::Backgrounds)] = items({true, true});
  c.items[static_cast<int>(ItemCategory::NoteSkins)] = items({true, false});
  c.items[static_cast<int>(ItemCategory::ComboSkins)] = items({true});
  c.items[static_cast<int>(ItemCategory::AccSkins)] = items({true});
  return c;
}

inline std::string ReadFixture(const std::string& name) {
  // Binary mode keeps line ends as they are in the file. A file that cannot be opened gives an
  // empty string, not an error.
  std::ifstream in(std::string(LX_TEST_DATA) + "/playerdata/" + name, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

}  // namespace lx::test
