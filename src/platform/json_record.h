#pragma once
// JSON form of plain records: keys are the field names in declaration order,
// one line, no indentation, null written as null. Floats are written as the
// shortest text that reads back to the same float, so 0.1f is stored as 0.1.
//
// One set of type rules (FromJson) with a policy for a value of the wrong kind, or
// one its field cannot hold:
//  - lenient (FromJson, Get, Parse): the field keeps its current value (normally its
//    default) and the rest is read; for settings and content, where a stray value
//    must not cost the others;
//  - strict (ReadStrict, GetStrict, ParseStrict): the whole read fails, naming the
//    key; for stored player data, where such a value means a damaged file.
// Under either policy an absent key, or null on a field that is not optional, keeps
// the field's value; null clears an optional.
//
//   struct Options { float note_speed = 2.5f; std::string name; };
//   LX_JSON_RECORD(Options, note_speed, name)   // at namespace scope of Options
//
//   std::string text = lx::json::Dump(options);
//   bool ok = lx::json::Parse(text, options);
//   lx::Done whole = lx::json::ParseStrict(text, options);  // the failure names the key
#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/result.h"

namespace lx::json {

using Json = nlohmann::ordered_json;

// A JSON number that reads back as exactly `value`; null for NaN or infinity.
Json FloatValue(float value);

// One-line text; strings that are not valid UTF-8 get replacement characters
// instead of failing the write.
std::string DumpJson(const Json& j);

// Parses without throwing; nothing on malformed text.
std::optional<Json> ParseJson(std::string_view text);

namespace detail {
template <class T> struct IsVector : std::false_type {};
template <class T, class A> struct IsVector<std::vector<T, A>> : std::true_type {};
template <class T> struct IsOptional : std::false_type {};
template <class T> struct IsOptional<std::optional<T>> : std::true_type {};
template <class T> struct IsStringMap : std::false_type {};
template <class T, class C, class A> struct IsStringMap<std::map<std::string, T, C, A>> : std::true_type {};

template <class T>
concept Record = requires { lx_json_record_marker(static_cast<const T*>(nullptr)); };

template <class Int>
bool ReadInteger(const Json& j, Int& out) {
  using Lim = std::numeric_limits<Int>;
  if (j.is_number_unsigned()) {
    uint64_t v = j.get<uint64_t>();
    if (v > static_cast<uint64_t>(Lim::max())) return false;
    out = static_cast<Int>(v);
    return true;
  }
  if (j.is_number_integer()) {
    int64_t v = j.get<int64_t>();
    if constexpr (std::is_unsigned_v<Int>) {
      if (v < 0 || static_cast<uint64_t>(v) > static_cast<uint64_t>(Lim::max())) return false;
    } else {
      if (v < static_cast<int64_t>(Lim::min()) || v > static_cast<int64_t>(Lim::max())) return false;
    }
    out = static_cast<Int>(v);
    return true;
  }
  if (j.is_number_float()) {
    // 3.0 is accepted for an integer field; 3.5 is not.
    double d = j.get<double>();
    const double upper = std::ldexp(1.0, Lim::digits);  // one past the largest value
    const double lower = std::is_signed_v<Int> ? -upper : 0.0;
    if (!(d >= lower && d < upper) || std::trunc(d) != d) return false;
    out = static_cast<Int>(d);
    return true;
  }
  return false;
}
}  // namespace detail

template <class T> Json ToJson(const T& value);
template <class T> bool FromJson(const Json& j, T& out);

template <class T>
Json ToJson(const T& value) {
  if constexpr (std::is_same_v<T, float>) {
    return FloatValue(value);
  } else if constexpr (std::is_same_v<T, Json>) {
    return value;
  } else if constexpr (detail::IsOptional<T>::value) {
    return value ? ToJson(*value) : Json(nullptr);
  } else if constexpr (detail::IsVector<T>::value) {
    Json arr = Json::array();
    for (const auto& e : value) arr.push_back(ToJson(static_cast<typename T::value_type>(e)));
    return arr;
  } else if constexpr (detail::IsStringMap<T>::value) {
    Json obj = Json::object();
    for (const auto& [k, v] : value) obj[k] = ToJson(v);
    return obj;
  } else if constexpr (detail::Record<T>) {
    Json j;
    to_json(j, value);
    return j;
  } else {
    return Json(value);
  }
}

// Stores into `out` and returns true when `j` has a usable type; otherwise
// leaves `out` alone and returns false.
template <class T>
bool FromJson(const Json& j, T& out) {
  if constexpr (std::is_same_v<T, bool>) {
    if (!j.is_boolean()) return false;
    out = j.get<bool>();
    return true;
  } else if constexpr (std::is_enum_v<T>) {
    std::underlying_type_t<T> raw{};
    if (!detail::ReadInteger(j, raw)) return false;
    out = static_cast<T>(raw);
    return true;
  } else if constexpr (std::is_integral_v<T>) {
    return detail::ReadInteger(j, out);
  } else if constexpr (std::is_floating_point_v<T>) {
    if (!j.is_number()) return false;
    const double d = j.get<double>();
    // Beyond the float range the value would become infinite, which writes back as
    // null and is lost on the next read. (Below 0x1.ffffffp127 a double still
    // rounds to at most the largest float.)
    if constexpr (std::is_same_v<T, float>) {
      if (!(std::fabs(d) < 0x1.ffffffp127)) return false;
    }
    out = static_cast<T>(d);
    return true;
  } else if constexpr (std::is_same_v<T, std::string>) {
    if (!j.is_string()) return false;
    out = j.get<std::string>();
    return true;
  } else if constexpr (std::is_same_v<T, Json>) {
    out = j;
    return true;
  } else if constexpr (detail::IsOptional<T>::value) {
    if (j.is_null()) {
      out.reset();
      return true;
    }
    typename T::value_type v = out ? *out : typename T::value_type{};
    if (!FromJson(j, v)) return false;
    out = std::move(v);
    return true;
  } else if constexpr (detail::IsVector<T>::value) {
    if (!j.is_array()) return false;
    T items;
    items.reserve(j.size());
    for (const auto& e : j) {
      // An element of the wrong type becomes a default element so positions stay aligned.
      typename T::value_type v{};
      FromJson(e, v);
      items.push_back(std::move(v));
    }
    out = std::move(items);
    return true;
  } else if constexpr (detail::IsStringMap<T>::value) {
    if (!j.is_object()) return false;
    T items;
    for (auto it = j.begin(); it != j.end(); ++it) {
      typename T::mapped_type v{};
      if (FromJson(it.value(), v)) items[it.key()] = std::move(v);
    }
    out = std::move(items);
    return true;
  } else if constexpr (detail::Record<T>) {
    if (!j.is_object()) return false;
    from_json(j, out);
    return true;
  } else {
    static_assert(sizeof(T) == 0, "no lenient JSON reading for this type");
    return false;
  }
}

template <class T>
void Put(Json& j, const char* key, const T& value) {
  j[key] = ToJson(value);
}

template <class T>
void Get(const Json& j, const char* key, T& value) {
  auto it = j.find(key);
  if (it != j.end()) FromJson(*it, value);
}

template <class T>
std::string Dump(const T& record) {
  return DumpJson(ToJson(record));
}

// False (record untouched) when the text is not JSON or not an object;
// otherwise every usable member is copied in.
template <class T>
bool Parse(std::string_view text, T& record) {
  std::optional<Json> j = ParseJson(text);
  if (!j || !j->is_object()) return false;
  return FromJson(*j, record);
}

namespace detail {
inline Done Refuse(std::string_view what, std::string_view key) {
  return Done::Fail(ErrorCode::kInvalidArgument, "expected " + std::string(what) + " for " + std::string(key));
}
template <class T>
constexpr const char* KindName() {
  if constexpr (std::is_same_v<T, bool>) return "true or false";
  else if constexpr (std::is_integral_v<T> || std::is_enum_v<T>) return "an integer in range";
  else if constexpr (std::is_floating_point_v<T>) return "a number in range";
  else if constexpr (std::is_same_v<T, std::string>) return "a string";
  else return "a value of its kind";
}
}  // namespace detail

// Strict: `out` set, or the failure naming `key` (and `out` possibly half read).
template <class T>
Done ReadStrict(const Json& j, T& out, std::string_view key) {
  if constexpr (detail::IsOptional<T>::value) {
    if (j.is_null()) {
      out.reset();
      return DoneOk();
    }
    typename T::value_type v = out ? *out : typename T::value_type{};
    if (Done d = ReadStrict(j, v, key); !d.ok()) return d;
    out = std::move(v);
    return DoneOk();
  } else if constexpr (detail::IsVector<T>::value) {
    if (!j.is_array()) return detail::Refuse("a list", key);
    T items;
    items.reserve(j.size());
    for (const auto& e : j) {
      typename T::value_type v{};
      if (Done d = ReadStrict(e, v, key); !d.ok()) return d;
      items.push_back(std::move(v));
    }
    out = std::move(items);
    return DoneOk();
  } else if constexpr (detail::IsStringMap<T>::value) {
    if (!j.is_object()) return detail::Refuse("an object", key);
    T items;
    for (auto it = j.begin(); it != j.end(); ++it) {
      typename T::mapped_type v{};
      if (Done d = ReadStrict(it.value(), v, it.key()); !d.ok()) return d;
      items[it.key()] = std::move(v);
    }
    out = std::move(items);
    return DoneOk();
  } else if constexpr (detail::Record<T>) {
    if (!j.is_object()) return detail::Refuse("an object", key);
    return lx_json_read_strict(j, out);
  } else {
    return FromJson(j, out) ? DoneOk() : detail::Refuse(detail::KindName<T>(), key);
  }
}

template <class T>
Done GetStrict(const Json& j, const char* key, T& value) {
  auto it = j.find(key);
  if (it == j.end() || (it->is_null() && !detail::IsOptional<T>::value)) return DoneOk();
  return ReadStrict(*it, value, key);
}

// The record read strictly from text: a failure when the text is not JSON or any value
// is of the wrong kind.
template <class T>
Done ParseStrict(std::string_view text, T& record) {
  std::optional<Json> j = ParseJson(text);
  if (!j) return Done::Fail(ErrorCode::kInvalidArgument, "not JSON");
  return ReadStrict(*j, record, "the record");
}

}  // namespace lx::json

