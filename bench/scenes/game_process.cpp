/*
 * Spawns a program with a script in a throwaway data folder, reads its stdout through a pipe and
 * turns the run into timings. RunGame takes a folder from ReturningPlayerFolder, polls the pipe
 * against a deadline, and at each mark line samples wall time and, through ProcessCpu, the child's
 * CPU time. Once the output ends or the deadline passes, it reaps the child for the totals, reads
 * the frame counts from the log and deletes the folder.
 */
#include "game_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

extern char** environ;

namespace lx::bench {

namespace {

namespace fsys = std::filesystem;
using Clock = std::chrono::steady_clock;

// User plus system time so far, in seconds, or 0 when the stat text can't be read. The kernel
// counts in clock ticks: at 100 ticks a second, 250 user and 50 system ticks give 3.0.
double ProcessCpu(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The name in brackets may hold spaces: count the fields from its closing bracket.
  const size_t close = text.rfind(')');
  if (close == std::string::npos) return 0;
  // Skips the bracket and the space after it, so the first word read is field 3, which is why the
  // loop starts there.
  std::istringstream fields(text.substr(close + 2));
  std::string f;
  unsigned long long utime = 0, stime = 0;
  for (int i = 3; i <= 15 && fields >> f; ++i) {
    if (i == 14) utime = std::stoull(f);
    if (i == 15) stime = std::stoull(f);
  }
  return double(utime + stime) / double(sysconf(_SC_CLK_TCK));
}

}  // namespace

GameRunResult RunGame(const GameRun& run, const std::function<void(const std::string&)>& on_line) {
  GameRunResult out;
  const fsys::path dir = ReturningPlayerFolder("run");
  const fsys::path script = dir / "bench.script";
  std::ofstream(script) << run.script;

  std::vector<std::string> args{run.binary, "--data", dir.string(), "--script", script.string()};
  args.insert(args.end(), run.args.begin(), run.args.end());
  std::vector<char*> argv;
  // These pointers reach into the strings of args, so args must not change from here until the
  // spawn; env_text and envp are tied the same way.
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> env_text;
  for (char** e = environ; *e; ++e) env_text.emplace_back(*e);
  env_text.insert(env_text.end(), run.env.begin(), run.env.end());
  std::vector<char*> envp;
  for (auto& e : env_text) envp.push_back(e.data());
  envp.push_back(nullptr);

  int pipe_fd[2];
  if (pipe(pipe_fd) != 0) return out;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipe_fd[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, pipe_fd[0]);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  const auto t0 = Clock::now();
  const int rc = posix_spawn(&pid, run.binary.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  // The parent's copy of the write end has to go, or read would never report the end of the
  // output.
  close(pipe_fd[1]);
  if (rc != 0) {
    close(pipe_fd[0]);
    fsys::remove_all(dir);
    return out;
  }
  auto since = [&] { return std::chrono::duration<double>(Clock::now() - t0).count(); };
  std::string pending;
  bool killed = false;
  for (;;) {
    pollfd p{pipe_fd[0], POLLIN, 0};
    const double left = run.timeout_s - since();
    if (left <= 0) {
      kill(pid, SIGKILL);
      killed = true;
      break;
    }
    // The added millisecond keeps a remainder such as 0.4 ms from becoming a zero timeout that
    // spins. A timeout or an interrupted poll goes back to the deadline check.
    if (poll(&p, 1, int(left * 1000) + 1) <= 0) continue;
    char buf[4096];
    const ssize_t n = read(pipe_fd[0], buf, sizeof buf);
    if (n <= 0) break;  // the game closed its output: it is ending
    pending.append(buf, size_t(n));
    // A read can stop mid-line, so the unfinished tail stays in pending until a later read brings
    // its newline.
    for (size_t nl; (nl = pending.find('\n')) != std::string::npos;) {
      const std::string line = pending.substr(0, nl);
      pending.erase(0, nl + 1);
      if (line == "script: measure") {
        // Both samples are taken before on_line runs, so the callback's own time stays out of this
        // mark.
        out.mark_wall_s.push_back(since());
        out.mark_cpu_s.push_back(ProcessCpu(pid));
      }
      if (on_line) on_line(line);
    }
  }
  close(pipe_fd[0]);
  int status = 0;
  rusage ru{};
  // Reaps the child, killed or not, and yields the usage of this run alone, where RUSAGE_CHILDREN
  // would add up earlier runs too.
  wait4(pid, &status, 0, &ru);
  out.wall_s = since();
  out.cpu_s = double(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) + (ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) * 1e-6;
  out.peak_rss_kb = ru.ru_maxrss;
  // A timeout or death by a signal leaves exit_code at -1.
  if (!killed && WIFEXITED(status)) out.exit_code = WEXITSTATUS(status);
  // "Run - N frames, M of them unchanged and not drawn again"
  std::ifstream log(dir / "lumavex.log");
  // Must come before the folder is removed. If several lines match, the last one wins; without a
  // match both counts stay -1.
  for (std::string line; std::getline(log, line);)
    if (const size_t at = line.find("Run - "); at != std::string::npos)
      std::sscanf(line.c_str() + at, "Run - %ld frames, %ld", &out.frames, &out.frames_unchanged);
  fsys::remove_all(dir);
  return out;
}

// The process id and the serial keep folders of concurrent processes and repeated calls apart;
// leftovers under the same name are wiped first. The caller removes the folder.
fsys::path ReturningPlayerFolder(const std::string& tag) {
  static int serial = 0;
  const fsys::path dir =
      fsys::temp_directory_path() / ("lx_bench_" + tag + "_" + std::to_string(getpid()) + "_" + std::to_string(++serial));
  fsys::remove_all(dir);
  fsys::create_directories(dir);
  std::ofstream(dir / "prefs.json") << R"({"GamePlayTutorial_PartA":1,"SystemOptions_MainLanguage":"EN"})";
  return dir;
}

// Only looks for a non-empty DISPLAY; it doesn't try to connect.
bool HaveDisplay() {
  const char* d = std::getenv("DISPLAY");
  return d && *d;
}

std::optional<std::string> BeforeGame() {
  const char* b = std::getenv("LX_BEFORE_GAME");
  if (!b || !*b) return std::nullopt;
  return std::string(b);
}

}  // namespace lx::bench
