/*
 * Finds an asset file from a path given without its extension. The path is checked before the file
 * system is touched, then each root is joined with it and tried with every extension until a
 * regular file turns up.
 */
#include "platform/eng/asset_lookup.h"

#include <string>

#include "platform/asset_path.h"

namespace lx::eng {

std::vector<std::filesystem::path> DefaultAssetRoots() { return lx::AssetRoots(); }

bool IsSafeAssetPath(std::string_view rel) {
  // The shared key check, plus no backslashes (they would be separators elsewhere).
  return lx::IsSafeAssetKey(rel) && rel.find('\\') == std::string_view::npos && rel.back() != '/';
}

std::optional<std::filesystem::path> FindAssetFile(const std::vector<std::filesystem::path>& roots,
                                                   std::string_view rel, const std::vector<std::string_view>& exts) {
  if (!IsSafeAssetPath(rel)) return std::nullopt;
  std::error_code ec;
  for (const auto& root : roots) {
    // Root order outranks extension order: with roots A and B and extensions .ogg and .wav,
    // A/x.wav wins over B/x.ogg.
    for (auto ext : exts) {
      std::filesystem::path p = root / (std::string(rel) + std::string(ext));
      if (std::filesystem::is_regular_file(p, ec)) return p;
    }
  }
  return std::nullopt;
}

}  // namespace lx::eng
