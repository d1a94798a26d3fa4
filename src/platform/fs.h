#pragma once
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.h"

// The game's folders and whole-file reads and writes. Every function reports failure by its
// result (and a log line), never by throwing.
namespace lx::fs {

// The game's folders, each created (mode 0700) when missing. $LUMAVEX_DATA_DIR, when set, is
// all three. Otherwise the XDG folders (a relative XDG_* value is ignored, as the base
// directory rules say), under $HOME when unset:
//   DataDir    player data and the embedded cloud   $XDG_DATA_HOME/lumavex   (~/.local/share)
//   ConfigDir  options and preferences              $XDG_CONFIG_HOME/lumavex (~/.config)
//   StateDir   the log                              $XDG_STATE_HOME/lumavex  (~/.local/state)
// Without a home, they are empty: FolderProblem() says why, and the game stops rather than
// keep player data in a shared place.
std::filesystem::path DataDir();
std::filesystem::path ConfigDir();
std::filesystem::path StateDir();
std::string FolderProblem();  // empty when the folders can be had
// Where DataDir() is, without making it (tools that must not create it).
std::filesystem::path DataDirLocation();

// A private scratch folder: $XDG_RUNTIME_DIR/lumavex when that is ours and closed to others,
// else a fresh mkdtemp folder for this process (removed when it exits). Owner and mode are
// checked; empty (with a log line) when no such folder can be made.
std::filesystem::path TempDir();

// Options and preferences that an earlier version kept in the data folder move to the config
// folder, once; a file the config folder already has is left where it is. Says what moved.
std::vector<std::string> MoveOldLayout();

// Where pictures the player saves go: the desktop's pictures folder (xdg-user-dirs), else
// ~/Pictures; created when missing. Empty without a home.
std::filesystem::path PicturesDir();

// A path as a player reads it: the home folder written "~" ("~/Pictures/a.png").
std::string ShownPath(const std::filesystem::path& path);

// A name in `dir` that is not taken yet: stem + "-YYYYmmdd-HHMMSS" + ext, with "-2", "-3"...
// when needed.
std::filesystem::path UniqueName(const std::filesystem::path& dir, std::string_view stem, std::string_view ext);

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
