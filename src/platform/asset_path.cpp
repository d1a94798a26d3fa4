/*
 * Builds the ordered list of content folders and resolves resource names against it. AssetRoots
 * takes the folders from the environment or from the running binary's place, and AssetRootList
 * keeps the result, so a later change of the variable does not reach an existing list. Its lookups
 * run through FindIn, which checks the name first and then tests candidates with either the plain
 * or the exact-case check. File system errors there count as not found.
 */
#include "platform/asset_path.h"

#include <cstdlib>
#include <system_error>

#include "platform/fs.h"

#ifndef LX_DATA_FROM_BIN
#define LX_DATA_FROM_BIN "../share/lumavex"
#endif

namespace sfs = std::filesystem;

namespace lx {

namespace {

bool IsDir(const sfs::path& p) {
  std::error_code ec;
  return sfs::is_directory(p, ec);
}

bool IsRegularFile(const sfs::path& p) {
  std::error_code ec;
  return sfs::is_regular_file(p, ec);
}

// Empty when the link cannot be read, which AssetRoots takes as having no folder beside the
// binary.
sfs::path ExeDir() {
  std::error_code ec;
  const sfs::path exe = sfs::read_symlink("/proc/self/exe", ec);
  return ec ? sfs::path() : exe.parent_path();
}

template <class Exts>
std::optional<sfs::path> FindIn(const std::vector<sfs::path>& roots, std::string_view resource, const Exts& exts,
                               bool exact_case) {
  if (!IsSafeResourcePath(resource)) return std::nullopt;
  // Roots form the outer loop, so an earlier root wins even with a later extension: for .json then
  // .txt, x.txt in the first root beats x.json in the second.
  for (const sfs::path& root : roots) {
    for (std::string_view ext : exts) {
      std::string rel = std::string(resource) + std::string(ext);
      if (exact_case ? ExistsExactCase(root, rel) : IsRegularFile(root / rel)) return root / rel;
    }
  }
  return std::nullopt;
}

}  // namespace

std::vector<sfs::path> AssetRoots() {
  std::vector<sfs::path> roots;
  if (const char* env = std::getenv("LUMAVEX_ASSETS_DIR"); env && *env) {
    std::string_view list(env);
    while (!list.empty()) {
      const size_t colon = list.find(':');
      const std::string_view part = list.substr(0, colon);
      // Empty parts are dropped, so "a::b" gives a and b. Folders named here are not tested for
      // existence.
      if (!part.empty()) roots.emplace_back(part);
      if (colon == std::string_view::npos) break;
      list.remove_prefix(colon + 1);
    }
    return roots;
  }
  const sfs::path bin = ExeDir();
  if (bin.empty()) return roots;
  // The same place relative to bin/ in an installation and in the build tree.
  const sfs::path installed = (bin / LX_DATA_FROM_BIN).lexically_normal();
  if (IsDir(installed)) roots.push_back(installed);
  return roots;
}

bool IsSafeNamePart(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  for (char c : name) {
    // The cast matters where char is signed: UTF-8 bytes from 0x80 up would be negative and fail
    // the control character test.
    if (c == '/' || c == '\\' || c == ':' || static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return false;
  }
  return true;
}

bool IsSafeResourcePath(std::string_view resource) {
  // A leading '/' would make the path absolute, and joining it to a root would then discard the
  // root.
  if (resource.empty() || resource.front() == '/') return false;
  while (true) {
    const size_t slash = resource.find('/');
    // "a//b" and a trailing slash as in "a/" both leave an empty piece, which is refused here.
    if (!IsSafeNamePart(resource.substr(0, slash))) return false;
    if (slash == std::string_view::npos) return true;
    resource.remove_prefix(slash + 1);
  }
}

// Compares names with directory listings, because opening the path would let a case-blind disk
// accept the wrong spelling. Each component costs one listing; the root's own spelling is not
// compared.
bool ExistsExactCase(const sfs::path& root, std::string_view relative) {
  if (!IsSafeResourcePath(relative)) return false;
  sfs::path dir = root;
  std::error_code ec;
  std::string_view rest = relative;
  while (true) {
    const size_t slash = rest.find('/');
    const std::string part(rest.substr(0, slash));
    const bool last = slash == std::string_view::npos;
    bool found = false;
    for (sfs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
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

AssetRootList AssetRootList::Default() { return AssetRootList(AssetRoots()); }

AssetRootList AssetRootList::ForCommittedDir(const sfs::path& dir, const sfs::path& generated) {
  const char* env = std::getenv("LUMAVEX_ASSETS_DIR");
  if (env && *env) return Default();
  return AssetRootList({dir, generated});
}

std::optional<sfs::path> AssetRootList::Find(std::string_view resource,
                                            std::initializer_list<std::string_view> exts) const {
  return FindIn(roots_, resource, exts, false);
}

std::optional<sfs::path> AssetRootList::Find(std::string_view resource,
                                            const std::vector<std::string_view>& exts) const {
  return FindIn(roots_, resource, exts, false);
}

std::optional<sfs::path> AssetRootList::FindExactCase(std::string_view resource,
                                                     std::initializer_list<std::string_view> exts) const {
  return FindIn(roots_, resource, exts, true);
}

std::optional<std::string> AssetRootList::ReadText(std::string_view resource) const {
  auto path = Find(resource, {".json", ".txt"});
  if (!path) return std::nullopt;
  return fs::ReadText(*path);
}

}  // namespace lx
