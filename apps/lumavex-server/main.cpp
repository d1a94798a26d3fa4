// lumavex-server: the cloud services for many players, over PostgreSQL.
//   lumavex-server --db CONNINFO [--listen HOST:PORT] [options]
// The connection string may also come from LUMAVEX_SERVER_DB, which keeps a
// password out of the process list.
#include <getopt.h>
#include <signal.h>
#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

#include "platform/log.h"
#include "server/admin.h"
#include "server/http_server.h"
#include "server/hub.h"
#include "server/mailer.h"
#include "server/pg.h"
#include "server/schema.h"
#include "server/service.h"

namespace {

constexpr const char* kTag = "Server";
lx::server::HttpServer* g_server = nullptr;

void Usage(FILE* to) {
  std::fprintf(to,
               "usage: lumavex-server --db CONNINFO [options]\n"
               "  --db CONNINFO          PostgreSQL connection string (or LUMAVEX_SERVER_DB)\n"
               "  --listen HOST:PORT     address to serve on (default 127.0.0.1:8787; port 0: any free port)\n"
               "  --port-file FILE       write the port served on to FILE once listening\n"
               "  --tls-cert FILE        PEM certificate chain; with --tls-key serves HTTPS and WSS\n"
               "  --tls-key FILE         PEM private key\n"
               "  --behind-proxy         serve plain HTTP on a non-loopback address behind a TLS proxy,\n"
               "                         trusting its X-Forwarded-For\n"
               "  --public-url URL       base of the links in mails (default: the address served on)\n"
               "  --smtp-url URL         hand the mails to this relay (smtp://host:587, smtps://host);\n"
               "                         without it they stay in the outbox (lumavex-cloud outbox)\n"
               "  --smtp-user NAME       relay account; its password comes from LUMAVEX_SMTP_PASSWORD\n"
               "  --mail-from ADDRESS    sender of the mails (default noreply@localhost)\n"
               "  --threads N            request threads (default 8)\n"
               "  --db-connections N     database connections (default 8)\n"
               "  --max-body BYTES       largest request body (default 1048576)\n"
               "  --access-ttl SECONDS   lifetime of an access token (default 3600)\n"
               "  --refresh-ttl SECONDS  lifetime of a refresh token (default 2592000)\n"
               "  --rate-requests N      requests per minute per client address (default 6000)\n"
               "  --rate-signins N       sign-in attempts per minute per client address (default 60)\n"
               "  --rate-signups N       new accounts per minute per client address (default 30)\n"
               "  --rate-writes N        writes per minute per account (default 1200)\n"
               "  --signin-failures N    failed sign-ins per address before it is locked for a while (default 5)\n"
               "  --pwhash-ops N, --pwhash-mem BYTES   Argon2id cost (default 2, 67108864)\n"
               "  --migrate-only         apply the schema migrations and exit\n"
               "  --test-clock FILE      tests only: milliseconds read from FILE are added to the clock\n");
}

bool SplitHostPort(const std::string& v, std::string* host, int* port) {
  auto colon = v.rfind(':');
  if (colon == std::string::npos) return false;
  *host = v.substr(0, colon);
  if (host->size() >= 2 && host->front() == '[' && host->back() == ']') *host = host->substr(1, host->size() - 2);
  try {
    *port = std::stoi(v.substr(colon + 1));
  } catch (...) {
    return false;
  }
  return *port >= 0 && *port <= 65535 && !host->empty();
}

}  // namespace

