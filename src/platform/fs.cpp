/*
 * Picks the game's per-user folders from the environment and reads, writes and locks files in
 * them. DataDir, ConfigDir and StateDir let XdgDir choose a path and Ensure create it through
 * MakePrivate, while DataDirLocation only computes it. WriteTextAtomic and MoveOldLayout write
 * through WriteFileAtomic, which fills a temporary neighbour and renames it over the target. The
 * results report failure as an empty path, nullopt, false or a failed Done, so callers must test
 * them. State kept between calls is the temporary-name counter and TempDir's scratch folder, the
 * latter under a mutex.
 */
#include "platform/fs.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <ctime>
#include <mutex>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/log.h"

namespace lx::fs {

namespace {

constexpr std::string_view kTag = "FileSystem";

bool MakePrivate(const std::filesystem::path& dir, std::string_view op);

// A variable set to an empty string counts as unset. The pointer belongs to the environment, so
// copy it before anything changes the variables.
const char* Env(const char* name) {
  const char* v = std::getenv(name);
  return (v && *v) ? v : nullptr;
}

// The folders follow $HOME only, as the XDG base directories do: without it the game says so
// rather than guess.
std::string HomeDir() {
  if (const char* h = Env("HOME"); h && std::filesystem::path(h).is_absolute()) return h;
  return {};
}

// A write may take fewer bytes than asked: if 4096 of 10000 go out, the loop continues with the
// remaining 5904. On false, errno is still the one from write, and WriteFileAtomic reads it.
bool WriteAll(int fd, std::string_view text) {
  const char* p = text.data();
  size_t left = text.size();
  while (left > 0) {
    ssize_t n = ::write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    p += n;
    left -= static_cast<size_t>(n);
  }
  return true;
}

// A rename survives a power cut only once the folder holding the name is flushed too. Failure is
// ignored because the new file already stands under its name.
void SyncDir(const std::filesystem::path& dir) {
  int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd < 0) return;
  ::fsync(dfd);
  ::close(dfd);
}

// Works from the outermost missing parent inwards: for a/b/c with only a present, b is made before
// c. False means the folder could not be made or is not a folder; a failed chmod is logged but
// still gives true.
bool MakePrivate(const std::filesystem::path& dir, std::string_view op) {
  std::error_code ec;
  if (!std::filesystem::is_directory(dir, ec)) {
    // Parents the game did not have yet get the same mode: no one else needs them.
    if (dir.has_parent_path() && dir.parent_path() != dir && !std::filesystem::exists(dir.parent_path(), ec))
      MakePrivate(dir.parent_path(), op);
    // Another process may create the folder between the test and this call, so EEXIST is accepted
    // and the stat below decides whether it really is a folder.
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
      LogFailed(kTag, op, dir.string() + ": " + std::strerror(errno));
      return false;
    }
  }
  struct stat st {};
  if (::stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    LogFailed(kTag, op, dir.string() + ": not a folder");
    return false;
  }
  // Only group and other bits count: 0755 leaves 0055 and is tightened to 0700. A folder owned by
  // another user is left as it is.
  if ((st.st_mode & 0077) != 0 && st.st_uid == ::getuid() && ::chmod(dir.c_str(), 0700) != 0)
    LogFailed(kTag, op, dir.string() + ": " + std::strerror(errno));
  return true;
}

}  // namespace

