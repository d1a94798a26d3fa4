/*
 * Brings JSON values into one stored form and converts between that form, path and text rows, and
 * what clients receive. In the canonical form nulls and empty containers are gone, arrays are maps
 * with index keys, and keys follow KeyLess. Canonicalize must run CheckValue before CanonRec,
 * since the recursion relies on the depth limit. Flatten and Unflatten translate to and from rows,
 * and ToClientForm turns suitable maps back into arrays. ApplyChange keeps a subscriber's snapshot
 * in step with writes above, at or below its path.
 */
#include "platform/cloud/common/tree_codec.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace lx::cloud {

namespace {

// Depth is bounded by CheckValue before this runs.
bool CanonRec(const Json& v, int64_t now, std::optional<Json>* out, std::string* why) {
  // Null means "nothing here": success with nullopt, which lets the parent drop the key.
  if (v.is_null()) {
    *out = std::nullopt;
    return true;
  }
  if (IsServerTimestamp(v)) {
    *out = Json(now);
    return true;
  }
  if (v.is_number_float() && !std::isfinite(v.get<double>())) {
    *why = "number is not finite";
    return false;
  }
  if (v.is_object() || v.is_array()) {
    // An array is stored as a map of its positions with gaps left out: [5, null, 7] becomes {"0":
    // 5, "2": 7}.
    Json obj = Json::object();
    auto add = [&](const std::string& key, const Json& child) {
      if (!IsValidKey(key)) {
        *why = "invalid key \"" + key + "\"";
        return false;
      }
      std::optional<Json> c;
      if (!CanonRec(child, now, &c, why)) return false;
      if (c) obj[key] = std::move(*c);
      return true;
    };
    if (v.is_array()) {
      for (size_t i = 0; i < v.size(); ++i)
        if (!add(std::to_string(i), v[i])) return false;
    } else {
      for (auto it = v.begin(); it != v.end(); ++it)
        if (!add(it.key(), it.value())) return false;
    }
    // Emptiness travels upwards: in {"a": {"b": null}} the inner map becomes nullopt, so "a" is
    // dropped and the whole value is nullopt too.
    if (obj.empty()) {
      *out = std::nullopt;
    } else {
      // Sorting this level is enough, because the recursion has already sorted the children.
      SortKeys(&obj);
      *out = std::move(obj);
    }
    return true;
  }
  // Binary values have no JSON text; refuse them rather than store garbage.
  if (v.is_binary() || v.is_discarded()) {
    *why = "value has no JSON form";
    return false;
  }
  *out = v;
  return true;
}

// An index is a plain decimal from 0 to 2147483647 without leading zeros, so "7" is one and "07"
// is not. The ten-character limit keeps atoll within range. On false, *n must not be used.
bool AsIndex(const std::string& k, long long* n) {
  if (k.empty() || k.size() > 10) return false;
  if (k.size() > 1 && k[0] == '0') return false;
  for (char c : k)
    if (c < '0' || c > '9') return false;
  *n = std::atoll(k.c_str());
  return *n <= 2147483647LL;
}

// The loop runs while i <= size so that the last piece is included: "a/b" gives "a" and "b", and
// an empty string gives one empty key. The result is never empty, so Unflatten can call
// keys.back().
std::vector<std::string> Split(const std::string& s) {
  std::vector<std::string> out;
  size_t i = 0;
  while (i <= s.size()) {
    size_t j = s.find('/', i);
    if (j == std::string::npos) j = s.size();
    out.push_back(s.substr(i, j - i));
    i = j + 1;
  }
  return out;
}

// Removes empty objects left behind after a deletion, bottom up.
void Prune(Json* v) {
  if (!v->is_object()) return;
  for (auto it = v->begin(); it != v->end();) {
    // Children go first, because clearing them may empty this one: {"a": {"b": {}}} loses "b",
    // then "a".
    Prune(&it.value());
    if (it.value().is_object() && it.value().empty())
      it = v->erase(it);
    else
      ++it;
  }
}

// Writes or deletes at keys[from..] below *root, where the first from keys are the path of *root
// itself. Afterwards the snapshot is canonical again: no empty maps, sorted keys, and nullopt when
// nothing is left.
void SetAt(std::optional<Json>* root, const Keys& keys, size_t from, const std::optional<Json>& value) {
  if (from == keys.size()) {
    *root = value;
    return;
  }
  if (!*root || !(*root)->is_object()) {
    if (!value) return;  // deleting below a scalar or nothing: no change
    *root = Json::object();
  }
  Json* node = &**root;
  for (size_t i = from; i + 1 < keys.size(); ++i) {
    // operator[] inserts a null child when the key is missing. A deletion must take that
    // placeholder out again before returning, while a write turns it, or a scalar in the way, into
    // a map.
    Json& child = (*node)[keys[i]];
    if (!child.is_object()) {
      if (!value) {
        if (child.is_null()) node->erase(keys[i]);
        return;
      }
      child = Json::object();
    }
    node = &child;
  }
  if (value) {
    (*node)[keys.back()] = *value;
  } else {
    node->erase(keys.back());
  }
  Prune(&**root);
  SortKeysDeep(&**root);
  if ((*root)->is_object() && (*root)->empty()) *root = std::nullopt;
}

}  // namespace

