#include "platform/asset_path.h"

#include <unistd.h>

#include <cstdlib>

namespace lx {

namespace {

// The generated content sits beside bin/ in the build tree.
std::filesystem::path GeneratedRoot() {
#ifdef LX_GENERATED_ASSETS_DIR
  return LX_GENERATED_ASSETS_DIR;
#else
  std::error_code ec;
  std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec || exe.empty()) return {};
  return exe.parent_path().parent_path() / "assets";
#endif
}

bool IsRegularFile(const std::filesystem::path& p) {
  std::error_code ec;
  return std::filesystem::is_regular_file(p, ec);
}

}  // namespace

std::vector<std::filesystem::path> AssetRoots() {
  std::vector<std::filesystem::path> roots;
  if (const char* env = std::getenv("LUMAVEX_ASSETS_DIR"); env && *env) {
    std::string_view list(env);
    while (!list.empty()) {
      size_t colon = list.find(':');
      std::string_view part = list.substr(0, colon);
      if (!part.empty()) roots.emplace_back(part);
      if (colon == std::string_view::npos) break;
      list.remove_prefix(colon + 1);
    }
    return roots;
  }
#ifdef LX_SOURCE_DIR
  roots.emplace_back(std::filesystem::path(LX_SOURCE_DIR) / "assets");
#endif
  if (std::filesystem::path gen = GeneratedRoot(); !gen.empty()) roots.push_back(gen);
  return roots;
}

bool IsSafeAssetKey(std::string_view key) {
  if (key.empty() || key.front() == '/' || key.find('\0') != std::string_view::npos) return false;
  if (key.find('\\') != std::string_view::npos) return false;
  size_t start = 0;
  while (start <= key.size()) {
    size_t slash = key.find('/', start);
    std::string_view part = key.substr(start, slash == std::string_view::npos ? key.npos : slash - start);
    if (part.empty() || part == "." || part == "..") return false;
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  return true;
}

std::optional<std::filesystem::path> FindAsset(std::string_view key,
                                               std::initializer_list<std::string_view> extensions) {
  if (!IsSafeAssetKey(key)) return std::nullopt;
  for (const std::filesystem::path& root : AssetRoots()) {
    if (extensions.size() == 0) {
      std::filesystem::path p = root / key;
      if (IsRegularFile(p)) return p;
      continue;
    }
    for (std::string_view ext : extensions) {
      std::filesystem::path p = root / (std::string(key) + std::string(ext));
      if (IsRegularFile(p)) return p;
    }
  }
  return std::nullopt;
}

}  // namespace lx
