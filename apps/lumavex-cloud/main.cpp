// lumavex-cloud: the operator's tool over the embedded backend's file.
//   lumavex-cloud [--data DIR] outbox
//   lumavex-cloud [--data DIR] follow LINK        (reset links read the new password from stdin)
//   lumavex-cloud [--data DIR] serverinfo get
//   lumavex-cloud [--data DIR] serverinfo set JSON
//   lumavex-cloud [--data DIR] serverinfo maintenance on|off [END_MS]
//   lumavex-cloud [--data DIR] serverinfo versions REQUIRED RECOMMENDED
//   lumavex-cloud [--data DIR] achievements | analytics [LIMIT] | accounts
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "platform/cloud/local/local_admin.h"
#include "platform/cli.h"
#include "platform/fs.h"

using lx::cloud::Json;
namespace local = lx::cloud::local;

namespace {

const char* kCommands =
    "  outbox                          list the mails written by the backend\n"
    "  follow LINK                     follow a mail's link (reset: new password on stdin)\n"
    "  serverinfo get                  print \"ServerInfo\"\n"
    "  serverinfo set JSON             replace \"ServerInfo\"\n"
    "  serverinfo maintenance on|off [END_MS]\n"
    "                                  END_MS: the expected end, negative if unknown\n"
    "  serverinfo versions REQUIRED RECOMMENDED\n"
    "  achievements                    achievement progress per platform player\n"
    "  analytics [LIMIT]               the newest analytics rows\n"
    "  accounts                        the accounts and their sign-in methods\n";

int Fail(const std::string& what) {
  std::fprintf(stderr, "lumavex-cloud: %s\n", what.c_str());
  return 1;
}

Json CurrentServerInfo(local::LocalAdmin& admin) {
  auto r = admin.ReadTree("ServerInfo");
  Json info = r.ok() && r.value().is_object() ? r.value() : Json::object();
  if (!info.contains("serverState")) info["serverState"] = {{"underMaintenance", false}, {"expectedEndTime", -1}};
  if (!info.contains("versionInfo"))
    info["versionInfo"] = {{"androidRecommended", "0.0.0"}, {"androidRequired", "0.0.0"},
                           {"iosRecommended", "0.0.0"}, {"iosRequired", "0.0.0"}};
  return info;
}

int WriteServerInfo(local::LocalAdmin& admin, const Json& info) {
  auto w = admin.WriteTree("ServerInfo", info);
  if (!w.ok()) return Fail(w.message());
  std::printf("%s\n", info.dump().c_str());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args;
  std::string data_arg;
  lx::cli::Parser p("lumavex-cloud", "The operator's tool over the embedded backend's file.");
  p.Option("data", "DIR", "the data folder that holds the backend's file", lx::cli::Store(&data_arg));
  p.Positionals("COMMAND [ARG]...", &args, 1);
  p.Section("Commands", kCommands);
  lx::cli::AddFolderEnvironment(p);
  p.Exit(lx::cli::kExitFailed, "the backend's file could not be opened or the command failed");
  if (auto code = p.Parse(argc, argv)) return *code;
  const auto Usage = [&p] { return p.Fail("unknown command or wrong arguments"); };
  std::filesystem::path data = data_arg.empty() ? lx::fs::DataDir() : std::filesystem::path(data_arg);

  local::LocalBackendOptions opts;
  opts.db_path = local::DefaultDbPath(data);
  opts.outbox_dir = local::DefaultOutboxDir(data);
  std::string err;
  auto admin = local::LocalAdmin::Open(opts, &err);
  if (!admin) return Fail("cannot open " + opts.db_path.string() + ": " + err);

  const std::string& cmd = args[0];
  if (cmd == "outbox") {
    for (const auto& m : admin->Outbox())
      std::printf("%lld\t%s\t%s\t%s\n", static_cast<long long>(m.time_ms), m.to.c_str(), m.kind.c_str(), m.link.c_str());
    return 0;
  }
  if (cmd == "follow" && args.size() == 2) {
    std::string password;
    auto link = local::ParseActionLink(args[1]);
    if (link && link->mode == local::kMailResetPassword) {
      std::fprintf(stderr, "New password: ");
      std::getline(std::cin, password);
    }
    auto r = admin->FollowLink(args[1], password);
    if (!r.ok()) return Fail(std::string(lx::cloud::ErrorName(r.code())) + ": " + r.message());
    std::printf("%s\n", r.value().c_str());
    return 0;
  }
  if (cmd == "serverinfo" && args.size() >= 2) {
    if (args[1] == "get") {
      auto r = admin->ReadTree("ServerInfo");
      if (r.failed()) return Fail(r.message());
      std::printf("%s\n", r.ok() ? r.value().dump(2).c_str() : "(none)");
      return 0;
    }
    if (args[1] == "set" && args.size() == 3) {
      Json v = Json::parse(args[2], nullptr, false);
      if (v.is_discarded() || !v.is_object()) return Fail("not a JSON object");
      return WriteServerInfo(*admin, v);
    }
    if (args[1] == "maintenance" && (args.size() == 3 || args.size() == 4) && (args[2] == "on" || args[2] == "off")) {
      Json info = CurrentServerInfo(*admin);
      info["serverState"]["underMaintenance"] = args[2] == "on";
      if (args.size() == 4) {
        try {
          info["serverState"]["expectedEndTime"] = std::stoll(args[3]);
        } catch (...) {
          return Fail("END_MS must be milliseconds since 1970 (negative: unknown)");
        }
      }
      return WriteServerInfo(*admin, info);
    }
    if (args[1] == "versions" && args.size() == 4) {
      Json info = CurrentServerInfo(*admin);
      info["versionInfo"]["androidRequired"] = args[2];
      info["versionInfo"]["androidRecommended"] = args[3];
      return WriteServerInfo(*admin, info);
    }
    return Usage();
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
      try {
        limit = std::stoll(args[1]);
      } catch (...) {
        return Usage();
      }
    }
    for (const auto& r : admin->AnalyticsRows(limit))
      std::printf("%lld\t%s\t%s\t%s\t%s\t%s\n", static_cast<long long>(r.ts_ms), r.client_id.c_str(),
                  r.user_id.c_str(), r.kind.c_str(), r.name.c_str(), r.value.c_str());
    return 0;
  }
  if (cmd == "accounts") {
    for (const auto& a : admin->Accounts()) {
      std::string providers;
      for (const auto& p : a.providers) providers += (providers.empty() ? "" : ",") + p;
      std::printf("%s\t%s\t%s\t%s\t%s\n", a.uid.c_str(), a.email.empty() ? "-" : a.email.c_str(),
                  a.anonymous ? "guest" : "-", a.email_verified ? "verified" : "-", providers.c_str());
    }
    return 0;
  }
  return Usage();
}
