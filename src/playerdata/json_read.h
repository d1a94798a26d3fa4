#pragma once
// Readers for the player data's records, strict by the policy of platform/json_record.h:
// an absent key keeps the field's default, null clears a nullable field, a value of
// the wrong kind fails the whole read (JsonReadError, caught at the record's FromJson).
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
#include "platform/result.h"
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

// Strict, by the shared type rules: an absent key or null keeps the field, null clears
// an optional string, anything else of the wrong kind throws.
template <class T>
void ReadField(const Json& obj, const char* key, T& out) {
  if (!obj.is_object()) return;
  if (Done d = lx::json::GetStrict(obj, key, out); !d.ok()) throw JsonReadError(d.message());
}

inline int64_t ToInt64(const Json& v, const char* key) {
  int64_t out = 0;
  if (Done d = lx::json::ReadStrict(v, out, key); !d.ok()) throw JsonReadError(d.message());
  return out;
}

inline void ReadInt(const Json& obj, const char* key, int64_t& out) { ReadField(obj, key, out); }
inline void ReadInt(const Json& obj, const char* key, int32_t& out) { ReadField(obj, key, out); }
inline void ReadFloat(const Json& obj, const char* key, float& out) { ReadField(obj, key, out); }
inline void ReadDouble(const Json& obj, const char* key, double& out) { ReadField(obj, key, out); }
inline void ReadBool(const Json& obj, const char* key, bool& out) { ReadField(obj, key, out); }
inline void ReadString(const Json& obj, const char* key, std::optional<std::string>& out) { ReadField(obj, key, out); }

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

// A level record of either layout (current or legacy, which differ only in their
// defaults), by its declared field list.
template <typename R>
R ReadLevelRecordFields(const Json& j) {
  R r;
  if (Done d = lx::json::ReadStrict(j, r, "a level record"); !d.ok()) throw JsonReadError(d.message());
  return r;
}

template <typename R>
Json LevelRecordFieldsJson(const R& r) {
  return lx::json::ToJson(r);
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

// Parses a whole document and hands it to `read`; a failure with the reason when the
// text is not JSON or `read` finds a part of the wrong kind (the throw stays in here).
template <typename F>
auto ReadDocument(std::string_view text, F&& read) -> Result<decltype(read(Json{}))> {
  using R = decltype(read(Json{}));
  try {
    return Result<R>::Ok(read(Json::parse(text.begin(), text.end())));
  } catch (const std::exception& e) {
    return Result<R>::Fail(ErrorCode::kInvalidArgument, e.what());
  }
}

}  // namespace lx::player