namespace {

// $VAR/lumavex when VAR is an absolute path, else $HOME/<fallback>/lumavex, else empty.
std::filesystem::path XdgDir(const char* var, const char* fallback) {
  // This override is returned as given, with no subfolder added, so data, config and state all
  // share one folder. MoveOldLayout relies on that.
  if (const char* d = Env("LUMAVEX_DATA_DIR")) return d;
  // A relative value is skipped and the home folder is used instead. With /x in the variable the
  // result is /x/lumavex.
  if (const char* x = Env(var); x && std::filesystem::path(x).is_absolute()) return std::filesystem::path(x) / "lumavex";
  if (std::string home = HomeDir(); !home.empty()) return std::filesystem::path(home) / fallback / "lumavex";
  return {};
}

// The path comes back even when the folder could not be made; an empty one means no location was
// found.
std::filesystem::path Ensure(std::filesystem::path dir, std::string_view op) {
  if (dir.empty()) {
    LogFailed(kTag, op, FolderProblem());
    return dir;
  }
  // The game's own folders hold account data: only the player may enter them.
  MakePrivate(dir, op);
  return dir;
}

// A folder we made ourselves or may use: a real folder (no link), ours, closed to others.
bool PrivateFolder(const std::filesystem::path& dir) {
  struct stat st {};
  // lstat does not follow links, so a link to a good folder fails the folder test. Mode 0750 fails
  // too, since it leaves 050.
  return ::lstat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid() &&
         (st.st_mode & 077) == 0;
}

struct ScratchFolder {
  std::filesystem::path path;
  // Runs at normal program exit for TempDir's static folder and deletes it with its contents.
  ~ScratchFolder() {
    if (path.empty()) return;
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
};

}  // namespace

std::filesystem::path DataDir() { return Ensure(DataDirLocation(), "DataDir"); }
std::filesystem::path DataDirLocation() { return XdgDir("XDG_DATA_HOME", ".local/share"); }
std::filesystem::path ConfigDir() { return Ensure(XdgDir("XDG_CONFIG_HOME", ".config"), "ConfigDir"); }
std::filesystem::path StateDir() { return Ensure(XdgDir("XDG_STATE_HOME", ".local/state"), "StateDir"); }

// Empty when all three folders resolve. It must ask XdgDir and not DataDir, because Ensure calls
// this function for an empty path and the two would recurse without end.
std::string FolderProblem() {
  if (!XdgDir("XDG_DATA_HOME", ".local/share").empty() && !XdgDir("XDG_CONFIG_HOME", ".config").empty() &&
      !XdgDir("XDG_STATE_HOME", ".local/state").empty())
    return {};
  return "no home folder (HOME is unset and the user has none) and no XDG_DATA_HOME, XDG_CONFIG_HOME and "
         "XDG_STATE_HOME; set them, or LUMAVEX_DATA_DIR, to say where player data goes";
}

std::filesystem::path TempDir() {
  static std::mutex mu;
  static ScratchFolder scratch;
  // Held for the whole call, so threads arriving together share one scratch folder instead of each
  // making their own.
  std::lock_guard<std::mutex> lock(mu);
  if (const char* run = Env("XDG_RUNTIME_DIR"); run && std::filesystem::path(run).is_absolute() && PrivateFolder(run)) {
    const std::filesystem::path dir = std::filesystem::path(run) / "lumavex";
    if (::mkdir(dir.c_str(), 0700) == 0 || errno == EEXIST) {
      // The folder may have existed before mkdir, so its type, owner and mode are checked
      // afterwards. If it fails, the scratch folder is used.
      if (PrivateFolder(dir)) return dir;
      LogFailed(kTag, "TempDir", dir.string() + " is not a private folder of this user; not used");
    }
  }
  // Checked again on each call, as a system cleaner can remove old temporary folders; a new one
  // then replaces the remembered path.
  if (!scratch.path.empty() && PrivateFolder(scratch.path)) return scratch.path;
  std::error_code ec;
  std::filesystem::path base = std::filesystem::temp_directory_path(ec);
  if (ec || base.empty()) base = "/tmp";
  std::string tmpl = (base / "lumavex-XXXXXX").string();
  // mkdtemp replaces the X characters inside tmpl itself, so tmpl holds the real name afterwards.
  if (::mkdtemp(tmpl.data()) == nullptr || !PrivateFolder(tmpl)) {
    LogFailed(kTag, "TempDir", tmpl + ": " + std::strerror(errno));
    return {};
  }
  scratch.path = tmpl;
  return scratch.path;
}

std::vector<std::string> MoveOldLayout() {
  std::vector<std::string> moved;
  if (Env("LUMAVEX_DATA_DIR")) return moved;  // one folder for all: nothing to move
  const std::filesystem::path data = XdgDir("XDG_DATA_HOME", ".local/share");
  const std::filesystem::path config = XdgDir("XDG_CONFIG_HOME", ".config");
  std::error_code ec;
  if (data.empty() || config.empty() || data == config || !std::filesystem::is_directory(data, ec)) return moved;
  for (const auto& e : std::filesystem::directory_iterator(data, ec)) {
    const std::string name = e.path().filename().string();
    // Matches prefs.json, and names such as GamePlayOptions2.dat, but not GamePlayOptions.dat.bak.
    const bool options = name == "prefs.json" || (name.rfind("GamePlayOptions", 0) == 0 && name.ends_with(".dat"));
    if (!options || !e.is_regular_file(ec)) continue;
    const std::filesystem::path target = Ensure(config, "MoveOldLayout") / name;
    if (Exists(target)) continue;  // the config folder's copy is the newer one; keep both
    auto text = ReadText(e.path());
    // The old file is removed only after its copy is completely written. A failed copy leaves it
    // in place for a later run.
    if (!text || !WriteTextAtomic(target, *text)) continue;
    std::filesystem::remove(e.path(), ec);
    moved.push_back(name);
  }
  if (!moved.empty()) LogInfo(kTag, "Moved " + std::to_string(moved.size()) + " option files to " + config.string());
  return moved;
}

std::string ShownPath(const std::filesystem::path& path) {
  const std::string home = HomeDir();
  const std::string p = path.string();
  // With "/" as home, stripping the slash below would leave an empty prefix and /etc would be
  // shown as ~/etc.
  if (home.empty() || home == "/") return p;
  const std::string h = home.back() == '/' ? home.substr(0, home.size() - 1) : home;
  if (p == h) return "~";
  // The slash after the prefix matters: for /home/user, /home/user/a becomes ~/a while
  // /home/user2/a stays whole.
  if (p.size() > h.size() && p.compare(0, h.size(), h) == 0 && p[h.size()] == '/') return "~" + p.substr(h.size());
  return p;
}

// Starts from Pictures under home and lets the user's setting replace it; the last accepted line
// wins. Unlike the game's own folders, this one gets the default permissions.
std::filesystem::path PicturesDir() {
  const std::string home = HomeDir();
  if (home.empty()) return {};
  std::filesystem::path dir = std::filesystem::path(home) / "Pictures";
  // What xdg-user-dir reads: XDG_PICTURES_DIR="$HOME/..." in user-dirs.dirs.
  std::filesystem::path conf = Env("XDG_CONFIG_HOME") && std::filesystem::path(Env("XDG_CONFIG_HOME")).is_absolute()
                                   ? std::filesystem::path(Env("XDG_CONFIG_HOME"))
                                   : std::filesystem::path(home) / ".config";
  if (auto text = ReadText(conf / "user-dirs.dirs")) {
    size_t pos = 0;
    while (pos < text->size()) {
      size_t end = text->find('\n', pos);
      if (end == std::string::npos) end = text->size();
      std::string_view line(text->data() + pos, end - pos);
      pos = end + 1;
      constexpr std::string_view kKey = "XDG_PICTURES_DIR=\"";
      if (line.substr(0, kKey.size()) != kKey || !line.ends_with('"')) continue;
      std::string value(line.substr(kKey.size(), line.size() - kKey.size() - 1));
      // "$HOME/Bilder" loses its first five characters and becomes the home path followed by
      // /Bilder.
      if (value.rfind("$HOME", 0) == 0) value = home + value.substr(5);
      if (std::filesystem::path(value).is_absolute() && value.find("..") == std::string::npos) dir = value;
    }
  }
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  return dir;
}

// The extension brings its own dot. If the stamped name is taken, -2, -3 and so on go before the
// extension. Nothing is created here.
std::filesystem::path UniqueName(const std::filesystem::path& dir, std::string_view stem, std::string_view ext) {
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  ::localtime_r(&now, &tm);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "-%Y%m%d-%H%M%S", &tm);
  const std::string base = std::string(stem) + stamp;
  std::filesystem::path p = dir / (base + std::string(ext));
  for (int n = 2; Exists(p); ++n) p = dir / (base + "-" + std::to_string(n) + std::string(ext));
  return p;
}