// Indexes come first in numeric order, then all other keys by their bytes: "2", "10", "07", "a".
bool KeyLess(const std::string& a, const std::string& b) {
  long long na = 0, nb = 0;
  bool ia = AsIndex(a, &na), ib = AsIndex(b, &nb);
  if (ia && ib) return na < nb;
  if (ia != ib) return ia;
  return a < b;
}

void SortKeys(Json* v) {
  if (!v->is_object()) return;
  std::vector<std::pair<std::string, Json>> items;
  items.reserve(v->size());
  bool sorted = true;
  const std::string* prev = nullptr;
  for (auto it = v->begin(); it != v->end(); ++it) {
    if (prev && !KeyLess(*prev, it.key())) sorted = false;
    prev = &it.key();
  }
  // Input already in order is left untouched, which spares the rebuild below and its moves.
  if (sorted) return;
  for (auto it = v->begin(); it != v->end(); ++it) items.emplace_back(it.key(), std::move(it.value()));
  std::sort(items.begin(), items.end(), [](const auto& x, const auto& y) { return KeyLess(x.first, y.first); });
  Json out = Json::object();
  for (auto& [k, c] : items) out[k] = std::move(c);
  *v = std::move(out);
}

void SortKeysDeep(Json* v) {
  std::vector<Json*> stack{v};
  while (!stack.empty()) {
    Json* n = stack.back();
    stack.pop_back();
    // Sorting must come before the child pointers are collected, since SortKeys may replace the
    // whole map and leave earlier pointers dangling.
    SortKeys(n);
    for (auto it = n->begin(); it != n->end(); ++it)
      if (it.value().is_object()) stack.push_back(&it.value());
  }
}

// Counts open brackets in unparsed text and ignores those inside strings: {"a": "[["} has depth 1.
// Past the limit it stops at once, so a result above limit says "too deep" and not how deep.
int TextDepth(std::string_view text, int limit) {
  int depth = 0, max_depth = 0;
  bool in_string = false, escaped = false;
  for (char c : text) {
    if (in_string) {
      // The character after a backslash is skipped whatever it is, so an escaped quote does not
      // end the string.
      if (escaped) escaped = false;
      else if (c == '\\') escaped = true;
      else if (c == '"') in_string = false;
      continue;
    }
    if (c == '"') {
      in_string = true;
    } else if (c == '{' || c == '[') {
      if (++depth > max_depth) max_depth = depth;
      if (max_depth > limit) return max_depth;
    } else if (c == '}' || c == ']') {
      --depth;
    }
  }
  return max_depth;
}

