#include "platform/eng/asset_lookup.h"

#include <cstdlib>
#include <string>

namespace lx::eng {

std::vector<std::filesystem::path> DefaultAssetRoots() {
  std::vector<std::filesystem::path> roots;
  if (const char* env = std::getenv("LUMAVEX_ASSETS_DIR"); env && *env) {
    std::string s(env);
    size_t start = 0;
    while (start <= s.size()) {
      const size_t colon = s.find(':', start);
      const std::string part = s.substr(start, colon == std::string::npos ? std::string::npos : colon - start);
      if (!part.empty()) roots.emplace_back(part);
      if (colon == std::string::npos) break;
      start = colon + 1;
    }
    return roots;
  }
#ifdef LX_SOURCE_DIR
  roots.emplace_back(std::filesystem::path(LX_SOURCE_DIR) / "assets");
#endif
#ifdef LX_GENERATED_ASSETS_DIR
  roots.emplace_back(LX_GENERATED_ASSETS_DIR);
#endif
  return roots;
}

bool IsSafeAssetPath(std::string_view rel) {
  if (rel.empty() || rel.front() == '/') return false;
  if (rel.find('\\') != std::string_view::npos || rel.find('\0') != std::string_view::npos) return false;
  size_t start = 0;
  while (start <= rel.size()) {
    const size_t slash = rel.find('/', start);
    const std::string_view part = rel.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
    if (part.empty() || part == "." || part == "..") return false;
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  return true;
}

std::optional<std::filesystem::path> FindAssetFile(const std::vector<std::filesystem::path>& roots,
                                                   std::string_view rel, const std::vector<std::string_view>& exts) {
  if (!IsSafeAssetPath(rel)) return std::nullopt;
  std::error_code ec;
  for (const auto& root : roots) {
    for (auto ext : exts) {
      std::filesystem::path p = root / (std::string(rel) + std::string(ext));
      if (std::filesystem::is_regular_file(p, ec)) return p;
    }
  }
  return std::nullopt;
}

}  // namespace lx::eng
