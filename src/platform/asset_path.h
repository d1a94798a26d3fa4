#pragma once
// Where the shipped content is found. Resources are named by path without extension
// ("Databases/SongData", "music/neon_tide/neon_tide1") and searched in a list of asset roots,
// first hit wins. Every lookup of the game, its tools and its tests goes through here.
#include <filesystem>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lx {

// The roots, in order: the colon-separated list in LUMAVEX_ASSETS_DIR when set; otherwise
// the content folder beside the running binary, <bin>/../share/lumavex, where an installation
// puts it and where the build tree stages it (committed and generated content together).
// Empty when there is none.
std::vector<std::filesystem::path> AssetRoots();

// A resource name may not leave its root and may not surprise a file system: no empty, "." or
// ".." part, no leading '/', no backslash, no ':' and no control character (NUL included).
// Table text and chart text must never steer a path elsewhere.
bool IsSafeResourcePath(std::string_view resource);
// A single folder or file name taken from a table (dir_str, thumbnail ...), by the same rule.
bool IsSafeNamePart(std::string_view name);

// True when root/relative names an existing regular file whose every component matches the
// directory entry byte for byte (so "Cover.png" does not pass for "cover.png" on any disk).
bool ExistsExactCase(const std::filesystem::path& root, std::string_view relative);

class AssetRootList {
 public:
  AssetRootList() = default;
  explicit AssetRootList(std::vector<std::filesystem::path> roots) : roots_(std::move(roots)) {}

  // AssetRoots().
  static AssetRootList Default();
  // For the content tool: the committed folder DIR, then the build's generated content,
  // unless LUMAVEX_ASSETS_DIR overrides both.
  static AssetRootList ForCommittedDir(const std::filesystem::path& dir, const std::filesystem::path& generated);

  const std::vector<std::filesystem::path>& Roots() const { return roots_; }
  bool Empty() const { return roots_.empty(); }

  // The first existing regular file root/resource+ext, roots in order and, within a root,
  // extensions in the order given ("" for the name as it is). Unsafe names find nothing.
  std::optional<std::filesystem::path> Find(std::string_view resource,
                                            std::initializer_list<std::string_view> exts) const;
  std::optional<std::filesystem::path> Find(std::string_view resource, const std::vector<std::string_view>& exts) const;
  // As Find, but only a file whose name matches byte for byte (the content check's rule, for
  // packs made on a disk that ignores case).
  std::optional<std::filesystem::path> FindExactCase(std::string_view resource,
                                                     std::initializer_list<std::string_view> exts) const;
  // Tables and charts: "<resource>.json" or "<resource>.txt", read with fs::ReadText.
  std::optional<std::string> ReadText(std::string_view resource) const;

 private:
  std::vector<std::filesystem::path> roots_;
};

}  // namespace lx
