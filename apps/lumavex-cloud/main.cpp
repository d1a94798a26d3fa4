// lumavex-cloud: the operator's tool over either backend: the embedded one's
// file (--data DIR or --db FILE) or the network server's database (--db CONNINFO).
//   lumavex-cloud [--data DIR] [--create] outbox
//   lumavex-cloud [--data DIR] follow LINK        (reset links read the new password from the terminal)
//   lumavex-cloud [--data DIR] serverinfo get
//   lumavex-cloud [--data DIR] serverinfo set JSON
//   lumavex-cloud [--data DIR] serverinfo maintenance on|off [END_MS]
//   lumavex-cloud [--data DIR] serverinfo versions REQUIRED RECOMMENDED
//   lumavex-cloud [--data DIR] achievements | analytics [LIMIT] | accounts
#include <termios.h>
#include <unistd.h>

#include <charconv>
#include <cstdio>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "platform/cloud/common/tree_codec.h"
#include "platform/cloud/local/local_admin.h"
#include "platform/cloud/local/local_backend.h"
#include "platform/cli.h"
#include "platform/fs.h"
#include "commands.h"
#include "server_commands.h"

using lx::cloud::Json;
using lx::cloudtool::Fail;
using lx::cloudtool::Integer;
namespace local = lx::cloud::local;

namespace {

// WellFormed enforces the forms listed here; a new command needs an entry in both, and one in
// ReadsOnly if it does not write.
const char* kCommands =
    "  outbox                          list the mails written by the backend\n"
    "  follow LINK                     follow a mail's link (reset: asks for the new password)\n"
    "  serverinfo get                  print \"ServerInfo\"\n"
    "  serverinfo set JSON             replace \"ServerInfo\"\n"
    "  serverinfo maintenance on|off [END_MS]\n"
    "                                  END_MS: the expected end, whole ms since 1970, negative if unknown\n"
    "  serverinfo versions REQUIRED RECOMMENDED\n"
    "  achievements                    achievement progress per platform player\n"
    "  analytics [LIMIT]               the newest analytics rows (LIMIT: 1 or more)\n"
    "  accounts                        the accounts and their sign-in methods\n";

// Without echo when it comes from a terminal: echo goes off before the prompt shows,
// so nothing typed after the prompt is ever shown.
std::string ReadPassword() {
  std::string password;
  // Piped input is read as one line with no prompt, which lets a script supply the password.
  if (!::isatty(STDIN_FILENO)) {
    std::getline(std::cin, password);
    return password;
  }
  termios old {};
  const bool got = ::tcgetattr(STDIN_FILENO, &old) == 0;
  if (got) {
    // Only the echo bit changes, and in a copy, so that `old` can restore the terminal as it was.
    // TCSAFLUSH also drops keys typed before the switch.
    termios quiet = old;
    quiet.c_lflag &= static_cast<tcflag_t>(~ECHO);
    ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
  }
  std::fprintf(stderr, "New password: ");
  std::fflush(stderr);
  std::getline(std::cin, password);
  if (got) ::tcsetattr(STDIN_FILENO, TCSANOW, &old);
  // The Enter that ended the password was not echoed either, so the cursor is still on the
  // prompt's line.
  std::fprintf(stderr, "\n");
  return password;
}

// Settles two things in main: such a command opens the store read-only, and --create makes no data
// folder for it. Whatever is not listed counts as writing, "follow" included.
bool ReadsOnly(const std::vector<std::string>& a) {
  const std::string& cmd = a[0];
  return cmd == "outbox" || cmd == "achievements" || cmd == "analytics" || cmd == "accounts" ||
         (cmd == "serverinfo" && a.size() >= 2 && a[1] == "get");
}

// Each command with the number of words it takes (all given, none more).
bool WellFormed(const std::vector<std::string>& a) {
  // n counts the command word too: "serverinfo maintenance on 5" has 4. The code that runs the
  // commands indexes args on the strength of this check, so a looser rule here could make it read
  // past the end. The parser's minimum of one word makes a[0] valid.
  const std::string& cmd = a[0];
  const size_t n = a.size();
  if (cmd == "outbox" || cmd == "achievements" || cmd == "accounts") return n == 1;
  if (cmd == "analytics") return n == 1 || n == 2;
  if (cmd == "follow") return n == 2;
  if (cmd != "serverinfo" || n < 2) return false;
  if (a[1] == "get") return n == 2;
  if (a[1] == "set") return n == 3;
  if (a[1] == "maintenance") return (n == 3 || n == 4) && (a[2] == "on" || a[2] == "off");
  if (a[1] == "versions") return n == 4;
  return false;
}

}  // namespace

