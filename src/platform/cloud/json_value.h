#pragma once
// JSON values as the cloud databases hold them, and the helpers every backend
// shares: path and key checks and the server-time placeholder.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace lx::cloud {

using Json = nlohmann::ordered_json;

// Replaced by the server's current time in milliseconds since the Unix epoch
// when a write is applied (realtime values and document fields alike).
Json ServerTimestamp();
bool IsServerTimestamp(const Json& v);

// Well-formed UTF-8: no stray continuation bytes, overlong forms, surrogates or
// code points above U+10FFFF.
bool IsValidUtf8(std::string_view text);
// A key must be valid UTF-8 and may not be empty, hold . $ # [ ] / or control
// characters, or exceed 768 bytes.
bool IsValidKey(std::string_view key);
// Splits "a/b/c" (leading, trailing and doubled slashes ignored) into its keys.
// nullopt when any key is invalid.
std::optional<std::vector<std::string>> SplitPath(std::string_view path);
std::string JoinPath(const std::vector<std::string>& keys);

// Special realtime path: the server clock minus the device clock, in ms.
inline constexpr std::string_view kServerTimeOffsetPath = ".info/serverTimeOffset";

}  // namespace lx::cloud
