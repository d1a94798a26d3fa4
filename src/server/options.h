#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

namespace lx::server {

struct ServerOptions {
  std::string conninfo;             // libpq connection string of the database
  std::string listen_host = "127.0.0.1";
  int port = 8787;                  // 0: any free port (see port_file)
  std::string port_file;            // the bound port is written here once listening
  std::string tls_cert, tls_key;    // PEM files; both or neither
  // Plain HTTP on a non-loopback address, for a TLS proxy on a private network.
  bool behind_proxy = false;
  std::string public_url;           // base of the links in mails; default: our own address
  int threads = 8;                  // request threads; each may hold one database connection
  int db_connections = 8;

  size_t max_body_bytes = 1u << 20;
  size_t max_ws_message_bytes = 64u << 10;
  int max_json_depth = 64;
  int max_subscriptions = 64;       // per push connection

  int64_t access_ttl_ms = 60LL * 60 * 1000;
  int64_t refresh_ttl_ms = 30LL * 24 * 3600 * 1000;
  int64_t recent_login_ms = 5 * 60 * 1000;
  int64_t verify_token_ttl_ms = 3LL * 24 * 3600 * 1000;
  int64_t reset_token_ttl_ms = 3600 * 1000;
  int64_t game_code_ttl_ms = 5 * 60 * 1000;
  uint64_t pwhash_opslimit = 2;
  size_t pwhash_memlimit = 64u * 1024u * 1024u;

  // Failed sign-ins per address and client, and per address from anywhere,
  // shared by every server on the database.
  int signin_max_failures = 5;
  int signin_max_failures_all_clients = 50;
  int64_t signin_window_ms = 5 * 60 * 1000;
  int mail_max_per_window = 5;
  int64_t mail_window_ms = 10 * 60 * 1000;
  // Per-process limits, per client address or account, per minute.
  int rate_requests_per_ip = 6000;
  int rate_signins_per_ip = 60;
  int rate_signups_per_ip = 30;
  int rate_writes_per_account = 1200;

  // A relay for the mails in the outbox ("smtp://host:587", "smtps://host"); empty:
  // they stay in the outbox for the operator. The password comes from the environment.
  std::string smtp_url, smtp_user, smtp_password, mail_from = "noreply@localhost";

  // Tests only: a file holding milliseconds added to the server's clock.
  std::string test_clock_file;
};

}  // namespace lx::server
