#pragma once
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/result.h"

// Files in the persistent data folder. Every function reports failure by its
// result (and a log line), never by throwing.
namespace lx::fs {

// The persistent data folder: $LUMAVEX_DATA_DIR, else $XDG_DATA_HOME/lumavex,
// else ~/.local/share/lumavex. Created when missing.
std::filesystem::path DataDir();
// Where DataDir() is, without making it (tools that must not create it).
std::filesystem::path DataDirLocation();

// A per-user scratch folder (<system temp>/lumavex-<uid>), created when missing.
std::filesystem::path TempDir();

// The whole file, or nothing when it is missing, not a regular file or unreadable.
std::optional<std::string> ReadText(const std::filesystem::path& path);

// Replaces the file as a whole: writes a temporary file in the same folder,
// syncs it, renames it over the target and syncs the folder, so a crash leaves
// either the old or the new content. Creates missing parent folders.
bool WriteTextAtomic(const std::filesystem::path& path, std::string_view text);
// The same with the failure: kStorageFull when the device is full, else kStorageFault.
Done WriteFileAtomic(const std::filesystem::path& path, std::string_view text);

bool Exists(const std::filesystem::path& path);

// A folder only its owner can enter (0700): made when missing, tightened when it is
// wider. False (logged) when it cannot be made.
bool MakePrivateDir(const std::filesystem::path& dir);

// Moves a damaged file out of the way (path + suffix; if that is taken,
// path + suffix + ".1", ".2", ...) so it is never silently overwritten.
// Returns where it went.
std::optional<std::filesystem::path> KeepAside(const std::filesystem::path& path,
                                               std::string_view suffix = ".corrupt");

// An exclusive hold on a data folder for as long as this object lives: an flock on the
// file "lumavex.lock" in it, which the system lets go when the process ends however it ends.
// Two games on one folder would each write back what they hold in memory and lose the
// other's progress.
class FolderLock {
 public:
  // None when another process holds it; `holder` then names it ("pid 123") when known.
  static std::optional<FolderLock> Take(const std::filesystem::path& dir, std::string* holder = nullptr);
  FolderLock(FolderLock&& o) noexcept : fd_(o.fd_) { o.fd_ = -1; }
  FolderLock& operator=(FolderLock&& o) noexcept;
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;
  ~FolderLock();

 private:
  explicit FolderLock(int fd) : fd_(fd) {}
  int fd_ = -1;
};

}  // namespace lx::fs
