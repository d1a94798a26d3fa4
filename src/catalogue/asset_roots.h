#pragma once
#include <filesystem>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lx {

// Resources are named by path without extension ("Databases/SongData") and searched in a
// list of asset roots, first hit wins. Names are matched with their exact case.
class AssetRootList {
 public:
  AssetRootList() = default;
  explicit AssetRootList(std::vector<std::filesystem::path> roots) : roots_(std::move(roots)) {}

  // LUMAVEX_ASSETS_DIR (colon-separated) when set; else the source tree's assets/ and the
  // assets the build generates.
  static AssetRootList Default();
  // The roots to use for a given committed asset folder: DIR, then the generated assets,
  // unless LUMAVEX_ASSETS_DIR overrides both.
  static AssetRootList ForCommittedDir(const std::filesystem::path& dir);
  static std::filesystem::path GeneratedDir();

  const std::vector<std::filesystem::path>& Roots() const { return roots_; }

  std::optional<std::filesystem::path> Find(std::string_view resource,
                                            std::initializer_list<std::string_view> exts) const;
  // Tables and charts: "<resource>.json" or "<resource>.txt".
  std::optional<std::string> ReadText(std::string_view resource) const;

 private:
  std::vector<std::filesystem::path> roots_;
};

// A resource name may not leave its root: no "..", no absolute path, no backslash, no empty
// or "." component. Table text must never steer a path elsewhere.
bool IsSafeResourcePath(std::string_view resource);
// A single folder or file name taken from a table (dir_str, alt_cover ...).
bool IsSafeNamePart(std::string_view name);

// True when root/relative names an existing regular file whose every component matches the
// directory entry byte for byte (so "Cover.png" does not pass for "cover.png" on any disk).
bool ExistsExactCase(const std::filesystem::path& root, std::string_view relative);

std::optional<std::string> ReadWholeFile(const std::filesystem::path& path);

}  // namespace lx