#define LX_JSON_GET_STRICT_(field) \
  if (::lx::Done lx_json_d = ::lx::json::GetStrict(lx_json_j, #field, lx_json_r.field); !lx_json_d.ok()) return lx_json_d;
#define LX_JSON_PUT_(field) ::lx::json::Put(lx_json_j, #field, lx_json_r.field);
#define LX_JSON_GET_(field) ::lx::json::Get(lx_json_j, #field, lx_json_r.field);

// Declares the JSON form of a plain record; use at the namespace scope of Type.
#define LX_JSON_RECORD(Type, ...)                                                  \
  [[maybe_unused]] inline constexpr bool lx_json_record_marker(const Type*) {      \
    return true;                                                                   \
  }                                                                                \
  inline void to_json(::lx::json::Json& lx_json_j, const Type& lx_json_r) {        \
    lx_json_j = ::lx::json::Json::object();                                        \
    NLOHMANN_JSON_EXPAND(NLOHMANN_JSON_PASTE(LX_JSON_PUT_, __VA_ARGS__))           \
  }                                                                                \
  inline void from_json(const ::lx::json::Json& lx_json_j, Type& lx_json_r) {      \
    if (!lx_json_j.is_object()) return;                                            \
    NLOHMANN_JSON_EXPAND(NLOHMANN_JSON_PASTE(LX_JSON_GET_, __VA_ARGS__))           \
  }                                                                                \
  [[maybe_unused]] inline ::lx::Done lx_json_read_strict(const ::lx::json::Json& lx_json_j, \
                                                         Type& lx_json_r) {        \
    NLOHMANN_JSON_EXPAND(NLOHMANN_JSON_PASTE(LX_JSON_GET_STRICT_, __VA_ARGS__))    \
    return ::lx::DoneOk();                                                         \
  }