// Uses its own stack instead of recursion, so a deeply nested value is refused without exhausting
// the call stack. The size is an estimate: {"ab": "xyz"} counts 6 for the key, 2 for the map and 5
// for the string, 13 in all.
Done CheckValue(const Json& v, size_t path_keys) {
  auto refuse = [](std::string why) { return Done::Fail(ErrorCode::kInvalidArgument, std::move(why)); };
  if (path_keys > static_cast<size_t>(kMaxDepth)) return refuse("path deeper than " + std::to_string(kMaxDepth) + " keys");
  struct Item {
    const Json* v;
    size_t depth;
  };
  std::vector<Item> stack{{&v, path_keys}};
  size_t bytes = 0;
  while (!stack.empty()) {
    const Item it = stack.back();
    stack.pop_back();
    const Json& x = *it.v;
    if (x.is_object() || x.is_array()) {
      // A container needs room for one more level even when it is empty, so a path of kMaxDepth
      // keys can hold a scalar but no map or array.
      if (it.depth + 1 > static_cast<size_t>(kMaxDepth))
        return refuse("value nested deeper than " + std::to_string(kMaxDepth) + " levels");
      if (x.is_object()) {
        for (auto c = x.begin(); c != x.end(); ++c) {
          bytes += c.key().size() + 4;
          stack.push_back({&c.value(), it.depth + 1});
        }
      } else {
        for (const auto& c : x) stack.push_back({&c, it.depth + 1});
      }
      bytes += 2;
    } else if (x.is_string()) {
      const auto& s = x.get_ref<const std::string&>();
      if (s.size() > kMaxStringBytes) return refuse("string longer than " + std::to_string(kMaxStringBytes) + " bytes");
      if (!IsValidUtf8(s)) return refuse("string is not valid UTF-8");
      bytes += s.size() + 2;
    } else if (x.is_number_float() && !std::isfinite(x.get<double>())) {
      return refuse("number is not finite");
    } else if (x.is_binary() || x.is_discarded()) {
      return refuse("value has no JSON form");
    } else {
      bytes += 8;
    }
    if (bytes > kMaxValueBytes) return refuse("value larger than " + std::to_string(kMaxValueBytes) + " bytes");
  }
  return DoneOk();
}

// Applies the size and depth limits to raw text, without building a Json value. Key names, UTF-8
// and single string lengths are not looked at here.
Done CheckText(std::string_view text, size_t path_keys) {
  if (text.size() > kMaxValueBytes)
    return Done::Fail(ErrorCode::kInvalidArgument, "value larger than " + std::to_string(kMaxValueBytes) + " bytes");
  if (path_keys + static_cast<size_t>(TextDepth(text)) > static_cast<size_t>(kMaxDepth))
    return Done::Fail(ErrorCode::kInvalidArgument, "value nested deeper than " + std::to_string(kMaxDepth) + " levels");
  return DoneOk();
}

// Success with nullopt means the value comes to nothing, as null or {} does. Depth is counted from
// the value itself, because no path is passed in.
Result<std::optional<Json>> Canonicalize(const Json& v, int64_t server_now_ms) {
  using R = Result<std::optional<Json>>;
  if (Done checked = CheckValue(v, 0); !checked.ok()) return checked.Forward<std::optional<Json>>();
  std::optional<Json> out;
  std::string why;
  if (!CanonRec(v, server_now_ms, &out, &why)) return R::Fail(ErrorCode::kInvalidArgument, why);
  return R::Ok(std::move(out));
}

// Replaces timestamp markers in place and leaves nulls, arrays and key order as they are, unlike
// CanonRec. No container changes size, so the pointers on the stack stay valid.
void ResolveServerTime(Json* v, int64_t now) {
  std::vector<Json*> stack{v};
  while (!stack.empty()) {
    Json* n = stack.back();
    stack.pop_back();
    if (IsServerTimestamp(*n)) {
      *n = Json(now);
    } else if (n->is_object() || n->is_array()) {
      for (auto& c : *n) stack.push_back(&c);
    }
  }
}

