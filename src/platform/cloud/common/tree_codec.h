#pragma once
// How the realtime tree is held: one row per scalar leaf, keyed by its slash
// path. Values are brought into a canonical form first (arrays become objects
// keyed "0".."n-1", nulls and empty objects vanish, server-time placeholders
// become the commit's time) and turned back into arrays when read.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/cloud/json_value.h"
#include "platform/cloud/result.h"

namespace lx::cloud {

using Keys = std::vector<std::string>;

// Bounds of everything a client sends. The game's deepest path is nine keys.
inline constexpr int kMaxDepth = 64;                   // keys of the path plus nesting of the value
inline constexpr size_t kMaxValueBytes = 16u << 20;    // one write, as JSON text
inline constexpr size_t kMaxStringBytes = 10u << 20;   // one string value

// Nesting of JSON text (strings skipped) without parsing it; counting stops
// past `limit`, so a hostile text costs one pass and no recursion.
int TextDepth(std::string_view text, int limit = kMaxDepth);
// Checks a value for a write below `path_keys` keys: depth, size, valid UTF-8
// strings, finite numbers. Walks the value without recursion.
// A value beyond them fails with kInvalidArgument and the reason.
Done CheckValue(const Json& v, size_t path_keys);
// The same for raw JSON text, before it is parsed.
Done CheckText(std::string_view text, size_t path_keys);

// Canonical form of v, nullopt when nothing remains. Fails (kInvalidArgument, with the
// reason) on invalid keys, numbers JSON cannot hold, or a value beyond the bounds.
Result<std::optional<Json>> Canonicalize(const Json& v, int64_t server_now_ms);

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

// Replaces server-time placeholders anywhere in a value (documents included).
void ResolveServerTime(Json* v, int64_t now);

}  // namespace lx::cloud
