#pragma once
// What the views read from the player's data: unlock states, play records (current and
// carried over from the older format) and owned items. Kept as a small interface so the
// views do not depend on how player data is stored; the player-data module adapts its
// records to it.
#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "catalogue/enums.h"
#include "catalogue/item_dt.h"

namespace lx {

struct UnlockStateView {
  bool is_unlocked = false;
  bool loved = false;
  std::vector<bool> levels;  // by level index; a missing index counts as locked
};

// One level's record; an empty record has every value 0.
struct LevelRecordView {
  float best_score = 0.0f;
  int32_t ex_score_max_minus = 0;
  int32_t clear_count = 0;
  int32_t trial_count = 0;
  int32_t clear_lamp = 0;
};

struct SongRecordView {
  std::map<std::string, LevelRecordView> levels;  // by level name ("BASIC" ...)
};

struct UserItemView {
  int64_t open_time = 0;
  bool loved = false;
};

class PlayerViewSource {
 public:
  virtual ~PlayerViewSource() = default;
  // Keys are four-digit song and item keys ("0003").
  virtual std::optional<UnlockStateView> SongUnlock(const std::string& song_key) const = 0;
  virtual std::optional<SongRecordView> SongRecord(const std::string& song_key) const = 0;
  virtual std::optional<SongRecordView> LegacySongRecord(const std::string& song_key) const = 0;
  virtual std::optional<UserItemView> OwnedItem(ItemType kind, const std::string& item_key) const = 0;
};

// Plain maps behind the interface: used by tests and tools, and wherever the player's data
// is already at hand as plain values.
class PlainPlayerViewSource : public PlayerViewSource {
 public:
  std::map<std::string, UnlockStateView> unlocks;
  std::map<std::string, SongRecordView> records;
  std::map<std::string, SongRecordView> legacy_records;
  std::array<std::map<std::string, UserItemView>, kItemKindCount> items;  // by ItemKindSlot

  std::optional<UnlockStateView> SongUnlock(const std::string& k) const override {
    return Find(unlocks, k);
  }
  std::optional<SongRecordView> SongRecord(const std::string& k) const override {
    return Find(records, k);
  }
  std::optional<SongRecordView> LegacySongRecord(const std::string& k) const override {
    return Find(legacy_records, k);
  }
  std::optional<UserItemView> OwnedItem(ItemType kind, const std::string& k) const override {
    int slot = ItemKindSlot(kind);
    if (slot < 0) return std::nullopt;
    return Find(items[static_cast<size_t>(slot)], k);
  }

 private:
  template <class M>
  static std::optional<typename M::mapped_type> Find(const M& m, const std::string& k) {
    auto it = m.find(k);
    if (it == m.end()) return std::nullopt;
    return it->second;
  }
};

}  // namespace lx