std::optional<std::string> ReadText(const std::filesystem::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  struct stat st {};
  // Opening a folder for reading succeeds, so the type is checked on the open descriptor. An empty
  // regular file passes and yields an empty string, not nullopt.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return std::nullopt;
  }
  std::string out;
  // The size is only a hint; the loop reads until end of file, so a file that grows meanwhile is
  // still read on.
  out.reserve(static_cast<size_t>(st.st_size));
  char buf[1 << 14];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      ::close(fd);
      LogFailed(kTag, "ReadText", path.string() + ": " + std::strerror(errno));
      return std::nullopt;
    }
    if (n == 0) break;
    out.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  return out;
}

Done WriteFileAtomic(const std::filesystem::path& path, std::string_view text) {
  static std::atomic<unsigned> counter{0};
  // A full device is told apart: the player can do something about it.
  auto fail = [&](const std::filesystem::path& what, int err) {
    LogFailed(kTag, "WriteTextAtomic", what.string() + ": " + std::strerror(err));
    const int32_t code = (err == ENOSPC || err == EFBIG || err == EDQUOT) ? ErrorCode::kStorageFull
                                                                             : ErrorCode::kStorageFault;
    return Done::Fail(code, what.string() + ": " + std::strerror(err));
  };
  std::filesystem::path dir = path.parent_path();
  if (dir.empty()) dir = ".";
  std::error_code ec;
  if (!std::filesystem::is_directory(dir, ec) && !MakePrivate(dir, "WriteTextAtomic"))
    return Done::Fail(ErrorCode::kStorageFault, "cannot make the folder " + dir.string());
  std::string name = ".";
  name += path.filename().string();
  name += ".tmp";
  name += std::to_string(::getpid());
  name += '-';
  // Process id and counter keep writers apart, across processes and threads: process 1234 writing
  // a.json first uses .a.json.tmp1234-0.
  name += std::to_string(counter.fetch_add(1));
  std::filesystem::path tmp = dir / name;
  // The temporary file sits in the target's folder because rename cannot cross file systems.
  // O_EXCL refuses a name that already exists.
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return fail(tmp, errno);
  int err = 0;
  // The bytes must reach the disk before the rename; otherwise a crash could leave the final name
  // on an incomplete file.
  if (!WriteAll(fd, text) || ::fsync(fd) != 0) err = errno;
  // Closing can report a delayed write error, but an earlier error is kept as the cause.
  if (::close(fd) != 0 && err == 0) err = errno;
  if (err == 0 && ::rename(tmp.c_str(), path.c_str()) != 0) err = errno;
  if (err != 0) {
    ::unlink(tmp.c_str());
    return fail(path, err);
  }
  SyncDir(dir);
  return DoneOk();
}

