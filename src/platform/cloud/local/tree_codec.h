#pragma once
// How the realtime tree is held: one row per scalar leaf, keyed by its slash
// path. Values are brought into a canonical form first (arrays become objects
// keyed "0".."n-1", nulls and empty objects vanish, server-time placeholders
// become the commit's time) and turned back into arrays when read.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/cloud/json_value.h"

namespace lx::cloud::local {

using Keys = std::vector<std::string>;

// Canonical form of v, nullopt when nothing remains. Fails (false, with the
// reason) on invalid keys or numbers JSON cannot hold.
bool Canonicalize(const Json& v, int64_t server_now_ms, std::optional<Json>* out, std::string* why);

// Leaves of a canonical value below prefix (joined path, JSON text of the scalar).
void Flatten(const Json& canon, const std::string& prefix, std::vector<std::pair<std::string, std::string>>* out);

// Builds a canonical value from leaf rows of the subtree at prefix.
// Rows are (full path, scalar JSON text); prefix_len is the length of
// "prefix/" (0 for the root).
std::optional<Json> Unflatten(const std::vector<std::pair<std::string, std::string>>& rows, size_t prefix_len);

// Client form: objects whose keys are exactly 0..n-1 read back as arrays.
Json ToClientForm(const Json& canon);

// Keys in the service's order: integer keys first by value, then the rest as text.
bool KeyLess(const std::string& a, const std::string& b);
void SortKeys(Json* v);
void SortKeysDeep(Json* v);

// Applies "the value at change_keys became change_value" to the snapshot of
// the path sub_keys. Returns false when the change does not touch that path.
bool ApplyChange(std::optional<Json>* snapshot, const Keys& sub_keys, const Keys& change_keys,
                 const std::optional<Json>& change_value);

// a is b or an ancestor of b.
bool IsPrefix(const Keys& a, const Keys& b);

}  // namespace lx::cloud::local
