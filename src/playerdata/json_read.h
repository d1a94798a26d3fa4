#pragma once
// Lenient readers for the plain records of the player data: an absent key keeps
// the field's default, null clears a nullable field, a value of the wrong kind
// fails the whole read (JsonReadError, caught at the record's FromJson).
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/json_record.h"
#include "playerdata/keys.h"
#include "playerdata/ordered_map.h"

namespace lx::player {

using Json = nlohmann::ordered_json;

struct JsonReadError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

inline const Json* Member(const Json& obj, const char* key) {
  if (!obj.is_object()) return nullptr;
  auto it = obj.find(key);
  return it == obj.end() ? nullptr : &*it;
}

inline void ExpectObject(const Json& j, const char* what) {
  if (!j.is_object()) throw JsonReadError(std::string("expected an object for ") + what);
}

inline int64_t ToInt64(const Json& v, const char* key) {
  if (v.is_number_integer()) {
    if (v.is_number_unsigned()) {
      uint64_t u = v.get<uint64_t>();
      if (u > static_cast<uint64_t>(std::numeric_limits<int64_t>::max()))
        throw JsonReadError(std::string("number out of range for ") + key);
      return static_cast<int64_t>(u);
    }
    return v.get<int64_t>();
  }
  if (v.is_number_float()) {
    double d = v.get<double>();
    // Whole numbers written with a fraction part ("3.0") read as integers.
    if (std::isfinite(d) && d == std::trunc(d) && std::fabs(d) < 9.2e18) return static_cast<int64_t>(d);
  }
  throw JsonReadError(std::string("expected an integer for ") + key);
}

inline void ReadInt(const Json& obj, const char* key, int64_t& out) {
  const Json* v = Member(obj, key);
  if (!v || v->is_null()) return;
  out = ToInt64(*v, key);
}

inline void ReadInt(const Json& obj, const char* key, int32_t& out) {
  const Json* v = Member(obj, key);
  if (!v || v->is_null()) return;
  int64_t x = ToInt64(*v, key);
  if (x < std::numeric_limits<int32_t>::min() || x > std::numeric_limits<int32_t>::max())
    throw JsonReadError(std::string("number out of range for ") + key);
  out = static_cast<int32_t>(x);
}

inline void ReadFloat(const Json& obj, const char* key, float& out) {
  const Json* v = Member(obj, key);
  if (!v || v->is_null()) return;
  if (!v->is_number()) throw JsonReadError(std::string("expected a number for ") + key);
  // Beyond the float range the value would become infinite and be written back as
  // null, so the next read would silently lose it.
  // (Below 0x1.ffffffp127 a double still rounds to at most the largest float.)
  const double d = v->get<double>();
  if (!(std::fabs(d) < 0x1.ffffffp127))
    throw JsonReadError(std::string("number out of range for ") + key);
  out = static_cast<float>(d);
}

inline void ReadDouble(const Json& obj, const char* key, double& out) {
  const Json* v = Member(obj, key);
  if (!v || v->is_null()) return;
  if (!v->is_number()) throw JsonReadError(std::string("expected a number for ") + key);
  out = v->get<double>();
}

inline void ReadBool(const Json& obj, const char* key, bool& out) {
  const Json* v = Member(obj, key);
  if (!v || v->is_null()) return;
  if (!v->is_boolean()) throw JsonReadError(std::string("expected true or false for ") + key);
  out = v->get<bool>();
}

inline void ReadString(const Json& obj, const char* key, std::optional<std::string>& out) {
  const Json* v = Member(obj, key);
  if (!v) return;
  if (v->is_null()) {
    out.reset();
    return;
  }
  if (!v->is_string()) throw JsonReadError(std::string("expected a string for ") + key);
  out = v->get<std::string>();
}

// A keyed map: a JSON object, or an array whose position i stands for the key i
// written with four digits (what the cloud store returns for number-like keys).
// Null entries are skipped.
template <typename V, typename F>
void ReadKeyedMap(const Json& v, OrderedMap<V>& out, F&& read_value) {
  out.clear();
  if (v.is_object()) {
    for (auto it = v.begin(); it != v.end(); ++it) {
      if (it.value().is_null()) continue;
      out.set(it.key(), read_value(it.value()));
    }
  } else if (v.is_array()) {
    for (size_t i = 0; i < v.size(); ++i) {
      if (v[i].is_null()) continue;
      out.set(FourDigitKey(static_cast<int64_t>(i)), read_value(v[i]));
    }
  } else {
    throw JsonReadError("expected an object for a map");
  }
}

// A list the cloud may hand back as an array or as an object keyed "0", "1", ...
// (possibly sparse, possibly with nulls). Returns position -> element-or-null,
// with positions at or above max_len ignored so a stray key cannot blow up memory.
inline std::vector<const Json*> ReadIndexedList(const Json& v, size_t max_len) {
  std::vector<const Json*> slots;
  auto put = [&](size_t i, const Json* e) {
    if (i >= max_len) return;
    if (slots.size() <= i) slots.resize(i + 1, nullptr);
    slots[i] = e->is_null() ? nullptr : e;
  };
  if (v.is_array()) {
    for (size_t i = 0; i < v.size(); ++i) put(i, &v[i]);
  } else if (v.is_object()) {
    for (auto it = v.begin(); it != v.end(); ++it) {
      const std::string& k = it.key();
      if (k.empty() || k.size() > 9) continue;
      bool digits = true;
      for (char ch : k) digits = digits && ch >= '0' && ch <= '9';
      if (!digits) continue;
      put(static_cast<size_t>(std::stoul(k)), &it.value());
    }
  } else {
    throw JsonReadError("expected a list");
  }
  return slots;
}

// A JSON number that reads back to exactly the same float.
inline Json FloatJson(float f) { return lx::json::FloatValue(f); }

// The five fields a level record has in both the current and the legacy record
// layout (the two differ only in their defaults).
template <typename R>
R ReadLevelRecordFields(const Json& j) {
  ExpectObject(j, "a level record");
  R r;
  ReadFloat(j, "best_score", r.best_score);
  ReadInt(j, "ex_score_max_minus", r.ex_score_max_minus);
  ReadInt(j, "clear_count", r.clear_count);
  ReadInt(j, "trial_count", r.trial_count);
  ReadInt(j, "clear_lamp", r.clear_lamp);
  return r;
}

template <typename R>
Json LevelRecordFieldsJson(const R& r) {
  Json j = Json::object();
  j["best_score"] = FloatJson(r.best_score);
  j["ex_score_max_minus"] = r.ex_score_max_minus;
  j["clear_count"] = r.clear_count;
  j["trial_count"] = r.trial_count;
  j["clear_lamp"] = r.clear_lamp;
  return j;
}

// A song's "levels" object: level name -> level record.
template <typename R>
OrderedMap<R> ReadLevelRecordMap(const Json& j) {
  ExpectObject(j, "levels");
  OrderedMap<R> levels;
  ReadKeyedMap(j, levels, ReadLevelRecordFields<R>);
  return levels;
}

template <typename R>
Json LevelRecordMapJson(const OrderedMap<R>& levels) {
  Json j = Json::object();
  for (const auto& [name, r] : levels) j[name] = LevelRecordFieldsJson(r);
  return j;
}

// Parses a whole document and hands it to `read`; none, with the reason in
// `error`, when the text is not JSON or `read` finds a part of the wrong kind.
template <typename F>
auto ReadDocument(std::string_view text, std::string* error, F&& read) -> std::optional<decltype(read(Json{}))> {
  try {
    return read(Json::parse(text.begin(), text.end()));
  } catch (const std::exception& e) {
    if (error) *error = e.what();
    return std::nullopt;
  }
}

}  // namespace lx::player