bool WriteTextAtomic(const std::filesystem::path& path, std::string_view text) {
  return WriteFileAtomic(path, text).ok();
}

bool MakePrivateDir(const std::filesystem::path& dir) { return MakePrivate(dir, "MakePrivateDir"); }

bool Exists(const std::filesystem::path& path) {
  std::error_code ec;
  return std::filesystem::exists(path, ec);
}

// Moves the file rather than copying it. With suffix ".bad", a.json becomes a.json.bad, then
// a.json.bad.1 if that is taken.
std::optional<std::filesystem::path> KeepAside(const std::filesystem::path& path,
                                               std::string_view suffix) {
  std::filesystem::path target = path.string() + std::string(suffix);
  for (int n = 1; Exists(target); ++n) {
    target = path.string() + std::string(suffix) + "." + std::to_string(n);
  }
  std::error_code ec;
  std::filesystem::rename(path, target, ec);
  if (ec) {
    LogFailed(kTag, "KeepAside", path.string() + ": " + ec.message());
    return std::nullopt;
  }
  LogInfo(kTag, "Kept damaged file as " + target.string());
  return target;
}

std::optional<FolderLock> FolderLock::Take(const std::filesystem::path& dir, std::string* holder) {
  if (!MakePrivate(dir, "FolderLock")) return std::nullopt;
  const std::filesystem::path file = dir / "lumavex.lock";
  const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) {
    LogFailed(kTag, "FolderLock", file.string() + ": " + std::strerror(errno));
    if (holder) *holder = std::strerror(errno);
    return std::nullopt;
  }
  // Does not wait when another holder exists. The kernel drops the lock when its holder exits, so
  // a leftover lock file blocks nobody.
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (holder) {
      char buf[64] = {};
      const ssize_t n = ::pread(fd, buf, sizeof buf - 1, 0);
      *holder = n > 0 ? "pid " + std::string(buf, static_cast<size_t>(n)) : std::string();
      while (!holder->empty() && (holder->back() == '\n' || holder->back() == ' ')) holder->pop_back();
    }
    ::close(fd);
    return std::nullopt;
  }
  // Who holds it, for the message another instance shows.
  const std::string pid = std::to_string(::getpid()) + "\n";
  // Emptied first, because writing 99 over 12345 would leave old digits behind. A failure here
  // costs only the message, not the lock.
  if (::ftruncate(fd, 0) == 0) (void)!::pwrite(fd, pid.data(), pid.size(), 0);
  return FolderLock(fd);
}

FolderLock& FolderLock::operator=(FolderLock&& o) noexcept {
  // Without this test, moving a lock onto itself would close its descriptor and lose the lock.
  if (this != &o) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = o.fd_;
    // The source gives up the descriptor, so its destructor does not close the lock now held here.
    o.fd_ = -1;
  }
  return *this;
}

FolderLock::~FolderLock() {
  if (fd_ >= 0) ::close(fd_);
}

}  // namespace lx::fs
