#include "platform/json_record.h"

#include <charconv>
#include <cmath>

namespace lx::json {

Json FloatValue(float value) {
  if (!std::isfinite(value)) return Json(nullptr);
  // The shortest decimal form of the float, carried as the double nearest to
  // it, prints back as that same short text and converts to the same float.
  char buf[64];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value);
  double d = static_cast<double>(value);
  if (ec == std::errc()) {
    double shortest = 0;
    auto res = std::from_chars(buf, end, shortest);
    if (res.ec == std::errc() && static_cast<float>(shortest) == value) d = shortest;
  }
  return Json(d);
}

std::string DumpJson(const Json& j) {
  return j.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::optional<Json> ParseJson(std::string_view text) {
  Json j = Json::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/false);
  if (j.is_discarded()) return std::nullopt;
  return j;
}

}  // namespace lx::json
