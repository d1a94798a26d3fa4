/*
 * Turns whole numbers into menu text by placing commas by digit position or splitting off
 * thousandths.
 */
#include "frontend/number_format.h"

#include <cstdio>

namespace lx::frontend {

std::string ToCommaString(int64_t value) {
  if (value < 0) return {};
  std::string digits = std::to_string(value);
  std::string out;
  out.reserve(digits.size() + digits.size() / 3);
  const size_t lead = digits.size() % 3;
  for (size_t i = 0; i < digits.size(); ++i) {
    // With 1234567, lead is 1, so commas go in before indexes 1 and 4; with six digits lead is 0
    // and the index check prevents a leading comma.
    if (i != 0 && (i % 3) == lead) out.push_back(',');
    out.push_back(digits[i]);
  }
  return out;
}

std::string ToMaxMinusFormattedCommaString(int64_t value) {
  if (value == 0) return "MAX";
  return "MAX-" + ToCommaString(value);
}

std::string GetRatingString(int64_t value) {
  if (value < 0) return "0<size=28>.000</size>";
  char frac[8];
  std::snprintf(frac, sizeof frac, "%03d", static_cast<int>(value % 1000));
  return std::to_string(value / 1000) + "<size=28>." + frac + "</size>";
}

}  // namespace lx::frontend