int main(int argc, char** argv) {
  lx::server::ServerOptions o;
  if (const char* env = std::getenv("LUMAVEX_SERVER_DB")) o.conninfo = env;
  if (const char* env = std::getenv("LUMAVEX_SMTP_PASSWORD")) o.smtp_password = env;
  bool migrate_only = false;
  enum {
    kDb = 1000, kListen, kPortFile, kCert, kKey, kProxy, kPublic, kThreads, kConns, kMaxBody, kAccessTtl, kRefreshTtl,
    kRateReq, kRateSignin, kRateSignup, kRateWrites, kFailures, kOps, kMem, kMigrate, kClock, kHelp,
    kSmtp, kSmtpUser, kMailFrom
  };
  static const option kLong[] = {
      {"db", required_argument, nullptr, kDb},
      {"listen", required_argument, nullptr, kListen},
      {"port-file", required_argument, nullptr, kPortFile},
      {"tls-cert", required_argument, nullptr, kCert},
      {"tls-key", required_argument, nullptr, kKey},
      {"behind-proxy", no_argument, nullptr, kProxy},
      {"public-url", required_argument, nullptr, kPublic},
      {"threads", required_argument, nullptr, kThreads},
      {"db-connections", required_argument, nullptr, kConns},
      {"max-body", required_argument, nullptr, kMaxBody},
      {"access-ttl", required_argument, nullptr, kAccessTtl},
      {"refresh-ttl", required_argument, nullptr, kRefreshTtl},
      {"rate-requests", required_argument, nullptr, kRateReq},
      {"rate-signins", required_argument, nullptr, kRateSignin},
      {"rate-signups", required_argument, nullptr, kRateSignup},
      {"rate-writes", required_argument, nullptr, kRateWrites},
      {"signin-failures", required_argument, nullptr, kFailures},
      {"pwhash-ops", required_argument, nullptr, kOps},
      {"pwhash-mem", required_argument, nullptr, kMem},
      {"migrate-only", no_argument, nullptr, kMigrate},
      {"test-clock", required_argument, nullptr, kClock},
      {"help", no_argument, nullptr, kHelp},
      {"smtp-url", required_argument, nullptr, kSmtp},
      {"smtp-user", required_argument, nullptr, kSmtpUser},
      {"mail-from", required_argument, nullptr, kMailFrom},
      {nullptr, 0, nullptr, 0},
  };
  auto num = [](const char* v, long long lo, long long hi, long long* out) {
    try {
      size_t used = 0;
      long long n = std::stoll(v, &used);
      if (used != std::string(v).size() || n < lo || n > hi) return false;
      *out = n;
      return true;
    } catch (...) {
      return false;
    }
  };
  int c;
  while ((c = getopt_long(argc, argv, "", kLong, nullptr)) != -1) {
    long long n = 0;
    auto need = [&](long long lo, long long hi) {
      if (num(optarg, lo, hi, &n)) return true;
      std::fprintf(stderr, "lumavex-server: bad value for --%s: %s\n", kLong[c - kDb].name, optarg);
      std::exit(2);
    };
    switch (c) {
      case kDb: o.conninfo = optarg; break;
      case kListen:
        if (!SplitHostPort(optarg, &o.listen_host, &o.port)) {
          std::fprintf(stderr, "lumavex-server: --listen wants HOST:PORT\n");
          return 2;
        }
        break;
      case kPortFile: o.port_file = optarg; break;
      case kCert: o.tls_cert = optarg; break;
      case kKey: o.tls_key = optarg; break;
      case kProxy: o.behind_proxy = true; break;
      case kPublic: o.public_url = optarg; break;
      case kThreads: need(1, 256); o.threads = static_cast<int>(n); break;
      case kConns: need(1, 1000); o.db_connections = static_cast<int>(n); break;
      case kMaxBody: need(1024, 64LL << 20); o.max_body_bytes = static_cast<size_t>(n); break;
      case kAccessTtl: need(1, 7LL * 24 * 3600); o.access_ttl_ms = n * 1000; break;
      case kRefreshTtl: need(60, 365LL * 24 * 3600); o.refresh_ttl_ms = n * 1000; break;
      case kRateReq: need(0, 100000000); o.rate_requests_per_ip = static_cast<int>(n); break;
      case kRateSignin: need(0, 100000000); o.rate_signins_per_ip = static_cast<int>(n); break;
      case kRateSignup: need(0, 100000000); o.rate_signups_per_ip = static_cast<int>(n); break;
      case kRateWrites: need(0, 100000000); o.rate_writes_per_account = static_cast<int>(n); break;
      case kFailures: need(1, 1000); o.signin_max_failures = static_cast<int>(n); break;
      case kOps: need(1, 100); o.pwhash_opslimit = static_cast<uint64_t>(n); break;
      case kMem: need(8192, 1LL << 32); o.pwhash_memlimit = static_cast<size_t>(n); break;
      case kMigrate: migrate_only = true; break;
      case kClock: o.test_clock_file = optarg; break;
      case kHelp: Usage(stdout); return 0;
      case kSmtp: o.smtp_url = optarg; break;
      case kSmtpUser: o.smtp_user = optarg; break;
      case kMailFrom: o.mail_from = optarg; break;
      default: Usage(stderr); return 2;
    }
  }
  if (optind != argc || o.conninfo.empty()) {
    Usage(stderr);
    return 2;
  }
  if (o.db_connections < o.threads) o.db_connections = o.threads;
  // Every player keeps a push connection open: allow as many files as the system lets us.
  rlimit files{};
  if (getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max) {
    files.rlim_cur = files.rlim_max;
    setrlimit(RLIMIT_NOFILE, &files);
  }

  try {
    lx::server::pg::Conn conn(o.conninfo);
    auto applied = lx::server::Migrate(conn);
    for (int v : applied) lx::LogInfo(kTag, "schema migration " + std::to_string(v) + " applied");
    lx::LogInfo(kTag, "schema version " + std::to_string(lx::server::SchemaVersion(conn)) + " on " +
                          lx::server::pg::RedactConninfo(o.conninfo));
  } catch (const std::exception& e) {
    lx::LogFailed(kTag, "Migrate", e.what());
    return 1;
  }
  {
    // A new database gets the record an operator would write first: open, no version limit.
    std::string err;
    auto admin = lx::server::ServerAdmin::Open(o.conninfo, &err);
    auto info = admin ? admin->ReadTree("ServerInfo") : lx::cloud::Result<lx::cloud::Json>::Fail(1, err);
    if (info.no_value()) {
      lx::cloud::Json seed = {{"serverState", {{"underMaintenance", false}, {"expectedEndTime", -1}}},
                              {"versionInfo",
                               {{"androidRecommended", "0.0.0"},
                                {"androidRequired", "0.0.0"},
                                {"iosRecommended", "0.0.0"},
                                {"iosRequired", "0.0.0"}}}};
      auto w = admin->WriteTree("ServerInfo", seed);
      if (w.ok()) lx::LogInfo(kTag, "ServerInfo seeded (no maintenance, no version limit)");
      else lx::LogFailed(kTag, "SeedServerInfo", w.message());
    } else if (info.failed()) {
      lx::LogFailed(kTag, "SeedServerInfo", info.message());
    }
  }
  if (migrate_only) return 0;
  if (!o.test_clock_file.empty()) lx::LogInfo(kTag, "test clock in use: never run like this for players");

  lx::server::pg::Pool pool(o.conninfo, o.db_connections);
  lx::server::Hub hub(pool, o.conninfo);
  lx::server::Service service(o, pool, hub);
  lx::server::HttpServer http(o, service, hub);
  std::string err;
  if (!http.Bind(&err)) {
    lx::LogFailed(kTag, "Listen", err);
    return 1;
  }
  const bool tls = !o.tls_cert.empty();
  if (o.public_url.empty())
    service.set_public_url(std::string(tls ? "https://" : "http://") +
                           (o.listen_host.find(':') != std::string::npos ? "[" + o.listen_host + "]" : o.listen_host) +
                           ":" + std::to_string(http.port()));
  hub.Start();
  lx::server::Mailer mailer(o);
  mailer.Start();
  service.set_mail_hook([&mailer] { mailer.Wake(); });
  if (!o.port_file.empty()) {
    const std::string tmp = o.port_file + ".tmp";
    std::ofstream(tmp) << http.port() << "\n";
    std::rename(tmp.c_str(), o.port_file.c_str());
  }
  lx::LogInfo(kTag, std::string("serving ") + (tls ? "https" : "http") + " on " + o.listen_host + ":" +
                        std::to_string(http.port()));

  // SIGINT and SIGTERM end the serving threads; in-flight requests finish or fail.
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  signal(SIGPIPE, SIG_IGN);
  g_server = &http;
  std::thread waiter([&set] {
    int sig = 0;
    sigwait(&set, &sig);
    if (g_server) g_server->Stop();
  });
  waiter.detach();
  http.Run();
  mailer.Stop();
  hub.Stop();
  lx::LogInfo(kTag, "stopped");
  return 0;
}
