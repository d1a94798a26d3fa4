#pragma once
#include <filesystem>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lx {

// Where shipped content is looked for, in order: the colon-separated list in
// LUMAVEX_ASSETS_DIR when set; otherwise the source tree's assets/ folder and
// then the assets/ folder the build generates.
std::vector<std::filesystem::path> AssetRoots();

// A resource key is a relative path without extension ("Databases/SongData").
// Keys that could leave the asset roots (absolute, "..", empty parts, NUL) are refused.
bool IsSafeAssetKey(std::string_view key);

// The first existing regular file root/key+ext, roots in order and, within a
// root, extensions in the order given; no extensions means the key as it is.
std::optional<std::filesystem::path> FindAsset(std::string_view key,
                                               std::initializer_list<std::string_view> extensions);

}  // namespace lx
