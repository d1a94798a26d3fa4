#pragma once
// Lenient member reading for the catalogue tables: an absent member keeps its default, a
// member of the wrong type is reported with the file and entry and keeps its default.
#include <algorithm>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "catalogue/table_issues.h"

namespace lx::detail {

using Json = nlohmann::ordered_json;

class FieldReader {
 public:
  FieldReader(const Json& obj, std::string where, TableIssues& issues)
      : obj_(obj), where_(std::move(where)), issues_(issues) {}

  const std::string& where() const { return where_; }

  const Json* Get(const char* key) {
    auto it = obj_.find(key);
    if (it == obj_.end() || it->is_null()) return nullptr;
    return &*it;
  }
  void Bad(const char* key, const char* want) {
    issues_.Add(where_ + ": member \"" + key + "\" is not " + want);
  }

  void Str(const char* key, std::string& out) {
    if (const Json* v = Get(key)) {
      if (v->is_string()) out = v->get<std::string>(); else Bad(key, "a string");
    }
  }
  void Bool(const char* key, bool& out) {
    if (const Json* v = Get(key)) {
      if (v->is_boolean()) out = v->get<bool>(); else Bad(key, "true or false");
    }
  }
  static bool ToInt32(const Json& v, int32_t& out) {
    if (v.is_number_integer()) {
      int64_t x = v.get<int64_t>();
      if (x < std::numeric_limits<int32_t>::min() || x > std::numeric_limits<int32_t>::max())
        return false;
      out = static_cast<int32_t>(x);
      return true;
    }
    return false;
  }
  void Int(const char* key, int32_t& out) {
    if (const Json* v = Get(key)) {
      if (!ToInt32(*v, out)) Bad(key, "a 32-bit integer");
    }
  }
  void Float(const char* key, float& out) {
    if (const Json* v = Get(key)) {
      if (v->is_number()) out = v->get<float>(); else Bad(key, "a number");
    }
  }
  void StrList(const char* key, std::vector<std::string>& out) {
    if (const Json* v = Get(key)) {
      if (!v->is_array()) { Bad(key, "a list of strings"); return; }
      out.clear();
      for (const Json& e : *v) {
        if (!e.is_string()) { Bad(key, "a list of strings"); out.clear(); return; }
        out.push_back(e.get<std::string>());
      }
    }
  }
  void IntList(const char* key, std::vector<int32_t>& out) {
    if (const Json* v = Get(key)) {
      if (!v->is_array()) { Bad(key, "a list of integers"); return; }
      out.clear();
      for (const Json& e : *v) {
        int32_t x = 0;
        if (!ToInt32(e, x)) { Bad(key, "a list of integers"); out.clear(); return; }
        out.push_back(x);
      }
    }
  }

 private:
  const Json& obj_;
  std::string where_;
  TableIssues& issues_;
};

// Parses `text` and returns the array under `member`, reporting a problem when the text is
// not JSON or the member is missing or not an array.
inline const Json* ParseTableArray(const std::string& text, const std::string& file,
                                   const char* member, Json& doc, TableIssues& issues) {
  try {
    doc = Json::parse(text);
  } catch (const Json::parse_error& e) {
    // Name the line, so a hand edit that broke the file is quick to find.
    size_t end = std::min<size_t>(e.byte == 0 ? 0 : e.byte - 1, text.size());
    size_t line = 1 + static_cast<size_t>(std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(end), '\n'));
    issues.Add(file + ": not valid JSON (line " + std::to_string(line) + ")");
    return nullptr;
  }
  if (!doc.is_object()) {
    issues.Add(file + ": expected one JSON object");
    return nullptr;
  }
  auto it = doc.find(member);
  if (it == doc.end() || !it->is_array()) {
    issues.Add(file + ": member \"" + member + "\" is missing or not a list");
    return nullptr;
  }
  return &*it;
}

}  // namespace lx::detail
