// lumavex-server: the cloud services for many players, over PostgreSQL.
//   lumavex-server --db CONNINFO [--listen HOST:PORT] [options]
// The connection string may also come from LUMAVEX_SERVER_DB, which keeps a
// password out of the process list.
#include <signal.h>
#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

#include "platform/cli.h"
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
// Set just before the waiter thread starts, which uses it to stop the server.
lx::server::HttpServer* g_server = nullptr;

// Splits at the last colon, so an IPv6 address keeps its own: "[::1]:8787" gives host ::1 and port
// 8787. It fails without a colon, with an empty host or with a port outside 0 to 65535, and the
// outputs may already have been written by then.
bool SplitHostPort(const std::string& v, std::string* host, int* port) {
  auto colon = v.rfind(':');
  if (colon == std::string::npos) return false;
  *host = v.substr(0, colon);
  if (host->size() >= 2 && host->front() == '[' && host->back() == ']') *host = host->substr(1, host->size() - 2);
  // std::stoi throws both for text that is no number and for one that does not fit an int; either
  // becomes a plain refusal, which the option handler turns into its message.
  try {
    *port = std::stoi(v.substr(colon + 1));
  } catch (...) {
    return false;
  }
  return *port >= 0 && *port <= 65535 && !host->empty();
}

}  // namespace

