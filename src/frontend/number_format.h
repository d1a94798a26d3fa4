#pragma once
// Number texts of the menu screens.
#include <cstdint>
#include <string>

namespace lx::frontend {

// Decimal with "," every three digits: 1000000 -> "1,000,000", 0 -> "0"; a negative value
// gives an empty text.
std::string ToCommaString(int64_t value);
// 0 -> "MAX", 1234 -> "MAX-1,234"; a negative value gives "MAX-".
std::string ToMaxMinusFormattedCommaString(int64_t value);

// A rating in thousandths as markup: 12345 -> "12<size=28>.345</size>". A negative value
// shows as zero ("0<size=28>.000</size>") rather than as a broken fraction.
std::string GetRatingString(int64_t value);
// The result screen's name for the same text.
inline std::string FormatRating(int64_t value) { return GetRatingString(value); }

}  // namespace lx::frontend
