#pragma once
// What playing earns besides the Disc of each play: Core for the first clear, the first full
// combo and the first perfect of a level, by difficulty. Read from "Databases/RewardData".
#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "catalogue/table_issues.h"

namespace lx {

class AssetRootList;

struct Lx_RewardDt {
  static constexpr const char* kResource = "Databases/RewardData";
  // Per difficulty 0..6.
  std::array<int32_t, 7> core_first_clear{}, core_first_full_combo{}, core_first_perfect{};

  // A missing or broken file leaves every amount at 0 and is reported.
  TableIssues Load(const AssetRootList& roots);
  static Lx_RewardDt Parse(const std::string& text, TableIssues& issues);
  // The Core a play earns at `dif` with clear state `now`, the best before it being `before`.
  int32_t CoreForPlay(int32_t dif, int32_t before, int32_t now) const;
  // All three firsts of one level.
  int32_t CoreForLevel(int32_t dif) const;

  // The process-wide table (set at boot); all zero until then.
  static const Lx_RewardDt& Current();
  static void SetCurrent(const Lx_RewardDt& rules);
};

}  // namespace lx