// Starts up in a fixed order: options, schema migration, first record, listening socket, then hub
// and mailer, and last the blocking Run. Shutdown stops the mailer and then the hub, the reverse
// of their start.
int main(int argc, char** argv) {
  lx::server::ServerOptions o;
  // Read before the command line is parsed, so a --db option replaces the value from the
  // environment.
  if (const char* env = std::getenv("LUMAVEX_SERVER_DB")) o.conninfo = env;
  if (const char* env = std::getenv("LUMAVEX_SMTP_PASSWORD")) o.smtp_password = env;
  bool migrate_only = false;
  // Whole numbers are read wide and checked against their range before they are narrowed.
  int64_t max_body = int64_t(o.max_body_bytes), access_ttl = o.access_ttl_ms / 1000,
          refresh_ttl = o.refresh_ttl_ms / 1000, pwhash_ops = int64_t(o.pwhash_opslimit),
          pwhash_mem = int64_t(o.pwhash_memlimit);
  // Shared upper limit of the four per-minute rates, small enough for a 32-bit int.
  constexpr int kManyPerMinute = 100000000;
  // The setters keep pointers into o and to the locals above, so these must stay alive until Parse
  // has returned.
  lx::cli::Parser p("lumavex-server", "The cloud services for many players, over PostgreSQL.");
  p.Usage("--db CONNINFO [--listen HOST:PORT] [options]")
      .Option("db", "CONNINFO", "PostgreSQL connection string (or LUMAVEX_SERVER_DB)", lx::cli::Store(&o.conninfo))
      .Option("listen", "HOST:PORT", "address to serve on (default 127.0.0.1:8787; port 0: any free port)",
              [&o](std::string_view v) {
                return SplitHostPort(std::string(v), &o.listen_host, &o.port) ? std::string()
                                                                              : std::string("wants HOST:PORT");
              })
      .Option("port-file", "FILE", "write the port served on to FILE once listening", lx::cli::Store(&o.port_file))
      .Option("tls-cert", "FILE", "PEM certificate chain; with --tls-key serves HTTPS and WSS",
              lx::cli::Store(&o.tls_cert))
      .Option("tls-key", "FILE", "PEM private key", lx::cli::Store(&o.tls_key))
      .Flag("behind-proxy",
            "serve plain HTTP on a non-loopback address behind a TLS proxy, trusting its X-Forwarded-For",
            &o.behind_proxy)
      .Option("public-url", "URL", "base of the links in mails (default: the address served on)",
              lx::cli::Store(&o.public_url))
      .Option("smtp-url", "URL",
              "hand the mails to this relay (smtp://host:587, smtps://host); without it they stay in the "
              "outbox (lumavex-cloud outbox)",
              lx::cli::Store(&o.smtp_url))
      .Option("smtp-user", "NAME", "relay account; its password comes from LUMAVEX_SMTP_PASSWORD",
              lx::cli::Store(&o.smtp_user))
      .Option("mail-from", "ADDRESS", "sender of the mails (default noreply@localhost)", lx::cli::Store(&o.mail_from))
      .Option("threads", "N", "request threads (default 8)", lx::cli::Int(&o.threads, 1, 256))
      .Option("db-connections", "N", "database connections (default 8)", lx::cli::Int(&o.db_connections, 1, 1000))
      .Option("max-body", "BYTES", "largest request body (default 1048576)",
              lx::cli::Int64(&max_body, 1024, int64_t(64) << 20))
      .Option("access-ttl", "SECONDS", "lifetime of an access token (default 3600)",
              lx::cli::Int64(&access_ttl, 1, 7LL * 24 * 3600))
      .Option("refresh-ttl", "SECONDS", "lifetime of a refresh token (default 2592000)",
              lx::cli::Int64(&refresh_ttl, 60, 365LL * 24 * 3600))
      .Option("rate-requests", "N", "requests per minute per client address (default 6000)",
              lx::cli::Int(&o.rate_requests_per_ip, 0, kManyPerMinute))
      .Option("rate-signins", "N", "sign-in attempts per minute per client address (default 60)",
              lx::cli::Int(&o.rate_signins_per_ip, 0, kManyPerMinute))
      .Option("rate-signups", "N", "new accounts per minute per client address (default 30)",
              lx::cli::Int(&o.rate_signups_per_ip, 0, kManyPerMinute))
      .Option("rate-writes", "N", "writes per minute per account (default 1200)",
              lx::cli::Int(&o.rate_writes_per_account, 0, kManyPerMinute))
      .Option("signin-failures", "N", "failed sign-ins per address before it is locked for a while (default 5)",
              lx::cli::Int(&o.signin_max_failures, 1, 1000))
      .Option("pwhash-ops", "N", "Argon2id passes (default 2)", lx::cli::Int64(&pwhash_ops, 1, 100))
      .Option("pwhash-mem", "BYTES", "Argon2id memory (default 67108864)",
              lx::cli::Int64(&pwhash_mem, 8192, int64_t(1) << 32))
      .Flag("migrate-only", "apply the schema migrations and exit", &migrate_only)
      .Option("test-clock", "FILE", "tests only: milliseconds read from FILE are added to the clock",
              lx::cli::Store(&o.test_clock_file))
      .Env("LUMAVEX_SERVER_DB", "the connection string, kept out of the process list")
      .Env("LUMAVEX_SMTP_PASSWORD", "the mail relay account's password")
      .Exit(lx::cli::kExitFailed, "the database could not be reached or set up, or the server not started");
  if (auto code = p.Parse(argc, argv)) return *code;
  // Tested only after parsing, because either the variable or the option may have supplied the
  // string.
  if (o.conninfo.empty()) return p.Fail("needs --db CONNINFO (or LUMAVEX_SERVER_DB)");
  o.max_body_bytes = static_cast<size_t>(max_body);
  // The options count in seconds and the server in milliseconds: the default 3600 becomes 3600000.
  // The parser's limit of 604800 seconds keeps the product at 604800000 or less.
  o.access_ttl_ms = access_ttl * 1000;
  o.refresh_ttl_ms = refresh_ttl * 1000;
  o.pwhash_opslimit = static_cast<uint64_t>(pwhash_ops);
  o.pwhash_memlimit = static_cast<size_t>(pwhash_mem);
  // Leaves at least one database connection per request thread: --threads 16 with the default 8
  // connections gives 16. A larger setting is kept.
  if (o.db_connections < o.threads) o.db_connections = o.threads;
  // Every player keeps a push connection open: allow as many files as the system lets us.
  rlimit files{};
  // A process may raise its soft limit as far as the hard limit without special rights. If either
  // call fails, the server goes on with the limit it has.
  if (getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max) {
    files.rlim_cur = files.rlim_max;
    setrlimit(RLIMIT_NOFILE, &files);
  }

  try {
    // Migration comes before the pool, hub and service are built, so they meet the migrated
    // schema. An exception here ends the program with exit code 1.
    lx::server::pg::Conn conn(o.conninfo);
    auto applied = lx::server::Migrate(conn);
    for (int v : applied) lx::LogInfo(kTag, "schema migration " + std::to_string(v) + " applied");
    // The connection string may hold a password, so it passes through RedactConninfo before it is
    // logged.
    lx::LogInfo(kTag, "schema version " + std::to_string(lx::server::SchemaVersion(conn)) + " on " +
                          lx::server::pg::RedactConninfo(o.conninfo));
  } catch (const std::exception& e) {
    lx::LogFailed(kTag, "Migrate", e.what());
    return 1;
  }
  {
    // A new database gets the record an operator would write first: open, no version limit.
    auto opened = lx::server::ServerAdmin::Open(o.conninfo);
    // A failed opening is forwarded as a result of the read's type, so both kinds of failure reach
    // the same branch below.
    auto info = opened.ok() ? opened.value()->ReadTree("ServerInfo") : opened.Forward<lx::cloud::Json>();
    // Seeds only when the read found nothing stored, so a record that an operator has written
    // survives a restart.
    if (info.no_value()) {
      lx::cloud::Json seed = {{"serverState", {{"underMaintenance", false}, {"expectedEndTime", -1}}},
                              {"versionInfo",
                               {{"androidRecommended", "0.0.0"},
                                {"androidRequired", "0.0.0"},
                                {"iosRecommended", "0.0.0"},
                                {"iosRequired", "0.0.0"}}}};
      auto w = opened.value()->WriteTree("ServerInfo", seed);
      if (w.ok()) lx::LogInfo(kTag, "ServerInfo seeded (no maintenance, no version limit)");
      else lx::LogFailed(kTag, "SeedServerInfo", w.message());
    } else if (info.failed()) {
      // Logged only: unlike a failed migration, a failed read or write of this record does not
      // stop the start.
      lx::LogFailed(kTag, "SeedServerInfo", info.message());
    }
  }
  // Placed after the seeding, so a --migrate-only run gives a new database its first record as
  // well.
  if (migrate_only) return 0;
  if (!o.test_clock_file.empty()) lx::LogInfo(kTag, "test clock in use: never run like this for players");

  // Each object is built from ones above it, and C++ destroys locals in reverse order, so the pool
  // outlives the hub, the service and the HTTP server.
  lx::server::pg::Pool pool(o.conninfo, o.db_connections);
  lx::server::Hub hub(pool, o.conninfo);
  lx::server::Service service(o, pool, hub);
  lx::server::HttpServer http(o, service, hub);
  // Binding is separate from Run so that the real port is known before it is put into links, the
  // port file and the log. With port 0 the system picks one, and http.port() tells which.
  if (const lx::cloud::Done bound = http.Bind(); !bound.ok()) {
    lx::LogFailed(kTag, "Listen", bound.message());
    return 1;
  }
  const bool tls = !o.tls_cert.empty();
  if (o.public_url.empty())
    service.set_public_url(std::string(tls ? "https://" : "http://") +
                           (o.listen_host.find(':') != std::string::npos ? "[" + o.listen_host + "]" : o.listen_host) +
                           ":" + std::to_string(http.port()));
  // Started only after a successful bind, so the early return above has no hub or mailer to stop.
  hub.Start();
  lx::server::Mailer mailer(o);
  mailer.Start();
  // The hook holds mailer by reference, so it must not be called once mailer is gone.
  service.set_mail_hook([&mailer] { mailer.Wake(); });
  if (!o.port_file.empty()) {
    // Written under another name and then renamed, because a POSIX rename replaces the target in
    // one step: a program waiting for the file cannot read it half written.
    const std::string tmp = o.port_file + ".tmp";
    // The stream is a temporary that closes at the end of this statement, so the port is flushed
    // before the rename.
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
  // Writing to a connection that the peer has closed raises SIGPIPE, which ends the process by
  // default. When it is ignored, the write fails with EPIPE instead.
  signal(SIGPIPE, SIG_IGN);
  g_server = &http;
  std::thread waiter([&set] {
    int sig = 0;
    sigwait(&set, &sig);
    if (g_server) g_server->Stop();
  });
  // Detached because Run may also return without a signal, and a join would then wait in sigwait
  // for one that never comes.
  waiter.detach();
  // Blocks while the server is serving. The mailer and the hub are stopped only afterwards, so
  // they are still running for requests that are being finished.
  http.Run();
  mailer.Stop();
  hub.Stop();
  lx::LogInfo(kTag, "stopped");
  return 0;
}