// Checks the command line, then picks the backend: a connection string goes to RunServerCommands,
// anything else is resolved to a folder and a file, opened through LocalAdmin and served by the
// command branches below. Malformed commands are refused before a store is opened.
int main(int argc, char** argv) {
  std::vector<std::string> args;
  std::optional<std::filesystem::path> data;
  bool create = false;
  lx::cli::Parser p("lumavex-cloud", "The operator's tool over the embedded backend's file.");
  p.Option("data", "DIR", "the data folder that holds the backend's file", [&data](std::string_view v) {
    if (v.empty()) return std::string("needs a folder");
    data = std::filesystem::path(v);
    return std::string();
  });
  std::string db_arg;
  p.Option("db", "FILE|CONNINFO",
           "the embedded backend's file, or the network server's PostgreSQL connection string\n"
           "(\"host=... dbname=...\" or postgresql://...; a password may come from PGPASSWORD)",
           lx::cli::Store(&db_arg));
  p.Flag("create", "make the folder and the store when they are missing (commands that write)", &create);
  p.Positionals("COMMAND [ARG]...", &args, 1);
  p.Section("Commands", kCommands);
  lx::cli::AddFolderEnvironment(p);
  p.Exit(lx::cli::kExitFailed, "the backend's file could not be opened or the command failed");
  if (auto code = p.Parse(argc, argv)) return *code;
  if (!WellFormed(args)) return p.Fail("unknown command or wrong arguments");
  if (!db_arg.empty() && data) return p.Fail("--db and --data name two stores: give one");
  // Has to come before the path handling, which would take a connection string for a file name.
  // ReadPassword is passed uncalled, so no prompt appears at this point.
  if (lx::cloudtool::IsConnectionString(db_arg)) return lx::cloudtool::RunServerCommands(db_arg, args, ReadPassword);
  // The folder is needed with --db as well, to locate the outbox. A bare name such as "store.db"
  // has an empty parent, which is replaced by the current folder.
  if (!db_arg.empty()) data = std::filesystem::path(db_arg).parent_path().empty() ? std::filesystem::path(".")
                                                                                  : std::filesystem::path(db_arg).parent_path();
  const std::filesystem::path dir = data ? *data : lx::fs::DataDirLocation();
  const bool read_only = ReadsOnly(args);
  std::error_code ec;
  if (!std::filesystem::is_directory(dir, ec)) {
    // A command that only reads gets no folder made, even with --create, and its message leaves
    // out the hint.
    if (!create || read_only) return Fail("no data folder at " + dir.string() + (read_only ? "" : " (--create makes one)"));
    if (!lx::fs::MakePrivateDir(dir)) return Fail("cannot make " + dir.string());
  }
  const auto db = db_arg.empty() ? local::DefaultDbPath(dir) : std::filesystem::path(db_arg);
  // Without --create the file must already be there, so a mistyped path ends here with a message.
  if (!create && !std::filesystem::exists(db, ec)) return Fail("no store at " + db.string());

  local::AdminOptions opts;
  opts.db_path = db;
  opts.outbox_dir = local::DefaultOutboxDir(dir);
  opts.read_only = read_only;
  auto opened = local::LocalAdmin::Open(opts);
  if (!opened.ok()) return Fail("cannot open " + db.string() + ": " + opened.message());
  auto admin = opened.take();

  const std::string& cmd = args[0];
  if (cmd == "outbox") {
    for (const auto& m : admin->Outbox())
      std::printf("%lld\t%s\t%s\t%s\n", static_cast<long long>(m.time_ms), m.to.c_str(), m.kind.c_str(), m.link.c_str());
    return 0;
  }
  if (cmd == "follow") {
    std::string password;
    // Parsed here only to see whether a password must be asked for. FollowLink gets the text as
    // given; for a link that does not parse or is of another kind the password stays empty, and
    // FollowLink gives the verdict.
    auto link = local::ParseActionLink(args[1]);
    if (link && link->mode == local::kMailResetPassword) password = ReadPassword();
    auto r = admin->FollowLink(args[1], password);
    if (!r.ok()) return Fail(std::string(lx::cloud::ErrorName(r.code())) + ": " + r.message());
    std::printf("%s\n", r.value().c_str());
    return 0;
  }
  if (cmd == "serverinfo") {
    if (args[1] == "get") {
      auto r = admin->ReadTree("ServerInfo");
      // Three outcomes: a failed read is an error, a value is printed, and a result that is
      // neither failed nor ok prints "(none)" with exit code 0.
      if (r.failed()) return Fail(r.message());
      std::printf("%s\n", r.ok() ? r.value().dump(2).c_str() : "(none)");
      return 0;
    }
    // The current record is read before the call, and the lambda writes the changed one back to
    // the same place.
    return lx::cloudtool::ChangeServerInfo(args, admin->ReadTree("ServerInfo"),
                                           [&](const Json& v) { return admin->WriteTree("ServerInfo", v); });
  }
  if (cmd == "achievements") {
    for (const auto& a : admin->Achievements())
      std::printf("%s\t%s\t%.1f\t%lld\n", a.player_id.c_str(), a.achievement_id.c_str(), a.percent,
                  static_cast<long long>(a.updated_ms));
    return 0;
  }
  if (cmd == "analytics") {
    long long limit = 1000;
    if (args.size() == 2) {
      auto n = Integer(args[1]);
      // Integer accepts 0 and negative numbers, so the lower bound is tested here.
      if (!n || *n < 1) return Fail("LIMIT must be a whole number of 1 or more");
      limit = *n;
    }
    for (const auto& r : admin->AnalyticsRows(limit))
      std::printf("%lld\t%s\t%s\t%s\t%s\t%s\n", static_cast<long long>(r.ts_ms), r.client_id.c_str(),
                  r.user_id.c_str(), r.kind.c_str(), r.name.c_str(), r.value.c_str());
    return 0;
  }
  // Only "accounts" can get this far: WellFormed has turned away unknown words, and the branches
  // above all return.
  for (const auto& a : admin->Accounts())
    lx::cloudtool::PrintAccount(a.uid, a.email, a.anonymous, a.email_verified, a.providers);
  return 0;
}
