#pragma once
// The server's API, apart from the HTTP plumbing: each request in, one
// response out. Every rule the embedded backend enforces applies here too,
// from the same code where it is logic (access rules, tree forms, password
// and address checks, merge); storage is PostgreSQL.
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

#include "platform/cloud/result.h"
#include "server/hub.h"
#include "server/options.h"
#include "server/pg.h"

namespace lx::server {

struct HttpRequest {
  std::string method;
  std::string path;   // without the query
  std::string query;  // after '?', still encoded
  std::string body;
  std::string content_type;
  std::string authorization;
  std::string peer;   // the client's address
  std::string client_id;  // X-Lumavex-Client: the installation's id (not a secret)
};

struct HttpResponse {
  int status = 200;
  std::string body;
  std::string content_type = "application/json";
};

// The signed-in account of a request; empty uid when no token came with it.
struct Caller {
  std::string uid;
  int64_t session_id = 0;
  int64_t auth_time_ms = 0;
};

// Fixed-window counters per key, kept in this process.
class RateLimiter {
 public:
  // True when the key has had fewer than limit hits in the current window.
  bool Allow(const std::string& key, int limit, int64_t window_ms, int64_t now_ms);

 private:
  struct Window {
    int64_t start = 0;
    int count = 0;
  };
  std::mutex mu_;
  std::unordered_map<std::string, Window> windows_;
};

class Service {
 public:
  Service(const ServerOptions& opts, pg::Pool& pool, Hub& hub);

  HttpResponse Handle(const HttpRequest& req);

  // For the push connection's upgrade: the caller of an Authorization header.
  cloud::Result<Caller> Authenticate(const std::string& authorization);
  // One message of a push connection; replies go through the sink.
  void HandlePush(const std::shared_ptr<PushSink>& sink, const Caller& caller, const std::string& text);
  bool AllowPush(const std::string& peer);

  int64_t NowMs() const;
  const ServerOptions& options() const { return opts_; }
  void set_public_url(std::string url) { public_url_ = std::move(url); }
  // Called once a mail is in the outbox (the relay picks it up).
  void set_mail_hook(std::function<void()> fn) { mail_hook_ = std::move(fn); }

 private:
  struct Ctx;
  HttpResponse Route(Ctx& ctx);
  cloud::Result<Caller> AuthenticateWith(pg::Conn& c, const std::string& authorization, bool fresh);
  // Forgets cached tokens a revocation notice names (all of them for a non-object).
  void OnRevoked(const cloud::Json& notice);

  static constexpr int64_t kAuthCacheMs = 30000;
  struct CachedCaller {
    Caller caller;
    int64_t expires_ms = 0;
    int64_t checked_ms = 0;
  };
  std::mutex auth_mu_;
  std::unordered_map<std::string, CachedCaller> auth_cache_;

  const ServerOptions& opts_;
  pg::Pool& pool_;
  Hub& hub_;
  RateLimiter limiter_;
  std::string public_url_;
  std::function<void()> mail_hook_;
};

// HTTP status for an error code of the cloud interfaces.
int StatusFor(int32_t code);
// Whether the nesting of JSON text stays within max_depth (strings skipped).
bool JsonDepthWithin(const std::string& text, int max_depth);

}  // namespace lx::server
