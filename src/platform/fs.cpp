#include "platform/fs.h"

#include <fcntl.h>
#include <sys/file.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/log.h"

namespace lx::fs {

namespace {

constexpr std::string_view kTag = "FileSystem";

bool MakePrivate(const std::filesystem::path& dir, std::string_view op);

// The game's own folders hold account data: only the player may enter them.
std::filesystem::path EnsureDir(std::filesystem::path dir, std::string_view op) {
  MakePrivate(dir, op);
  return dir;
}

const char* Env(const char* name) {
  const char* v = std::getenv(name);
  return (v && *v) ? v : nullptr;
}

std::string HomeDir() {
  if (const char* h = Env("HOME")) return h;
  if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir) return pw->pw_dir;
  return {};
}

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

void SyncDir(const std::filesystem::path& dir) {
  int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd < 0) return;
  ::fsync(dfd);
  ::close(dfd);
}

bool MakePrivate(const std::filesystem::path& dir, std::string_view op) {
  std::error_code ec;
  if (!std::filesystem::is_directory(dir, ec)) {
    // Parents the game did not have yet get the same mode: no one else needs them.
    if (dir.has_parent_path() && dir.parent_path() != dir && !std::filesystem::exists(dir.parent_path(), ec))
      MakePrivate(dir.parent_path(), op);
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
  if ((st.st_mode & 0077) != 0 && st.st_uid == ::getuid() && ::chmod(dir.c_str(), 0700) != 0)
    LogFailed(kTag, op, dir.string() + ": " + std::strerror(errno));
  return true;
}

}  // namespace

std::filesystem::path DataDir() { return EnsureDir(DataDirLocation(), "DataDir"); }

std::filesystem::path DataDirLocation() {
  std::filesystem::path dir;
  if (const char* d = Env("LUMAVEX_DATA_DIR")) {
    dir = d;
  } else if (const char* x = Env("XDG_DATA_HOME"); x && std::filesystem::path(x).is_absolute()) {
    // A relative XDG_DATA_HOME is invalid and must be ignored.
    dir = std::filesystem::path(x) / "lumavex";
  } else if (std::string home = HomeDir(); !home.empty()) {
    dir = std::filesystem::path(home) / ".local" / "share" / "lumavex";
  } else {
    dir = TempDir() / "data";
  }
  return dir;
}

std::filesystem::path TempDir() {
  std::error_code ec;
  std::filesystem::path base = std::filesystem::temp_directory_path(ec);
  if (ec || base.empty()) base = "/tmp";
  return EnsureDir(base / ("lumavex-" + std::to_string(::getuid())), "TempDir");
}

std::optional<std::string> ReadText(const std::filesystem::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return std::nullopt;
  }
  std::string out;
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
  name += std::to_string(counter.fetch_add(1));
  std::filesystem::path tmp = dir / name;
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return fail(tmp, errno);
  int err = 0;
  if (!WriteAll(fd, text) || ::fsync(fd) != 0) err = errno;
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
  if (::ftruncate(fd, 0) == 0) (void)!::pwrite(fd, pid.data(), pid.size(), 0);
  return FolderLock(fd);
}

FolderLock& FolderLock::operator=(FolderLock&& o) noexcept {
  if (this != &o) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = o.fd_;
    o.fd_ = -1;
  }
  return *this;
}

FolderLock::~FolderLock() {
  if (fd_ >= 0) ::close(fd_);
}

}  // namespace lx::fs
