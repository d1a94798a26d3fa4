#pragma once
// Finding asset files by path without extension under a given list of roots (the shared
// lookup of platform/asset_path.h, with roots a test or tool may replace).
#include <filesystem>
#include <initializer_list>
#include <optional>
#include <string_view>
#include <vector>

namespace lx::eng {

// LUMAVEX_ASSETS_DIR (colon-separated) if set, else the source assets/ and the build's assets/.
std::vector<std::filesystem::path> DefaultAssetRoots();

// A relative asset path made of plain names: no "..", no leading '/', no backslash, no NUL.
bool IsSafeAssetPath(std::string_view rel);

std::optional<std::filesystem::path> FindAssetFile(const std::vector<std::filesystem::path>& roots,
                                                   std::string_view rel, const std::vector<std::string_view>& exts);

}  // namespace lx::eng
