/*
 * Maps resource names to files under an ordered list of root folders and reads them. A lookup
 * first checks the name as text, then tries each root and extension by comparing real directory
 * entries, so neither an escaping path nor a different letter case matches. Reading text is that
 * lookup followed by loading the file whole. Failure is reported as an empty optional or false.
 */
#include "catalogue/asset_roots.h"

#include "platform/asset_path.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <system_error>

#ifndef LX_SOURCE_DIR
#define LX_SOURCE_DIR "."
#endif
#ifndef LX_GENERATED_ASSETS_DIR
// Joins adjacent string literals, so LX_SOURCE_DIR has to be a literal too; the fallback gives
// "./build/assets".
#define LX_GENERATED_ASSETS_DIR LX_SOURCE_DIR "/build/assets"
#endif

namespace fs = std::filesystem;

namespace lx {

namespace {
bool EnvOverrides() {
  const char* env = std::getenv("LUMAVEX_ASSETS_DIR");
  // A variable set to nothing counts as not set.
  return env != nullptr && *env != '\0';
}
}  // namespace

fs::path AssetRootList::GeneratedDir() { return fs::path(LX_GENERATED_ASSETS_DIR); }

AssetRootList AssetRootList::Default() { return AssetRootList(AssetRoots()); }

AssetRootList AssetRootList::ForCommittedDir(const fs::path& dir) {
  if (EnvOverrides()) return Default();
  return AssetRootList({dir, GeneratedDir()});
}

bool IsSafeNamePart(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  for (char c : name) {
    // The cast matters where char is signed: bytes of UTF-8 names would be negative and be refused
    // as control characters.
    if (c == '/' || c == '\\' || c == ':' || static_cast<unsigned char>(c) < 0x20) return false;
  }
  return true;
}

bool IsSafeResourcePath(std::string_view resource) {
  if (resource.empty() || resource.front() == '/') return false;
  while (true) {
    size_t slash = resource.find('/');
    // Empty parts fail here, so "a//b" and "a/" are both refused.
    if (!IsSafeNamePart(resource.substr(0, slash))) return false;
    if (slash == std::string_view::npos) return true;
    resource.remove_prefix(slash + 1);
  }
}

bool ExistsExactCase(const fs::path& root, std::string_view relative) {
  if (!IsSafeResourcePath(relative)) return false;
  fs::path dir = root;
  std::error_code ec;
  std::string_view rest = relative;
  while (true) {
    size_t slash = rest.find('/');
    std::string part(rest.substr(0, slash));
    bool last = slash == std::string_view::npos;
    bool found = false;
    // Lists the directory instead of asking whether the path exists, since a file system that
    // ignores case would say yes to the wrong spelling.
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
      if (it->path().filename().string() == part) {
        found = last ? it->is_regular_file(ec) : it->is_directory(ec);
        break;
      }
    }
    if (!found || ec) return false;
    if (last) return true;
    dir /= part;
    rest.remove_prefix(slash + 1);
  }
}

std::optional<fs::path> AssetRootList::Find(std::string_view resource,
                                         std::initializer_list<std::string_view> exts) const {
  if (!IsSafeResourcePath(resource)) return std::nullopt;
  // Roots come before extensions: a .txt in the first root wins over a .json in the second.
  for (const fs::path& root : roots_) {
    for (std::string_view ext : exts) {
      std::string rel = std::string(resource) + std::string(ext);
      if (ExistsExactCase(root, rel)) return root / rel;
    }
  }
  return std::nullopt;
}

std::optional<std::string> ReadWholeFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream ss;
  ss << in.rdbuf();
  // An empty file gives an empty string; only a failed open or read gives nullopt.
  if (in.bad()) return std::nullopt;
  return std::move(ss).str();
}

std::optional<std::string> AssetRootList::ReadText(std::string_view resource) const {
  auto path = Find(resource, {".json", ".txt"});
  if (!path) return std::nullopt;
  return ReadWholeFile(*path);
}

}  // namespace lx
