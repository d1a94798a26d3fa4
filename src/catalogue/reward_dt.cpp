/*
 * Turns the JSON reward table into Core amounts per difficulty and works out what a single play
 * earns from them. Load replaces the whole object with what Parse makes of the table text, and
 * CoreForPlay then compares the clear state before a play with the one after it. The process-wide
 * copy behind Current stays all zero until SetCurrent overwrites it.
 */
#include "catalogue/reward_dt.h"

#include <nlohmann/json.hpp>

#include "platform/asset_path.h"

namespace lx {

namespace {
Lx_RewardDt& Shared() {
  static Lx_RewardDt rules;
  return rules;
}
}  // namespace

Lx_RewardDt Lx_RewardDt::Parse(const std::string& text, TableIssues& issues) {
  Lx_RewardDt r;
  // With exceptions switched off here, malformed JSON comes back as a discarded value, which the
  // check below reports.
  auto doc = nlohmann::json::parse(text, nullptr, false);
  auto it = doc.is_object() ? doc.find("PlayRewards") : doc.end();
  if (doc.is_discarded() || !doc.is_object() || it == doc.end() || !it->is_object()) {
    issues.Add(std::string(kResource) + ": not a reward table (an object with the object \"PlayRewards\")");
    return r;
  }
  auto read = [&](const char* name, std::array<int32_t, 7>& out) {
    auto f = it->find(name);
    if (f == it->end() || !f->is_array() || f->size() != out.size()) {
      issues.Add(std::string(kResource) + ": PlayRewards." + name + " needs seven amounts, one per difficulty");
      return;
    }
    for (size_t i = 0; i < out.size(); ++i) {
      const auto& v = (*f)[i];
      if (!v.is_number_integer() || v.get<int64_t>() < 0 || v.get<int64_t>() > 100000) {
        issues.Add(std::string(kResource) + ": PlayRewards." + name + "[" + std::to_string(i) +
                   "] should be a whole number from 0 to 100000");
        // A bad amount stays 0 while the rest of the row is still read.
        continue;
      }
      out[i] = v.get<int32_t>();
    }
  };
  read("core_first_clear", r.core_first_clear);
  read("core_first_full_combo", r.core_first_full_combo);
  read("core_first_perfect", r.core_first_perfect);
  return r;
}

TableIssues Lx_RewardDt::Load(const AssetRootList& roots) {
  TableIssues issues;
  auto text = roots.ReadText(kResource);
  if (!text) {
    issues.Add(std::string(kResource) + ": not found in the asset roots");
    *this = {};
    return issues;
  }
  *this = Parse(*text, issues);
  return issues;
}

int32_t Lx_RewardDt::CoreForPlay(int32_t dif, int32_t before, int32_t now) const {
  if (dif < 0 || dif > 6 || now < 2) return 0;
  const size_t d = static_cast<size_t>(dif);
  int32_t core = 0;
  // The same firsts that add to the Disc reward.
  if (before <= 1) core += core_first_clear[d];
  // One play can earn several firsts: before 2 and now 5 pays full combo and perfect but not the
  // clear, while before 4 and now 5 pays only the perfect.
  if (now >= 4 && before <= 3) core += core_first_full_combo[d];
  if (now >= 5 && before <= 4) core += core_first_perfect[d];
  return core;
}

int32_t Lx_RewardDt::CoreForLevel(int32_t dif) const { return CoreForPlay(dif, 0, 5); }

const Lx_RewardDt& Lx_RewardDt::Current() { return Shared(); }
void Lx_RewardDt::SetCurrent(const Lx_RewardDt& rules) { Shared() = rules; }

}  // namespace lx
