/*
 * Builds and recognises the server-time placeholder, and turns slash paths into checked keys and
 * back.
 */
#include "platform/cloud/json_value.h"

#include "platform/utf8.h"

namespace lx::cloud {

Json ServerTimestamp() { return Json{{".sv", "timestamp"}}; }

bool IsServerTimestamp(const Json& v) {
  return v.is_object() && v.size() == 1 && v.contains(".sv") && v[".sv"] == "timestamp";
}

bool IsValidUtf8(std::string_view s) { return ::lx::IsValidUtf8(s); }

bool IsValidKey(std::string_view key) {
  if (key.empty() || key.size() > 768 || !IsValidUtf8(key)) return false;
  for (unsigned char c : key) {
    // Bytes are read unsigned, so those of multi-byte characters, 0x80 and above, are not taken
    // for control characters.
    if (c < 0x20 || c == 0x7f) return false;
    switch (c) {
      case '.': case '$': case '#': case '[': case ']': case '/':
        return false;
      default:
        break;
    }
  }
  return true;
}

std::optional<std::vector<std::string>> SplitPath(std::string_view path) {
  std::vector<std::string> keys;
  size_t i = 0;
  // An empty piece is skipped, not refused: "a//b" gives a and b, and an empty path gives no keys,
  // which stands for the root.
  while (i <= path.size()) {
    size_t j = path.find('/', i);
    if (j == std::string_view::npos) j = path.size();
    std::string_view k = path.substr(i, j - i);
    if (!k.empty()) {
      if (!IsValidKey(k)) return std::nullopt;
      keys.emplace_back(k);
    }
    i = j + 1;
  }
  return keys;
}

std::string JoinPath(const std::vector<std::string>& keys) {
  std::string out;
  for (const auto& k : keys) {
    if (!out.empty()) out += '/';
    out += k;
  }
  return out;
}

}  // namespace lx::cloud
