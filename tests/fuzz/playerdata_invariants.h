#pragma once
// What must hold after any read of the player-data and text-table readers, good
// input or bad; shared by the fuzz harness and the corpus test. Every reader is
// given the same bytes. Returns an empty string when all is well.
#include <string>
#include <string_view>

#include "catalogue/text_table.h"
#include "playerdata/catalogue_view.h"
#include "playerdata/legacy_player_data.h"
#include "playerdata/user_main_dt.h"
#include "playerdata/user_record_dt.h"

namespace lx::test {

// A catalogue shaped like the content pack, so the merges and the legacy
// conversion have songs, levels and items to work against.
inline const PlayerCatalogue& FuzzCatalogue() {
  static const PlayerCatalogue c = [] {
    PlayerCatalogue cat;
    const int unlock[] = {0, 0, 2, 3, 1, 0, 4, 2, -1};
    for (int n = 0; n < 9; ++n) {
      PlayerCatalogueSong s;
      s.num = n;
      s.unlock_type = unlock[n];
      for (int l = 0; l < (n == 7 ? 7 : n == 6 ? 6 : 5); ++l) s.levels.push_back({true, 10 + 20 * l, 150 * (l + 1)});
      cat.songs.push_back(s);
    }
    for (auto& list : cat.items) {
      for (int i = 0; i < 4; ++i) {
        char key[16];
        std::snprintf(key, sizeof key, "%04d", i);
        list.push_back({key, i == 0});
      }
    }
    return cat;
  }();
  return c;
}

inline std::string CheckMainData(std::string_view text) {
  const auto d = Lx_UserMainDt::ReadJson(text);
  if (!d.ok()) return d.failed() && !d.message().empty() ? "" : "a failed main-data read without a reason";
  // What was read writes out as text that reads back to the same record.
  const std::string once = d.value().ToJson();
  const auto again = Lx_UserMainDt::ReadJson(once);
  if (!again.ok()) return "main data written from a read does not read back: " + again.message();
  if (!(again.value() == d.value())) return "main data changed on a write and read: " + once;
  // The catalogue merge settles: merging its own output changes nothing.
  const auto merged = Lx_UserMainDt::FromJson(text, FuzzCatalogue());
  if (!merged.ok()) return "the merged read failed where the plain read did not";
  const auto remerged = Lx_UserMainDt::FromJson(merged.value().ToJson(), FuzzCatalogue());
  if (!remerged.ok() || !(remerged.value() == merged.value())) return "the catalogue merge is not settled after one pass";
  return {};
}

inline std::string CheckRecords(std::string_view text) {
  const auto d = Lx_UserRecordDt::ReadJson(text);
  if (!d.ok()) return d.failed() && !d.message().empty() ? "" : "a failed record read without a reason";
  for (const PendingSync& p : d.value().pendingSyncs)
    if (!p.HasValidKeys()) return "a pending entry with keys outside the game's forms was kept";
  const std::string once = d.value().ToJson();
  const auto again = Lx_UserRecordDt::ReadJson(once);
  if (!again.ok()) return "records written from a read do not read back: " + again.message();
  if (!(again.value() == d.value())) return "records changed on a write and read: " + once;
  // The rating of anything read is a number of the documented range.
  const int32_t rating = d.value().gamePlayRecord.GetRatingValue(FuzzCatalogue());
  if (rating < 0) return "negative rating";
  return {};
}

inline std::string CheckLegacy(std::string_view text) {
  const LegacyConversion c = ConvertLegacyJson(text, FuzzCatalogue());
  if (c.Status == LegacyCheckResult::Success) {
    if (!c.Data) return "a legacy conversion reported success without data";
    const auto back = Lx_UserMainDt::ReadJson(c.Data->ToJson());
    if (!back.ok()) return "a converted legacy record does not read back: " + back.message();
    if (!(back.value() == *c.Data)) return "a converted legacy record changed on a write and read";
  } else if (c.Data) {
    return "a failed legacy conversion left data behind";
  }
  return {};
}

inline std::string CheckTextTable(std::string_view text) {
  ScriptCodes t;
  if (!t.LoadText(text)) {
    if (!t.ScriptCodeSet.empty() || !t.Scripts.empty()) return "a failed text-table read left entries behind";
    return {};
  }
  if (t.Scripts.size() > t.ScriptCodeSet.size()) return "more keys than entries";
  // The last entry of a key is the one looked up.
  for (auto it = t.ScriptCodeSet.rbegin(); it != t.ScriptCodeSet.rend(); ++it) {
    if (!t.HasKey(it->key)) return "an entry whose key does not look up";
    if (t.GetScriptValue(it->key) != t.Scripts.at(it->key)) return "a look-up that differs from the map";
  }
  if (!t.ScriptCodeSet.empty() && t.GetScriptValue(t.ScriptCodeSet.back().key) != t.ScriptCodeSet.back().script)
    return "a later entry did not replace an earlier one";
  return {};
}

inline std::string CheckPlayerDataReaders(std::string_view text) {
  for (auto check : {CheckMainData, CheckRecords, CheckLegacy, CheckTextTable}) {
    std::string problem = check(text);
    if (!problem.empty()) return problem;
  }
  return {};
}

}  // namespace lx::test