// Writes one row per scalar: {"a": {"b": 1}, "c": "x"} gives a/b with 1 and c with "x", quotes
// included, so parsing restores the type. An empty map leaves no row.
void Flatten(const Json& canon, const std::string& prefix, std::vector<std::pair<std::string, std::string>>* out) {
  if (canon.is_object()) {
    for (auto it = canon.begin(); it != canon.end(); ++it)
      Flatten(it.value(), prefix.empty() ? it.key() : prefix + "/" + it.key(), out);
  } else if (!canon.is_null()) {
    out->emplace_back(prefix, canon.dump());
  }
}

// prefix_len is the number of leading bytes cut from each path, closing slash included. With the
// prefix "u/" it is 2: the row "u/a" lands at key "a", while a row "u" is shorter and is returned
// as the scalar at that path.
std::optional<Json> Unflatten(const std::vector<std::pair<std::string, std::string>>& rows, size_t prefix_len) {
  if (rows.empty()) return std::nullopt;
  Json root = Json::object();
  for (const auto& [path, text] : rows) {
    Json leaf = Json::parse(text, nullptr, false);
    // Parsing runs without exceptions; a row whose text is not JSON is skipped and the others are
    // still assembled.
    if (leaf.is_discarded()) continue;
    if (path.size() < prefix_len) {
      // The path itself holds a scalar.
      return leaf;
    }
    auto keys = Split(path.substr(prefix_len));
    Json* node = &root;
    for (size_t i = 0; i + 1 < keys.size(); ++i) {
      Json& child = (*node)[keys[i]];
      if (!child.is_object()) child = Json::object();
      node = &child;
    }
    (*node)[keys.back()] = std::move(leaf);
  }
  // Row order need not match KeyLess; in plain text order "10" comes before "2".
  SortKeysDeep(&root);
  if (root.empty()) return std::nullopt;
  return root;
}

// A map becomes an array only if its keys are exactly "0", "1", "2" and so on in that order, so
// the input must be sorted by KeyLess. With a gap, as in {"0": 5, "2": 7}, it stays a map, and so
// does an empty one.
Json ToClientForm(const Json& canon) {
  if (!canon.is_object()) return canon;
  bool is_array = !canon.empty();
  size_t i = 0;
  for (auto it = canon.begin(); it != canon.end() && is_array; ++it, ++i)
    if (it.key() != std::to_string(i)) is_array = false;
  if (is_array) {
    Json arr = Json::array();
    for (auto it = canon.begin(); it != canon.end(); ++it) arr.push_back(ToClientForm(it.value()));
    return arr;
  }
  Json obj = Json::object();
  for (auto it = canon.begin(); it != canon.end(); ++it) obj[it.key()] = ToClientForm(it.value());
  return obj;
}

// A path is a prefix of itself, and the empty path is a prefix of any. The size test keeps
// std::equal from reading past the end of b.
bool IsPrefix(const Keys& a, const Keys& b) {
  if (a.size() > b.size()) return false;
  return std::equal(a.begin(), a.end(), b.begin());
}

bool ApplyChange(std::optional<Json>* snapshot, const Keys& sub_keys, const Keys& change_keys,
                 const std::optional<Json>& change_value) {
  if (IsPrefix(change_keys, sub_keys)) {
    // A write at the watched path or above it: take our part of the new value.
    std::optional<Json> v = change_value;
    // Steps down from the written path to the watched one: watching a/b, a write of {"b": 1} at
    // "a" yields 1. A missing key on the way means that the write removed the watched value.
    for (size_t i = change_keys.size(); i < sub_keys.size() && v; ++i) {
      if (v->is_object() && v->contains(sub_keys[i])) {
        v = (*v)[sub_keys[i]];
      } else {
        v = std::nullopt;
      }
    }
    *snapshot = std::move(v);
    return true;
  }
  // Equal paths were handled above, so here the change lies strictly below the watched path and
  // SetAt edits the snapshot. Unrelated paths return false and leave it untouched.
  if (IsPrefix(sub_keys, change_keys)) {
    SetAt(snapshot, change_keys, sub_keys.size(), change_value);
    return true;
  }
  return false;
}

}  // namespace lx::cloud
