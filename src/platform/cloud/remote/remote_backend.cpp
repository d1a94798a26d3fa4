/*
 * Provides accounts, a realtime tree, documents, analytics and a game service by turning calls
 * into HTTP requests to one server, with a WebSocket for pushed values. A call queues a job; a
 * client's jobs run one at a time on worker threads that clients may share, and results return
 * through the completion queue. Call adds the access token and renews it when needed. Transactions
 * alternate between the queue, where the user's function runs, and the workers. The session is
 * guarded by mu, subscriptions and the push channel by push_mu, jobs by jobs_mu.
 */
#include "platform/cloud/remote/remote_backend.h"

#include <curl/curl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <fstream>
#include <map>
#include <mutex>
#include <thread>

#include "platform/cloud/local/fault_injector.h"
#include "platform/cloud/common/credentials.h"
#include "platform/cloud/common/tree_codec.h"
#include "platform/cloud/remote/push_channel.h"
#include "platform/log.h"

namespace lx::cloud::remote {

namespace {

constexpr const char* kTag = "RemoteCloud";
// Counts the refused writes of one realtime transaction. The 25th refusal ends it, so the user's
// function runs at most 25 times.
constexpr int kTreeTransactionAttempts = 25;
// Counts commits refused with kAborted. After refusals one to four the transaction starts over;
// the fifth ends it.
constexpr int kDocTransactionAttempts = 5;
// Counts runs of the user's function, and a run fetches at most one new document. Without
// conflicts 63 documents fit: 63 runs that each stop at a new read, and a 64th that commits.
constexpr int kDocTransactionRounds = 64;
constexpr const char* kSessionFile = "remote-session.json";
constexpr const char* kPlayerKeyFile = "platform-player.key";
constexpr const char* kClientIdFile = "client-id";

int64_t SystemMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// Tries the password entry of the effective user, then USER, then a fixed word, so the result is
// never empty.
std::string OsUserName() {
  if (passwd* pw = getpwuid(geteuid()); pw && pw->pw_name && *pw->pw_name) return pw->pw_name;
  if (const char* u = std::getenv("USER"); u && *u) return u;
  return "player";
}

Json UserToJson(const UserInfo& u) {
  return {{"uid", u.uid},
          {"email", u.email},
          {"anonymous", u.is_anonymous},
          {"email_verified", u.email_verified},
          {"providers", u.provider_ids}};
}

// Reads the shape that UserToJson writes and that is expected in the server's answers. Without a
// text uid there is no user; other missing fields get defaults. An empty provider list becomes the
// single kServiceProviderId, so a parsed user has at least one provider.
std::optional<UserInfo> UserFromJson(const Json& j) {
  if (!j.is_object() || !j.contains("uid") || !j["uid"].is_string()) return std::nullopt;
  UserInfo u;
  u.uid = j["uid"].get<std::string>();
  u.email = j.value("email", "");
  u.is_anonymous = j.value("anonymous", false);
  u.email_verified = j.value("email_verified", false);
  if (j.contains("providers") && j["providers"].is_array())
    for (const auto& p : j["providers"])
      if (p.is_string()) u.provider_ids.push_back(p.get<std::string>());
  if (u.provider_ids.empty()) u.provider_ids.push_back(kServiceProviderId);
  return u;
}

// Files that hold a token or key: written whole, readable by this user only.
bool WritePrivateFile(const std::filesystem::path& path, const std::string& text) {
  std::error_code ec;
  std::filesystem::create_directories(path.parent_path(), ec);
  // The temporary file stands beside the target so that the rename stays on one file system and
  // swaps the content in one step. A failed write leaves the old file as it was.
  const auto tmp = path.string() + ".tmp";
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    out << text;
    // Text may still sit in the stream's buffer. Flushing first lets the check below see a write
    // that failed, for example on a full disk.
    out.flush();
    if (!out) return false;
  }
  ::chmod(tmp.c_str(), 0600);
  std::filesystem::rename(tmp, path, ec);
  return !ec;
}

// Gives nullopt when the file cannot be opened, but an empty string for an empty file, so callers
// still have to check the content.
std::optional<std::string> ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Used when the body of an answer names no error code. Status 503 becomes kUnavailable; a status
// below 500 without its own case, such as 302 or 400, becomes kInvalidArgument.
int32_t CodeForStatus(long status) {
  switch (status) {
    case 401: return ErrorCode::kNotSignedIn;
    case 403: return ErrorCode::kPermissionDenied;
    case 404: return ErrorCode::kUserNotFound;
    case 409: return ErrorCode::kAborted;
    case 429: return ErrorCode::kTooManyRequests;
    default: return status >= 500 ? ErrorCode::kUnavailable : ErrorCode::kInvalidArgument;
  }
}

// libcurl calls this for each received chunk and aborts the transfer if the returned count differs
// from the bytes offered, so the full size is returned.
size_t CollectBody(char* data, size_t size, size_t n, void* out) {
  static_cast<std::string*>(out)->append(data, size * n);
  return size * n;
}

struct CurlInit {
  CurlInit() { curl_global_init(CURL_GLOBAL_DEFAULT); }
};

// One easy handle per worker thread keeps its connections alive between calls.
struct ThreadCurl {
  CURL* h = nullptr;
  ThreadCurl() {
    // A function-local static is initialized once even when several threads arrive together, so
    // curl_global_init has run before the first easy handle is made.
    static CurlInit init;
    h = curl_easy_init();
  }
  ~ThreadCurl() {
    if (h) curl_easy_cleanup(h);
  }
};

}  // namespace

// ---- runtime -----------------------------------------------------------------------

struct RemoteRuntime::Impl {
  // Starts one io thread and at least one worker, even if zero are asked for. The guard keeps
  // ioc.run from returning while no push connection has work pending. The threads start in the
  // body, when the mutex, condition variable and queue they use have been constructed.
  explicit Impl(int workers) : guard(boost::asio::make_work_guard(ioc)) {
    io_thread = std::thread([this] { ioc.run(); });
    for (int i = 0; i < std::max(1, workers); ++i) threads.emplace_back([this] { Work(); });
  }
  ~Impl() {
    {
      std::lock_guard lock(mu);
      stop = true;
    }
    cv.notify_all();
    // Workers are joined before the io_context stops, because a job may be waiting in Connect for
    // the io thread to finish a step.
    for (auto& t : threads) t.join();
    guard.reset();
    ioc.stop();
    io_thread.join();
  }
  void Submit(std::function<void()> fn) {
    {
      std::lock_guard lock(mu);
      jobs.push_back(std::move(fn));
    }
    cv.notify_one();
  }
  void Work() {
    for (;;) {
      std::function<void()> fn;
      {
        std::unique_lock lock(mu);
        cv.wait(lock, [&] { return stop || !jobs.empty(); });
        // Waking with an empty queue can only mean stop. With jobs left, the worker goes on, so
        // jobs queued before the stop still run.
        if (jobs.empty()) return;
        fn = std::move(jobs.front());
        jobs.pop_front();
      }
      // Runs without the lock, so a job may call Submit and the other workers can go on taking
      // jobs.
      fn();
    }
  }

  boost::asio::io_context ioc;
  boost::asio::executor_work_guard<boost::asio::io_context::executor_type> guard;
  std::thread io_thread;
  std::vector<std::thread> threads;
  std::mutex mu;
  std::condition_variable cv;
  std::deque<std::function<void()>> jobs;
  bool stop = false;
};

RemoteRuntime::RemoteRuntime(int http_workers) : impl_(std::make_unique<Impl>(http_workers)) {}
RemoteRuntime::~RemoteRuntime() = default;

namespace {
// Made at first use with two HTTP workers and shared by the backends that are opened without a
// runtime of their own. As a static it lives until the process ends.
RemoteRuntime& SharedRuntime() {
  static RemoteRuntime rt(2);
  return rt;
}
}  // namespace

// ---- backend -------------------------------------------------------------------------

struct RemoteBackend::Impl : std::enable_shared_from_this<RemoteBackend::Impl> {
  // status and body mean something only when sent is true. A call refused before sending sets
  // bad_request, and one that failed on the way sets transport_error; ErrorOf turns each case into
  // an error.
  struct Answer {
    bool bad_request = false;  // the call could not be written (not UTF-8)
    bool sent = false;         // false: no answer came (connection failed or dropped)
    std::string transport_error;
    long status = 0;
    Json body;
  };
  struct Sub {
    std::string path;
    std::function<void(Result<Json>)> cb;
    // Cleared when the subscription ends and checked when a queued value comes up, so a value
    // posted before Unsubscribe is no longer passed on.
    bool active = true;
    // Kept apart from last, which starts as no value: that can also be a real first answer, and it
    // has to reach the callback.
    bool delivered = false;
    Result<Json> last = Result<Json>::NoValue();
  };

  RemoteBackendOptions opts;
  ServerAddress addr;
  RemoteRuntime::Impl& rt;
  // Not owned. Jobs that outlast the backend's destructor still post to it, so it has to live
  // until they end.
  CompletionQueue* queue;

  // Serial job queue of this client on the shared workers.
  std::mutex jobs_mu;
  std::condition_variable idle_cv;
  std::deque<std::function<void()>> jobs;
  // True while a Drain is submitted or running. It keeps a second one from starting, which would
  // let two jobs of this client overlap.
  bool draining = false;
  // Jobs waiting plus the one running; WaitIdle waits for zero.
  int in_flight = 0;

  // Session (guarded by mu).
  mutable std::mutex mu;
  std::optional<UserInfo> user;
  std::string access_token, refresh_token;
  // Measured on the clock of NowMs. Renewal begins 30 seconds before this time.
  int64_t access_expires_ms = 0;
  // This map holds the lasting shared pointers, while queued notices hold weak ones. Erasing an
  // entry therefore also silences the notices still waiting for it.
  std::map<ListenerId, std::shared_ptr<std::function<void(const std::optional<UserInfo>&)>>> listeners;
  ListenerId next_listener = 1;

  // Subscriptions and the push connection (guarded by push_mu).
  std::mutex push_mu;
  std::condition_variable sync_cv;
  std::map<SubscriptionId, std::shared_ptr<Sub>> subs;
  SubscriptionId next_sub = 1;
  // Names the current connection. OnChannelClosed ignores any other channel, so emptying this
  // field before closing marks the close as intended.
  std::shared_ptr<PushChannel> channel;
  bool connecting = false;
  // sync_next is the number the next SyncPushes call sends; sync_seen is the highest number that
  // has come back.
  int64_t sync_seen = 0, sync_next = 1;
  // Doubles with each retry up to 5000 and returns to 100 after a successful connect: 100, 200,
  // 400, 800, 1600, 3200, 5000.
  int reconnect_delay_ms = 100;

  // Platform player.
  bool game_active = false;
  std::optional<GamePlayer> player;
  std::string player_key;
  std::string analytics_user;
  std::string client_id;  // this installation, so that sign-in locks are per device
  bool closed = false;

  Impl(RemoteBackendOptions o, ServerAddress a, RemoteRuntime::Impl& r)
      : opts(std::move(o)), addr(std::move(a)), rt(r), queue(opts.queue) {}

  int64_t NowMs() const { return opts.clock_ms ? opts.clock_ms() : SystemMs(); }
  // Puts back the brackets that ParseServerAddress took off an IPv6 host, which is recognised by
  // its colon. With base_path /api, the path /v1/time becomes /api/v1/time. Called with an empty
  // path, it gives the text that names the server in the saved session.
  std::string Url(const std::string& path) const {
    return std::string(addr.tls ? "https://" : "http://") +
           (addr.host.find(':') != std::string::npos ? "[" + addr.host + "]" : addr.host) + ":" + addr.port +
           addr.base_path + path;
  }

  // ---- jobs -----------------------------------------------------------------

  void Enqueue(std::function<void()> job) {
    std::lock_guard lock(jobs_mu);
    jobs.push_back(std::move(job));
    ++in_flight;
    if (draining) return;
    draining = true;
    rt.Submit([self = shared_from_this()] { self->Drain(); });
  }

  void Drain() {
    for (;;) {
      std::function<void()> job;
      {
        std::lock_guard lock(jobs_mu);
        // The flag is cleared under the same lock that found the queue empty. A job added
        // afterwards sees false and submits a new Drain, so none is left lying.
        if (jobs.empty()) {
          draining = false;
          return;
        }
        job = std::move(jobs.front());
        jobs.pop_front();
      }
      // A job that throws is logged and the queue goes on. Without the catch the exception would
      // leave the worker thread and end the process.
      try {
        job();
      } catch (const std::exception& e) {
        LogFailed(kTag, "Job", e.what());
      }
      {
        // Counted down only after the job has run, so WaitIdle does not report idle in the middle
        // of a request.
        std::lock_guard lock(jobs_mu);
        --in_flight;
      }
      idle_cv.notify_all();
    }
  }

  // The test hook: nullopt when the call must not go out (a refusal was
  // posted, or it never answers); otherwise the continuation to use, which
  // for "applied, then failed" faults reports the failure after the call.
  local::FaultInjector faults;
  template <class T>
  std::optional<std::function<void(Result<T>)>> Faulted(const char* op, const std::string& path,
                                                        std::function<void(Result<T>)> done) {
    // The fault is looked up by the path split and joined again, so spellings that split into the
    // same keys find the same fault. A path that does not split is looked up as given.
    std::string norm = path;
    if (auto keys = SplitPath(path)) norm = JoinPath(*keys);
    auto fault = faults.Take(op, norm);
    if (!fault) return done;
    const Error e{fault->code, fault->message};
    if (!local::FaultApplies(fault->kind)) {
      if (local::FaultAnswers(fault->kind)) Post<T>(std::move(done), Result<T>::Fail(e));
      return std::nullopt;
    }
    // The call goes out, but its real result is thrown away. The caller gets the fault's error
    // instead, or nothing at all when the fault is of a kind that does not answer.
    const bool answers = local::FaultAnswers(fault->kind);
    return std::function<void(Result<T>)>([done = std::move(done), e, answers](Result<T>) {
      if (answers && done) done(Result<T>::Fail(e));
    });
  }

  template <class T>
  void Post(std::function<void(Result<T>)> done, Result<T> r) {
    // An empty callback means that nobody wants the result. Any other runs from the completion
    // queue and not on the worker that made the result.
    if (!done) return;
    queue->Post([done = std::move(done), r = std::move(r)]() mutable { done(std::move(r)); });
  }

  // ---- HTTP -----------------------------------------------------------------

  Answer Http(const char* method, const std::string& path, const Json* body, const std::string& token) {
    thread_local ThreadCurl tc;
    Answer a;
    CURL* h = tc.h;
    if (!h) {
      a.transport_error = "libcurl could not start";
      return a;
    }
    // Clears the options of this thread's previous call, some of which pointed to locals that are
    // gone. The handle keeps its open connections.
    curl_easy_reset(h);
    std::string out, text;
    try {
      if (body) text = body->dump();
    } catch (const Json::exception&) {
      a.bad_request = true;  // text that is not UTF-8 never leaves the device
      return a;
    }
    const std::string url = Url(path);
    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    // Keeps libcurl from using signals for its timeouts, which does not work with several threads
    // making requests.
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(opts.request_timeout_ms));
    // Connecting may take at most five seconds of the whole limit: a request timeout of 30000
    // gives 5000 here, one of 2000 stays 2000.
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(std::min<int64_t>(opts.request_timeout_ms, 5000)));
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, CollectBody);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &out);
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    // A redirect is not followed. Its 3xx status comes back like any other answer and ends in
    // ErrorOf.
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
    if (!opts.ca_file.empty()) curl_easy_setopt(h, CURLOPT_CAINFO, opts.ca_file.c_str());
    curl_slist* headers = nullptr;
    headers = curl_slist_append(headers, "Content-Type: application/json");
    headers = curl_slist_append(headers, "Accept: application/json");
    const std::string client = "X-Lumavex-Client: " + client_id;
    headers = curl_slist_append(headers, client.c_str());
    std::string auth;
    if (!token.empty()) {
      auth = "Authorization: Bearer " + token;
      headers = curl_slist_append(headers, auth.c_str());
    }
    // The list has copied the header texts, but libcurl uses the list itself during the request,
    // so it is freed only after curl_easy_perform.
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers);
    if (std::string(method) == "POST") {
      curl_easy_setopt(h, CURLOPT_POST, 1L);
      // libcurl keeps only this pointer, so text has to live until the request has ended. A POST
      // without a body, as in SignOut, sends zero bytes.
      curl_easy_setopt(h, CURLOPT_POSTFIELDS, text.c_str());
      curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE, static_cast<long>(text.size()));
    } else {
      curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
    }
    CURLcode rc = curl_easy_perform(h);
    curl_slist_free_all(headers);
    if (rc != CURLE_OK) {
      a.transport_error = curl_easy_strerror(rc);
      return a;
    }
    a.sent = true;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &a.status);
    // The false asks for a discarded value instead of an exception. A body that is not JSON, such
    // as a proxy's error page, then fails the is_object test in ErrorOf and is reported by its
    // status.
    a.body = Json::parse(out, nullptr, false);
    return a;
  }

  // Takes the first reason that applies: a body that could not be written, no answer, the server's
  // own error object, then the bare status. A code in the error object wins over the status, which
  // only fills in for a missing one.
  static Error ErrorOf(const Answer& a) {
    if (a.bad_request) return {ErrorCode::kInvalidArgument, "keys and texts must be valid UTF-8"};
    if (!a.sent) return {ErrorCode::kUnavailable, "the server could not be reached: " + a.transport_error};
    if (a.body.is_object() && a.body.contains("error") && a.body["error"].is_object()) {
      const Json& e = a.body["error"];
      return {e.value("code", CodeForStatus(a.status)), e.value("message", std::string("error"))};
    }
    return {CodeForStatus(a.status), "unexpected answer from the server (HTTP " + std::to_string(a.status) + ")"};
  }

  std::string Token() {
    std::lock_guard lock(mu);
    return access_token;
  }

  // Exchanges the refresh token. False when the server ended the session
  // (then the session is dropped); a failure to reach it keeps the session.
  Result<Unit> Refresh() {
    std::string refresh;
    {
      std::lock_guard lock(mu);
      refresh = refresh_token;
    }
    if (refresh.empty()) return Done::Fail(ErrorCode::kNotSignedIn, "no signed-in account");
    Json body = {{"refresh_token", refresh}};
    // Sent without an access token, since the refresh token in the body stands for the session.
    // Requests run in this client's serial jobs, so two renewals do not overlap.
    Answer a = Http("POST", "/v1/auth/refresh", &body, "");
    if (a.sent && a.status == 200) {
      Adopt(a.body);
      return DoneOk();
    }
    Error e = ErrorOf(a);
    if (a.sent && e.code == ErrorCode::kNotSignedIn) DropSession();
    return Done::Fail(e);
  }

  // A call with the session's token: an expired access token is renewed
  // first; a session the server ended is dropped and the call goes on as
  // nobody, as the access rules then decide.
  Result<Json> Call(const char* method, const std::string& path, const Json* body, bool with_token = true) {
    bool use_token = with_token;
    // When the server refuses a token, Refresh runs and the second attempt uses the new one. If
    // Refresh finds that the session has ended, the second attempt goes out with none. Three
    // attempts bound the loop should the server go on refusing fresh tokens.
    for (int attempt = 0; attempt < 3; ++attempt) {
      std::string token;
      if (use_token) {
        bool stale;
        {
          std::lock_guard lock(mu);
          // Renews 30 seconds early so that a token does not run out on the way. With an expiry at
          // 100000, a clock at 69999 still uses the token and one at 70000 renews it. A resumed
          // session has no access token yet, so its first call renews.
          stale = !refresh_token.empty() && (access_token.empty() || NowMs() + 30000 >= access_expires_ms);
          token = access_token;
        }
        if (stale) {
          auto r = Refresh();
          // Any other failure of the renewal ends the call. After kNotSignedIn the session has
          // been dropped and Token gives an empty string, so the call goes out without one.
          if (r.failed() && r.code() != ErrorCode::kNotSignedIn) return r.Forward<Json>();
          token = Token();
        }
      }
      Answer a = Http(method, path, body, token);
      if (a.sent && a.status == 200) return Result<Json>::Ok(std::move(a.body));
      Error e = ErrorOf(a);
      // The refusal is put down to the token only if one was sent. A call made as nobody returns
      // the error as it came.
      if (a.sent && e.code == ErrorCode::kNotSignedIn && !token.empty()) {
        auto r = Refresh();
        if (r.ok()) continue;
        if (r.code() != ErrorCode::kNotSignedIn) return r.Forward<Json>();
        use_token = false;  // signed out by the server
        continue;
      }
      return Result<Json>::Fail(e);
    }
    return Result<Json>::Fail(ErrorCode::kNotSignedIn, "no signed-in account");
  }

  // ---- session --------------------------------------------------------------

  void SaveSession() {
    if (opts.state_dir.empty()) return;
    std::optional<UserInfo> u;
    std::string refresh;
    {
      std::lock_guard lock(mu);
      u = user;
      refresh = refresh_token;
    }
    const auto path = opts.state_dir / kSessionFile;
    if (!u || refresh.empty()) {
      std::error_code ec;
      std::filesystem::remove(path, ec);
      return;
    }
    Json j = {{"server", Url("")}, {"user", UserToJson(*u)}, {"refresh_token", refresh}};
    if (!WritePrivateFile(path, j.dump())) LogFailed(kTag, "SaveSession", "cannot write " + path.string());
  }

  // Keeps one id per state directory and replaces a stored text that is not 32 characters long.
  // Without a state directory each backend gets a new id. Open calls this before any job exists,
  // so Http reads client_id without a lock.
  void LoadClientId() {
    if (!opts.state_dir.empty()) {
      const auto path = opts.state_dir / kClientIdFile;
      if (auto t = ReadFile(path); t && t->size() == 32) {
        client_id = *t;
        return;
      }
      client_id = RandomHex(16);
      WritePrivateFile(path, client_id);
      return;
    }
    client_id = RandomHex(16);
  }

  void LoadSession() {
    if (opts.state_dir.empty()) return;
    auto text = ReadFile(opts.state_dir / kSessionFile);
    if (!text) return;
    Json j = Json::parse(*text, nullptr, false);
    // A session of another server is not ours to resume.
    if (!j.is_object() || j.value("server", "") != Url("")) return;
    auto u = UserFromJson(j.value("user", Json()));
    if (!u) return;
    std::lock_guard lock(mu);
    user = u;
    // The resumed user is stored without a notice. No listener can exist yet, and AddStateListener
    // tells each new one the current user.
    refresh_token = j.value("refresh_token", "");
  }

  // The caller must hold mu. Each notice carries the user as of now, so a later change does not
  // alter one already queued. The pointer taken from the weak one keeps the function alive while
  // it runs, even if it removes its own listener.
  void NotifyLocked() {
    for (auto& [id, fn] : listeners) {
      std::weak_ptr<std::function<void(const std::optional<UserInfo>&)>> w = fn;
      queue->Post([w, copy = user] {
        if (auto f = w.lock()) (*f)(copy);
      });
    }
  }

  void SetUser(std::optional<UserInfo> u) {
    std::lock_guard lock(mu);
    // Only another uid, or a change from or to nobody, counts. A new email address or verified
    // flag is stored without a notice.
    const bool changed = (u.has_value() != user.has_value()) || (u && user && u->uid != user->uid);
    user = std::move(u);
    if (changed) NotifyLocked();
  }

  // Takes the user and tokens of a sign-in or refresh answer.
  std::optional<UserInfo> Adopt(const Json& body) {
    auto u = UserFromJson(body.value("user", Json()));
    if (!u) return std::nullopt;
    if (body.contains("session")) {
      const Json& s = body["session"];
      std::lock_guard lock(mu);
      access_token = s.value("access_token", "");
      refresh_token = s.value("refresh_token", "");
      // The server gives a duration, which is added to this device's clock, so the two clocks need
      // not agree. At 500000 with expires_in_ms of 3600000 the token runs until 4100000.
      access_expires_ms = NowMs() + s.value("expires_in_ms", int64_t{0});
    }
    // SetUser and SaveSession lock mu themselves, and the mutex is not recursive, so the block
    // above has to release it first.
    SetUser(u);
    SaveSession();
    return u;
  }

  // Ends the session on this device without telling the server. SetUser informs the listeners,
  // SaveSession removes the file because nothing is left to save, and the push connection closes
  // because it was opened for the old account.
  void DropSession() {
    bool had_channel;
    {
      std::lock_guard lock(mu);
      access_token.clear();
      refresh_token.clear();
      access_expires_ms = 0;
    }
    SetUser(std::nullopt);
    SaveSession();
    {
      std::lock_guard lock(push_mu);
      had_channel = channel != nullptr;
    }
    if (had_channel) ClosePushChannel();
  }

  // An answer with a session replaces user and tokens through Adopt. One without a session updates
  // the stored user only if the same account is still signed in, so a late answer does not undo a
  // sign-out or a change of account.
  Result<UserInfo> UserAnswer(Result<Json> r) {
    if (!r.ok()) return r.Forward<UserInfo>();
    auto u = r.value().contains("session") ? Adopt(r.value()) : UserFromJson(r.value().value("user", Json()));
    if (!u) return Result<UserInfo>::Fail(ErrorCode::kUnknown, "unexpected answer from the server");
    if (!r.value().contains("session")) {
      std::lock_guard lock(mu);
      if (user && user->uid == u->uid) user = u;
    }
    SaveSession();
    return Result<UserInfo>::Ok(*u);
  }

  bool SignedIn() const {
    std::lock_guard lock(mu);
    return user.has_value() && !refresh_token.empty();
  }

  // ---- push connection -------------------------------------------------------

  void OnPush(const std::string& text) {
    // Runs on the io thread. Text that is not a JSON object is ignored. A message with a sync
    // number wakes SyncPushes; others are matched to a subscription by id, and an id no longer
    // known, as just after an unsubscribe, is dropped.
    Json m = Json::parse(text, nullptr, false);
    if (!m.is_object()) return;
    if (m.contains("sync")) {
      std::lock_guard lock(push_mu);
      sync_seen = std::max(sync_seen, m["sync"].get<int64_t>());
      sync_cv.notify_all();
      return;
    }
    if (!m.contains("id")) return;
    std::shared_ptr<Sub> sub;
    {
      std::lock_guard lock(push_mu);
      auto it = subs.find(m["id"].get<SubscriptionId>());
      if (it == subs.end()) return;
      sub = it->second;
      // An error ends the subscription. Removing it here also keeps a reconnect from asking for it
      // again.
      if (m.contains("error")) subs.erase(it);
    }
    Result<Json> r = m.contains("error")
                         ? Result<Json>::Fail(m["error"].value("code", ErrorCode::kUnknown), m["error"].value("message", ""))
                         : m.contains("value") ? Result<Json>::Ok(m["value"]) : Result<Json>::NoValue();
    // The comparison happens in the queued function, so last is what the callback itself saw last.
    // A first 5 goes on, another 5 after a reconnect stops here, and a 6 goes on.
    queue->Post([sub, r = std::move(r)]() mutable {
      if (!sub->active) return;
      if (r.failed()) {
        sub->active = false;
        sub->cb(std::move(r));
        return;
      }
      // After a reconnect the server sends every value again; only changes go on.
      const bool same = sub->delivered && sub->last.kind() == r.kind() && (!r.ok() || sub->last.value() == r.value());
      if (same) return;
      sub->delivered = true;
      sub->last = r;
      sub->cb(std::move(r));
    });
  }

  void OnChannelClosed(const std::shared_ptr<PushChannel>& ch) {
    bool reconnect = false;
    {
      std::lock_guard lock(push_mu);
      // A channel closed on purpose has already been taken out of the field, so its notice ends
      // here and starts no reconnect.
      if (channel != ch) return;
      channel.reset();
      // SyncPushes may be waiting for an answer that this connection will no longer bring. It also
      // watches for a change of channel.
      sync_cv.notify_all();
      reconnect = !subs.empty() && !closed;
    }
    if (!reconnect) return;
    // Back off, then open again and ask for every subscription anew.
    auto self = shared_from_this();
    // The delay passes on a thread of its own, so it holds up neither a worker nor the io thread.
    // The thread keeps Impl alive, and if the backend is closed meanwhile, EnsureChannel returns
    // without connecting.
    std::thread([self] {
      int delay;
      {
        std::lock_guard lock(self->push_mu);
        delay = self->reconnect_delay_ms;
        self->reconnect_delay_ms = std::min(self->reconnect_delay_ms * 2, 5000);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(delay));
      self->Enqueue([self] { self->EnsureChannel(); });
    }).detach();
  }

  // On a worker: opens the push connection when subscriptions need one.
  void EnsureChannel() {
    std::vector<std::pair<SubscriptionId, std::string>> want;
    {
      std::lock_guard lock(push_mu);
      // Each Subscribe made before the connection is open queues one of these jobs. Once one has
      // succeeded, the rest find the channel set and return.
      if (channel || closed || subs.empty()) return;
      for (auto& [id, s] : subs) want.emplace_back(id, s->path);
    }
    std::string token;
    if (SignedIn()) {
      bool stale;
      {
        std::lock_guard lock(mu);
        // Connect does not retry with a renewed token as Call does, so renewal comes first, with
        // the same margin of 30 seconds. If it shows that the session has ended, the token is
        // empty and the connection is opened as nobody.
        stale = access_token.empty() || NowMs() + 30000 >= access_expires_ms;
      }
      if (stale) Refresh();
      token = Token();
    }
    // Impl holds the channel and the channel holds these callbacks. A shared pointer to Impl in
    // them would close a cycle, and neither would be freed.
    std::weak_ptr<Impl> weak = shared_from_this();
    // The close callback has to name its channel but is built before that channel exists. It looks
    // it up in this holder, which is filled before Connect can cause a notice.
    auto holder = std::make_shared<std::weak_ptr<PushChannel>>();
    auto ch = PushChannel::Make(
        rt.ioc, addr, opts.ca_file,
        [weak](std::string text) {
          if (auto s = weak.lock()) s->OnPush(text);
        },
        [weak, holder] {
          auto s = weak.lock();
          auto c = holder->lock();
          if (s && c) s->OnChannelClosed(c);
        });
    *holder = ch;
    std::string err;
    if (!ch->Connect(token, std::min<int64_t>(opts.request_timeout_ms, 10000), &err)) {
      LogFailed(kTag, "PushConnection", err);
      {
        std::lock_guard lock(push_mu);
        // Makes the failed channel the current one so that OnChannelClosed accepts it and takes
        // the usual delay and retry. A notice from the channel itself is ignored if it came
        // earlier; of those that come later, the first clears the field, so only one retry starts.
        channel = ch;
      }
      OnChannelClosed(ch);
      return;
    }
    {
      // Sets the channel and reads subs again under one lock. A Subscribe that came before is in
      // the list and is sent from here, while a later one finds the channel and sends its own
      // request, so none is missed or sent twice.
      std::lock_guard lock(push_mu);
      channel = ch;
      reconnect_delay_ms = 100;
      // Subscriptions made while connecting are sent by Subscribe itself.
      want.clear();
      for (auto& [id, s] : subs) want.emplace_back(id, s->path);
    }
    for (auto& [id, path] : want) ch->Send(Json{{"op", "sub"}, {"id", id}, {"path", path}}.dump());
  }

  // Closes on purpose: with the field emptied first, the close notice matches nothing and no
  // reconnect starts. Subscriptions that remain are asked for again when EnsureChannel next opens
  // a connection.
  void ClosePushChannel() {
    std::shared_ptr<PushChannel> ch;
    {
      std::lock_guard lock(push_mu);
      ch = std::move(channel);
      channel.reset();
    }
    if (ch) ch->Close();
  }

  // ---- services --------------------------------------------------------------

  struct Realtime;
  struct Documents;
  struct Auth;
  struct Analytics;
  struct Games;
  // The services refer back to this Impl by plain reference, which holds because Impl owns them.
  std::unique_ptr<Realtime> realtime;
  std::unique_ptr<Documents> documents;
  std::unique_ptr<Auth> auth;
  std::unique_ptr<Analytics> analytics;
  std::unique_ptr<Games> games;
};

// ---- realtime ---------------------------------------------------------------------

namespace {
// Counts the keys above a value for the depth check, so a/b/c gives 3. For a path that SplitPath
// refuses, the number of slashes plus one stands in.
size_t PathDepth(const std::string& path) {
  if (auto keys = SplitPath(path)) return keys->size();
  return static_cast<size_t>(std::count(path.begin(), path.end(), '/')) + 1;
}
// The bounds every backend keeps, checked before a value is copied into a call:
// a copy of a value nested too deep would itself overflow the stack.
std::optional<Error> Unbounded(const Json& v, size_t path_keys) {
  const Done checked = CheckValue(v, path_keys);
  if (checked.ok()) return std::nullopt;
  return checked.error();
}
}  // namespace

struct RemoteBackend::Impl::Realtime final : RealtimeDatabase {
  Impl& b;
  explicit Realtime(Impl& i) : b(i) {}

  // Compares without leading and trailing slashes, so each spelling of the offset path is answered
  // from the clock and not from the tree.
  static bool IsOffsetPath(const std::string& path) {
    std::string p = path;
    while (!p.empty() && p.front() == '/') p.erase(p.begin());
    while (!p.empty() && p.back() == '/') p.pop_back();
    return p == kServerTimeOffsetPath;
  }

  Result<Json> Read(const std::string& path) {
    if (IsOffsetPath(path)) {
      const int64_t t0 = b.NowMs();
      auto r = b.Call("GET", "/v1/time", nullptr, false);
      if (!r.ok()) return r;
      const int64_t t1 = b.NowMs();
      // The server's time is taken to belong to the middle of the request. Sent at 1000 and
      // answered at 1200 with a now of 1600, the offset is 1600 - 1100 = 500: the server's clock
      // is ahead.
      return Result<Json>::Ok(Json(r.value().value("now", int64_t{0}) - (t0 + t1) / 2));
    }
    Json body = {{"path", path}};
    auto r = b.Call("POST", "/v1/rt/get", &body);
    if (!r.ok()) return r;
    // An answer without a value means that nothing is stored at the path. That is a result of its
    // own, neither ok nor failed, and RunTransaction depends on the difference.
    if (r.value().contains("value")) return Result<Json>::Ok(r.value()["value"]);
    return Result<Json>::NoValue();
  }

  Done Write(const char* endpoint, Json body) {
    auto r = b.Call("POST", endpoint, &body);
    return r.ok() ? DoneOk() : r.Forward<Unit>();
  }

  // Shows the course most calls here follow: Faulted may answer or swallow the call, otherwise a
  // job makes the request and Post returns the result. The fault name is the same as for Get, so a
  // fault set for rt.get can hit either.
  void GetRaw(const std::string& path, std::function<void(Result<std::string>)> done) override {
    auto f = b.Faulted<std::string>("rt.get", path, std::move(done));
    if (!f) return;
    done = std::move(*f);
    auto self = b.shared_from_this();
    b.Enqueue([self, path, done = std::move(done)]() mutable {
      auto r = self->realtime->Read(path);
      self->Post<std::string>(std::move(done), r.ok() ? Result<std::string>::Ok(r.value().dump()) : r.Forward<std::string>());
    });
  }
  void Get(const std::string& path, std::function<void(Result<Json>)> done) override {
    auto f = b.Faulted<Json>("rt.get", path, std::move(done));
    if (!f) return;
    done = std::move(*f);
    auto self = b.shared_from_this();
    b.Enqueue([self, path, done = std::move(done)]() mutable { self->Post<Json>(std::move(done), self->realtime->Read(path)); });
  }
  void SetRaw(const std::string& path, const std::string& json_text, std::function<void(Done)> done) override {
    // Checked as text first, so input that CheckText refuses is never built into a tree. Set then
    // checks the parsed value once more.
    if (Done checked = CheckText(json_text, PathDepth(path)); !checked.ok()) {
      b.Post<Unit>(std::move(done), checked);
      return;
    }
    Json v = Json::parse(json_text, nullptr, false);
    if (v.is_discarded()) {
      b.Post<Unit>(std::move(done), Done::Fail(ErrorCode::kInvalidArgument, "not JSON text"));
      return;
    }
    Set(path, v, std::move(done));
  }
  void Set(const std::string& path, const Json& value, std::function<void(Done)> done) override {
    if (auto e = Unbounded(value, PathDepth(path))) {
      b.Post<Unit>(std::move(done), Done::Fail(*e));
      return;
    }
    // Writing null is a removal and takes that fault name. Remove is itself a Set with null.
    auto f = b.Faulted<Unit>(value.is_null() ? "rt.remove" : "rt.set", path, std::move(done));
    if (!f) return;
    done = std::move(*f);
    auto self = b.shared_from_this();
    // The body copies path and value now, because the caller's references may be gone by the time
    // the job runs.
    b.Enqueue([self, body = Json{{"path", path}, {"value", value}}, done = std::move(done)]() mutable {
      self->Post<Unit>(std::move(done), self->realtime->Write("/v1/rt/set", std::move(body)));
    });
  }
  void Remove(const std::string& path, std::function<void(Done)> done) override { Set(path, Json(), std::move(done)); }
  void Update(const std::string& base, const std::map<std::string, Json>& children,
              std::function<void(Done)> done) override {
    // A key may itself be a path, so the depths add up: base x/y with key a/b puts the value at
    // depth 4. All children are checked before the call is queued, and one refused child stops the
    // whole update.
    for (const auto& [k, v] : children)
      if (auto e = Unbounded(v, PathDepth(base) + PathDepth(k))) {
        b.Post<Unit>(std::move(done), Done::Fail(*e));
        return;
      }
    auto f = b.Faulted<Unit>("rt.update", base, std::move(done));
    if (!f) return;
    done = std::move(*f);
    Json c = Json::object();
    for (const auto& [k, v] : children) c[k] = v;
    auto self = b.shared_from_this();
    b.Enqueue([self, body = Json{{"base", base}, {"children", c}}, done = std::move(done)]() mutable {
      self->Post<Unit>(std::move(done), self->realtime->Write("/v1/rt/update", std::move(body)));
    });
  }

  // The function runs on the main thread against the value last seen; the
  // server writes its answer only if the value is still that one.
  struct TxState {
    std::string path;
    std::function<TransactionDecision(const std::optional<Json>&)> fn;
    std::function<void(Result<TransactionOutcome>)> done;
    int attempts = 0;
  };

  // Reads the value on a worker, then goes back and forth through Decide until the write is
  // accepted, the function aborts or the attempts run out. The steps share st without a lock
  // because each starts the next as its last act. Other jobs of this client may run in between.
  void RunTransaction(const std::string& path, std::function<TransactionDecision(const std::optional<Json>&)> fn,
                      std::function<void(Result<TransactionOutcome>)> done) override {
    auto f = b.Faulted<TransactionOutcome>("rt.transaction", path, std::move(done));
    if (!f) return;
    auto st = std::make_shared<TxState>(TxState{path, std::move(fn), std::move(*f), 0});
    auto self = b.shared_from_this();
    b.Enqueue([self, st] {
      auto r = self->realtime->Read(st->path);
      // Only a failed read ends the transaction here. When nothing is stored the function still
      // runs and is given nullopt.
      if (r.failed()) return self->Post<TransactionOutcome>(std::move(st->done), r.Forward<TransactionOutcome>());
      std::optional<Json> shown;
      if (r.ok()) shown = r.value();
      self->realtime->Decide(st, shown);
    });
  }

  // One round. The function runs from the completion queue, then a job sends its result together
  // with the value it was shown. If the server does not commit, its answer brings the current
  // value, and the next round starts from that without another read.
  void Decide(const std::shared_ptr<TxState>& st, std::optional<Json> shown) {
    auto self = b.shared_from_this();
    b.queue->Post([self, st, shown = std::move(shown)] {
      TransactionDecision d = st->fn(shown);
      // Already running from the queue, so done is called directly and not posted.
      if (d.abort) {
        st->done(Result<TransactionOutcome>::Ok({false, shown}));
        return;
      }
      // Null stands for no value in both fields: in expect it means that nothing was there, in
      // value that the path is to be emptied.
      Json body = {{"path", st->path}, {"expect", shown ? *shown : Json()}, {"value", d.value ? *d.value : Json()}};
      self->Enqueue([self, st, body = std::move(body)] {
        auto r = self->Call("POST", "/v1/rt/transaction", &body);
        if (!r.ok()) return self->Post<TransactionOutcome>(std::move(st->done), r.Forward<TransactionOutcome>());
        const Json& a = r.value();
        if (a.value("committed", false)) {
          std::optional<Json> v;
          if (a.contains("value") && !a["value"].is_null()) v = a["value"];
          return self->Post<TransactionOutcome>(std::move(st->done), Result<TransactionOutcome>::Ok({true, v}));
        }
        if (++st->attempts >= kTreeTransactionAttempts)
          return self->Post<TransactionOutcome>(std::move(st->done),
                                                Result<TransactionOutcome>::Fail(ErrorCode::kAborted,
                                                                                 "transaction gave up: the value kept changing"));
        std::optional<Json> cur;
        if (a.contains("current") && !a["current"].is_null()) cur = a["current"];
        self->realtime->Decide(st, cur);
      });
    });
  }

  SubscriptionId Subscribe(const std::string& path, std::function<void(Result<Json>)> on_value) override {
    auto sub = std::make_shared<Sub>();
    sub->path = path;
    sub->cb = std::move(on_value);
    SubscriptionId id;
    std::shared_ptr<PushChannel> ch;
    {
      std::lock_guard lock(b.push_mu);
      id = b.next_sub++;
      b.subs[id] = sub;
      ch = b.channel;
    }
    // Send only posts the text and does not wait. Without a channel, the queued job opens one and
    // then asks for every stored subscription, this one included.
    if (ch) {
      ch->Send(Json{{"op", "sub"}, {"id", id}, {"path", path}}.dump());
    } else {
      auto self = b.shared_from_this();
      b.Enqueue([self] { self->EnsureChannel(); });
    }
    return id;
  }

  void Unsubscribe(SubscriptionId id) override {
    std::shared_ptr<PushChannel> ch;
    bool last = false;
    {
      std::lock_guard lock(b.push_mu);
      auto it = b.subs.find(id);
      // Unknown ids are ignored, among them those of subscriptions that an error has already
      // ended.
      if (it == b.subs.end()) return;
      it->second->active = false;
      b.subs.erase(it);
      ch = b.channel;
      last = b.subs.empty();
    }
    if (ch) ch->Send(Json{{"op", "unsub"}, {"id", id}}.dump());
    // The connection exists only for subscriptions, so it closes with the last one. The next
    // Subscribe opens a new one.
    if (last) b.ClosePushChannel();
  }
};

// ---- documents ---------------------------------------------------------------------

namespace {

// A document that does not exist is kept as no value with version 0, so a commit can list it among
// its reads like any other.
struct CachedDoc {
  Result<Json> value = Result<Json>::NoValue();
  int64_t version = 0;
};

// Reads come from what the transaction fetched; a read of anything else ends
// the run so that it can be fetched without holding up the main thread.
struct RemoteDocTx final : DocumentTransaction {
  // Belongs to the TxState and lasts over all runs, while the reads, writes and error below start
  // empty in each run.
  std::map<std::string, CachedDoc>& cache;
  std::map<std::string, int64_t> reads;
  std::vector<WriteOp> writes;
  std::optional<Error> error;
  std::string missing;
  explicit RemoteDocTx(std::map<std::string, CachedDoc>& c) : cache(c) {}

  // Throws DocumentReadPending for a document not fetched yet; Round catches it, has the document
  // fetched and runs the function again. The function must therefore let the exception pass and
  // bear being run several times. It reads the fetched state, not its own earlier writes of the
  // same run.
  Result<Json> Get(const std::string& path) override {
    auto it = cache.find(path);
    if (it == cache.end()) {
      missing = path;
      throw DocumentReadPending{};
    }
    // A failed read is returned to the function and also recorded, so the transaction fails even
    // if the function ignores it.
    if (it->second.value.failed()) error = it->second.value.error();
    else reads[path] = it->second.version;
    return it->second.value;
  }
  void Set(const std::string& path, Json data) override { writes.push_back({WriteOp::Kind::Set, path, std::move(data)}); }
  void Merge(const std::string& path, Json data) override {
    writes.push_back({WriteOp::Kind::Merge, path, std::move(data)});
  }
  void Delete(const std::string& path) override { writes.push_back({WriteOp::Kind::Delete, path, Json()}); }
};

Json OpsJson(const std::vector<WriteOp>& ops) {
  Json list = Json::array();
  for (const auto& op : ops) {
    // The enum's numeric value goes to the server, so the order of WriteOp::Kind is part of the
    // protocol.
    Json o = {{"kind", static_cast<int>(op.kind)}, {"path", op.path}};
    if (op.kind != WriteOp::Kind::Delete) o["data"] = op.data;
    list.push_back(std::move(o));
  }
  return list;
}

}  // namespace

struct RemoteBackend::Impl::Documents final : DocumentDatabase {
  Impl& b;
  explicit Documents(Impl& i) : b(i) {}

  // Runs on a worker. A missing document is a successful fetch whose value is empty; only a failed
  // call gives a failed result.
  Result<CachedDoc> Fetch(const std::string& path) {
    Json body = {{"path", path}};
    auto r = b.Call("POST", "/v1/doc/get", &body);
    if (r.failed()) return r.Forward<CachedDoc>();
    CachedDoc d;
    if (r.value().contains("data")) {
      d.value = Result<Json>::Ok(r.value()["data"]);
      d.version = r.value().value("version", int64_t{0});
    }
    return Result<CachedDoc>::Ok(std::move(d));
  }

  void Get(const std::string& path, std::function<void(Result<Json>)> done) override {
    auto f = b.Faulted<Json>("doc.get", path, std::move(done));
    if (!f) return;
    done = std::move(*f);
    auto self = b.shared_from_this();
    b.Enqueue([self, path, done = std::move(done)]() mutable {
      auto r = self->documents->Fetch(path);
      self->Post<Json>(std::move(done), r.ok() ? r.value().value : r.Forward<Json>());
    });
  }
  // Sends all the writes in one request. Each value is checked before the body is built, and one
  // refused value stops them all. The fault for a batch is looked up by the path of its first
  // write.
  void CommitOps(const char* op, std::vector<WriteOp> ops, std::function<void(Done)> done) {
    for (const auto& w : ops)
      if (auto e = Unbounded(w.data, PathDepth(w.path))) {
        b.Post<Unit>(std::move(done), Done::Fail(*e));
        return;
      }
    auto f = b.Faulted<Unit>(op, ops.empty() ? std::string() : ops.front().path, std::move(done));
    if (!f) return;
    done = std::move(*f);
    auto self = b.shared_from_this();
    b.Enqueue([self, body = Json{{"ops", OpsJson(ops)}}, done = std::move(done)]() mutable {
      auto r = self->Call("POST", "/v1/doc/commit", &body);
      self->Post<Unit>(std::move(done), r.ok() ? DoneOk() : r.Forward<Unit>());
    });
  }
  void Set(const std::string& path, const Json& data, std::function<void(Done)> done) override {
    // Checked here as well, because building the list for CommitOps already copies the value.
    if (auto e = Unbounded(data, PathDepth(path))) return b.Post<Unit>(std::move(done), Done::Fail(*e));
    CommitOps("doc.set", {{WriteOp::Kind::Set, path, data}}, std::move(done));
  }
  void Merge(const std::string& path, const Json& data, std::function<void(Done)> done) override {
    if (auto e = Unbounded(data, PathDepth(path))) return b.Post<Unit>(std::move(done), Done::Fail(*e));
    CommitOps("doc.merge", {{WriteOp::Kind::Merge, path, data}}, std::move(done));
  }
  void Delete(const std::string& path, std::function<void(Done)> done) override {
    CommitOps("doc.delete", {{WriteOp::Kind::Delete, path, Json()}}, std::move(done));
  }
  void Commit(const WriteBatch& batch, std::function<void(Done)> done) override {
    CommitOps("doc.batch", batch.ops(), std::move(done));
  }

  struct TxState {
    std::function<bool(DocumentTransaction&)> fn;
    std::function<void(Result<bool>)> done;
    std::map<std::string, CachedDoc> cache;
    int conflicts = 0;
    int rounds = 0;
  };

  // Begins with a run and not with a fetch, since the documents needed become known only when the
  // function asks for them.
  void RunTransaction(std::function<bool(DocumentTransaction&)> fn, std::function<void(Result<bool>)> done) override {
    auto f = b.Faulted<bool>("doc.transaction", "", std::move(done));
    if (!f) return;
    auto st = std::make_shared<TxState>();
    st->fn = std::move(fn);
    st->done = std::move(*f);
    Round(st);
  }

  // One run of the function on the main thread.
  void Round(const std::shared_ptr<TxState>& st) {
    auto self = b.shared_from_this();
    b.queue->Post([self, st] {
      // With two documents, run one stops at the first, run two at the second, and run three finds
      // both in the cache and finishes. Runs repeated after a conflict count towards the same
      // limit.
      if (++st->rounds > kDocTransactionRounds) {
        st->done(Result<bool>::Fail(ErrorCode::kAborted, "transaction gave up: too many documents"));
        return;
      }
      RemoteDocTx tx(st->cache);
      bool commit = false;
      try {
        commit = st->fn(tx);
      } catch (const DocumentReadPending&) {
        const std::string path = tx.missing;
        self->Enqueue([self, st, path] {
          auto r = self->documents->Fetch(path);
          // A failure is cached like a document, so the next run is given the error instead of
          // asking for the same path again. Worker and queue use the cache in turn: Round is
          // posted only after this write.
          st->cache[path] = r.ok() ? r.value() : CachedDoc{r.Forward<Json>(), 0};
          self->documents->Round(st);
        });
        return;
      }
      // A recorded error wins over the function's return value, so nothing is written on the
      // strength of a read that failed.
      if (tx.error) return st->done(Result<bool>::Fail(*tx.error));
      if (!commit) return st->done(Result<bool>::Ok(false));
      Json reads = Json::array();
      // The versions that were read travel with the writes, so the server can refuse the commit
      // when one of them is out of date.
      for (const auto& [path, version] : tx.reads) reads.push_back({{"path", path}, {"version", version}});
      Json body = {{"ops", OpsJson(tx.writes)}, {"reads", reads}};
      self->Enqueue([self, st, body = std::move(body)] {
        auto r = self->Call("POST", "/v1/doc/commit", &body);
        if (r.ok()) return self->Post<bool>(std::move(st->done), Result<bool>::Ok(true));
        if (r.code() == ErrorCode::kAborted && ++st->conflicts < kDocTransactionAttempts) {
          // Something read changed: read everything again and run once more.
          st->cache.clear();
          return self->documents->Round(st);
        }
        if (r.code() == ErrorCode::kAborted)
          return self->Post<bool>(std::move(st->done),
                                  Result<bool>::Fail(ErrorCode::kAborted, "transaction gave up: the documents kept changing"));
        self->Post<bool>(std::move(st->done), r.Forward<bool>());
      });
    });
  }
};

// ---- accounts -------------------------------------------------------------------------

struct RemoteBackend::Impl::Auth final : AuthService {
  Impl& b;
  explicit Auth(Impl& i) : b(i) {}
  using UR = Result<UserInfo>;

  std::optional<UserInfo> CurrentUser() const override {
    std::lock_guard lock(b.mu);
    return b.user;
  }

  // Common path of the calls that give a user. work captures the service by its bare this pointer;
  // the job's self keeps Impl alive, and with it the service, until work has run.
  void Do(const char* op, std::function<UR()> work, std::function<void(UR)> done) {
    auto f = b.Faulted<UserInfo>(op, "", std::move(done));
    if (!f) return;
    done = std::move(*f);
    auto self = b.shared_from_this();
    b.Enqueue([self, work = std::move(work), done = std::move(done)]() mutable { self->Post<UserInfo>(std::move(done), work()); });
  }
  void DoDone(const char* op, std::function<Done()> work, std::function<void(Done)> done) {
    auto f = b.Faulted<Unit>(op, "", std::move(done));
    if (!f) return;
    done = std::move(*f);
    auto self = b.shared_from_this();
    b.Enqueue([self, work = std::move(work), done = std::move(done)]() mutable { self->Post<Unit>(std::move(done), work()); });
  }
  static Json CredentialJson(const Credential& c) {
    return {{"provider", c.provider_id}, {"email", c.email}, {"password", c.password}, {"code", c.server_auth_code}};
  }
  // Sent without the present token, so the old session is neither used nor renewed. A refused
  // sign-in returns before anything has changed and leaves the current session in place.
  UR SignInCall(const std::string& path, Json body) {
    auto r = b.Call("POST", path, &body, false);
    if (!r.ok()) return r.Forward<UserInfo>();
    b.ClosePushChannel();  // the next subscription connects as the new account
    return b.UserAnswer(std::move(r));
  }
  Result<Json> Signed(const std::string& path, Json body) {
    // Checked when the job runs and not when the method is called, so a sign-in queued just before
    // still counts. Without this check Call would send the request with no token.
    if (!b.SignedIn()) return Result<Json>::Fail(ErrorCode::kNotSignedIn, "no signed-in account");
    return b.Call("POST", path, &body);
  }

  void SignInAnonymously(std::function<void(UR)> done) override {
    Do("auth.signInAnonymously", [this] { return SignInCall("/v1/auth/anonymous", Json::object()); }, std::move(done));
  }
  void SignInWithEmail(const std::string& email, const std::string& password, std::function<void(UR)> done) override {
    Do("auth.signInWithEmail", [this, body = Json{{"email", email}, {"password", password}}] { return SignInCall("/v1/auth/signin", body); },
       std::move(done));
  }
  void SignInWithCredential(const Credential& c, std::function<void(UR)> done) override {
    Do("auth.signInWithCredential", [this, body = CredentialJson(c)] { return SignInCall("/v1/auth/credential", body); }, std::move(done));
  }
  void CreateUserWithEmail(const std::string& email, const std::string& password, std::function<void(UR)> done) override {
    Do("auth.createUserWithEmail", [this, body = Json{{"email", email}, {"password", password}}] { return SignInCall("/v1/auth/signup", body); },
       std::move(done));
  }
  void SendEmailVerification(std::function<void(Done)> done) override {
    DoDone("auth.sendEmailVerification", [this] {
      auto r = Signed("/v1/auth/verify-email", Json::object());
      return r.ok() ? DoneOk() : r.Forward<Unit>();
    }, std::move(done));
  }
  void SendPasswordResetEmail(const std::string& email, std::function<void(Done)> done) override {
    DoDone("auth.sendPasswordResetEmail", [this, body = Json{{"email", email}}] {
      // Sent without a token, so it works with nobody signed in.
      auto r = b.Call("POST", "/v1/auth/reset-password", &body, false);
      return r.ok() ? DoneOk() : r.Forward<Unit>();
    }, std::move(done));
  }
  void ReloadUser(std::function<void(UR)> done) override {
    Do("auth.reloadUser", [this]() -> UR {
      if (!b.SignedIn()) return UR::Fail(ErrorCode::kNotSignedIn, "no signed-in account");
      auto r = b.Call("GET", "/v1/auth/me", nullptr);
      // After kNotSignedIn, Call may have dropped the session already; dropping it again changes
      // no user and sends no second notice. After kUserNotFound the session still stands and ends
      // here. The caller sees kUserNotFound in both cases.
      if (r.failed() && (r.code() == ErrorCode::kNotSignedIn || r.code() == ErrorCode::kUserNotFound)) {
        b.DropSession();
        return UR::Fail(ErrorCode::kUserNotFound, "the account no longer exists or was signed out");
      }
      return b.UserAnswer(std::move(r));
    }, std::move(done));
  }
  void Reauthenticate(const Credential& c, std::function<void(Done)> done) override {
    DoDone("auth.reauthenticate", [this, body = CredentialJson(c)] {
      auto r = Signed("/v1/auth/reauthenticate", body);
      return r.ok() ? DoneOk() : r.Forward<Unit>();
    }, std::move(done));
  }
  void UpdatePassword(const std::string& new_password, std::function<void(Done)> done) override {
    DoDone("auth.updatePassword", [this, body = Json{{"new_password", new_password}}] {
      auto r = Signed("/v1/auth/password", body);
      return r.ok() ? DoneOk() : r.Forward<Unit>();
    }, std::move(done));
  }
  void LinkWithCredential(const Credential& c, std::function<void(UR)> done) override {
    Do("auth.linkWithCredential", [this, body = CredentialJson(c)] { return b.UserAnswer(Signed("/v1/auth/link", body)); }, std::move(done));
  }
  void Unlink(const std::string& provider_id, std::function<void(UR)> done) override {
    Do("auth.unlink", [this, body = Json{{"provider", provider_id}}] { return b.UserAnswer(Signed("/v1/auth/unlink", body)); },
       std::move(done));
  }
  void DeleteUser(std::function<void(Done)> done) override {
    DoDone("auth.deleteUser", [this] {
      auto r = Signed("/v1/auth/delete", Json::object());
      // The session is dropped here only once the server has confirmed the deletion.
      if (!r.ok()) return r.Forward<Unit>();
      b.DropSession();
      return DoneOk();
    }, std::move(done));
  }
  void SignOut() override {
    std::string token;
    {
      std::lock_guard lock(b.mu);
      // Copied before DropSession clears it, because the request to the server still needs it.
      token = b.access_token;
    }
    b.DropSession();
    if (token.empty()) return;
    // The server ends the session too; nobody waits for it.
    auto self = b.shared_from_this();
    // Uses Http directly because Call would take its token from the session, which is gone by now.
    b.Enqueue([self, token] { self->Http("POST", "/v1/auth/signout", nullptr, token); });
  }
  ListenerId AddStateListener(std::function<void(const std::optional<UserInfo>&)> fn) override {
    // Registering and posting the first notice happen under one lock. The listener hears of the
    // current user first and of later changes after that, with none lost in between.
    std::lock_guard lock(b.mu);
    const ListenerId id = b.next_listener++;
    auto f = std::make_shared<std::function<void(const std::optional<UserInfo>&)>>(std::move(fn));
    b.listeners[id] = f;
    std::weak_ptr<std::function<void(const std::optional<UserInfo>&)>> w = f;
    b.queue->Post([w, copy = b.user] {
      if (auto fn = w.lock()) (*fn)(copy);
    });
    return id;
  }
  void RemoveStateListener(ListenerId id) override {
    std::lock_guard lock(b.mu);
    b.listeners.erase(id);
  }
};

// ---- analytics and the platform player -----------------------------------------------------

struct RemoteBackend::Impl::Analytics final : AnalyticsService {
  Impl& b;
  explicit Analytics(Impl& i) : b(i) {}
  void Send(const char* kind, const std::string& name, Json value) {
    // The user id is copied when the report is made, so a later SetUserId does not alter reports
    // already queued.
    Json body = {{"entries", Json::array({{{"kind", kind}, {"name", name}, {"value", std::move(value)},
                                           {"user_id", b.analytics_user}}})}};
    auto self = b.shared_from_this();
    // Reports are fire and forget: a failure is logged, never shown.
    b.Enqueue([self, body = std::move(body)] {
      auto r = self->Call("POST", "/v1/analytics", &body);
      if (!r.ok()) LogFailed(kTag, "Analytics", r.message());
    });
  }
  void SetUserId(const std::string& id) override {
    // Stored first, so that the report of the new id already carries it.
    b.analytics_user = id;
    Send("user_id", "user_id", Json(id));
  }
  void SetUserProperty(const std::string& name, const std::string& value) override {
    Send("user_property", name, Json(value));
  }
  void LogEvent(const std::string& name, const AnalyticsParams& params) override {
    Json obj = Json::object();
    // Each parameter goes into the JSON with the type it holds, so a number is not turned into
    // text.
    for (const auto& [k, v] : params) std::visit([&](const auto& x) { obj[k] = x; }, v);
    Send("event", name, obj);
  }
};

struct RemoteBackend::Impl::Games final : GameService {
  Impl& b;
  explicit Games(Impl& i) : b(i) {}

  // This installation's platform player: a key only this device holds; the
  // server knows the player by its hash.
  std::string Key() {
    if (!b.player_key.empty()) return b.player_key;
    if (!b.opts.state_dir.empty()) {
      const auto path = b.opts.state_dir / kPlayerKeyFile;
      // Characters past the 64th, such as a line end, are cut off. A shorter text counts as no key
      // and is replaced, which makes this installation a different player.
      if (auto t = ReadFile(path); t && t->size() >= 64) {
        b.player_key = t->substr(0, 64);
        return b.player_key;
      }
      b.player_key = RandomHex(32);
      // A failed write does not stop the call. The key serves as long as this backend lives, but a
      // later one finds no file and makes a new player.
      if (!WritePrivateFile(path, b.player_key)) LogFailed(kTag, "PlatformPlayer", "cannot write " + path.string());
      return b.player_key;
    }
    b.player_key = RandomHex(32);
    return b.player_key;
  }

  void Activate() override { b.game_active = true; }
  void Authenticate(std::function<void(Result<GamePlayer>)> done) override {
    if (!b.game_active) {
      b.Post<GamePlayer>(std::move(done), Result<GamePlayer>::Fail(ErrorCode::kUnavailable, "the game service is not activated"));
      return;
    }
    GamePlayer p;
    // Derived from the local key without asking the server, so the same key gives the same player:
    // k- followed by the first 32 characters of the hash.
    p.player_id = "k-" + HashToken(Key()).substr(0, 32);
    p.display_name = b.opts.game_display_name.empty() ? OsUserName() : b.opts.game_display_name;
    b.player = p;
    b.Post<GamePlayer>(std::move(done), Result<GamePlayer>::Ok(p));
  }
  void RequestServerAuthCode(bool, std::function<void(Result<std::string>)> done) override {
    if (!b.player) {
      b.Post<std::string>(std::move(done), Result<std::string>::Fail(ErrorCode::kNotSignedIn, "no game-service player"));
      return;
    }
    auto self = b.shared_from_this();
    // Key runs here on the caller's thread and the job gets a copy, so workers do not touch
    // player_key. The request carries no session token; the key in the body names the player.
    b.Enqueue([self, body = Json{{"player_key", Key()}}, done = std::move(done)]() mutable {
      auto r = self->Call("POST", "/v1/game/code", &body, false);
      self->Post<std::string>(std::move(done), r.ok() ? Result<std::string>::Ok(r.value().value("code", ""))
                                                      : r.Forward<std::string>());
    });
  }
  void ReportProgress(const std::string& achievement_id, double percent, std::function<void(Done)> done) override {
    if (!b.player) {
      b.Post<Unit>(std::move(done), Done::Fail(ErrorCode::kNotSignedIn, "no game-service player"));
      return;
    }
    auto self = b.shared_from_this();
    Json body = {{"player_key", Key()}, {"achievement_id", achievement_id}, {"percent", percent}};
    b.Enqueue([self, body = std::move(body), done = std::move(done)]() mutable {
      auto r = self->Call("POST", "/v1/game/progress", &body, false);
      self->Post<Unit>(std::move(done), r.ok() ? DoneOk() : r.Forward<Unit>());
    });
  }
};

// ---- RemoteBackend --------------------------------------------------------------------

Result<std::unique_ptr<RemoteBackend>> RemoteBackend::Open(RemoteBackendOptions options) {
  using R = Result<std::unique_ptr<RemoteBackend>>;
  std::string err;
  if (!options.queue) err = "no completion queue";
  ServerAddress addr;
  if (err.empty() && !ParseServerAddress(options.base_url, &addr, &err)) err = options.base_url + ": " + err;
  if (!err.empty()) {
    LogFailed(kTag, "Open", err);
    return R::Fail(ErrorCode::kInvalidArgument, err);
  }
  // Read before options is moved into Impl on the next line. A runtime given by the caller is only
  // referred to, so it has to outlive the backend and its jobs.
  RemoteRuntime& rt = options.runtime ? *options.runtime : SharedRuntime();
  // Held by a shared pointer from the start, since jobs and callbacks rely on shared_from_this.
  // The services come after it because they need a reference to it.
  auto impl = std::make_shared<Impl>(std::move(options), std::move(addr), rt.impl());
  impl->realtime = std::make_unique<Impl::Realtime>(*impl);
  impl->documents = std::make_unique<Impl::Documents>(*impl);
  impl->auth = std::make_unique<Impl::Auth>(*impl);
  impl->analytics = std::make_unique<Impl::Analytics>(*impl);
  impl->games = std::make_unique<Impl::Games>(*impl);
  impl->LoadClientId();
  impl->LoadSession();
  return R::Ok(std::unique_ptr<RemoteBackend>(new RemoteBackend(std::move(impl))));
}

RemoteBackend::RemoteBackend(std::shared_ptr<Impl> impl) : impl_(std::move(impl)) {}

// Stops the pushes first, then waits at most one request timeout for the queued jobs. Jobs that
// take longer hold Impl themselves and finish without this object.
RemoteBackend::~RemoteBackend() {
  {
    std::lock_guard lock(impl_->push_mu);
    // Keeps a reconnect that is still sleeping or queued from opening a connection again. Clearing
    // active below stops values that are already in the completion queue.
    impl_->closed = true;
    for (auto& [id, s] : impl_->subs) s->active = false;
    impl_->subs.clear();
  }
  impl_->ClosePushChannel();
  // Calls still queued finish on the workers; their answers go to the queue.
  WaitIdle(impl_->opts.request_timeout_ms);
}

AuthService& RemoteBackend::Auth() { return *impl_->auth; }
RealtimeDatabase& RemoteBackend::Realtime() { return *impl_->realtime; }
DocumentDatabase& RemoteBackend::Documents() { return *impl_->documents; }
AnalyticsService& RemoteBackend::Analytics() { return *impl_->analytics; }
GameService& RemoteBackend::Games() { return *impl_->games; }
// Pushed values reach the completion queue by themselves.
void RemoteBackend::Poll() {}

// Jobs added during the wait are waited for as well. Each round that times out simply starts
// another.
void RemoteBackend::WaitForPendingWork() {
  // Every request ends within its own timeout, so this returns.
  while (!WaitIdle(impl_->opts.request_timeout_ms + 1000)) {
  }
}

// True when no job is queued or running. A transaction whose function is waiting in the completion
// queue has no job at that moment and is not counted, so finishing one takes turns of running the
// queue and waiting here.
bool RemoteBackend::WaitIdle(int64_t timeout_ms) {
  std::unique_lock lock(impl_->jobs_mu);
  return impl_->idle_cv.wait_for(lock, std::chrono::milliseconds(timeout_ms), [&] { return impl_->in_flight == 0; });
}

// Asks the server to send back a number. Messages arrive in order, so values sent before that
// answer have been posted to the completion queue by the time this returns true; the queue still
// has to run for callbacks to see them. Without a connection there is nothing to wait for.
bool RemoteBackend::SyncPushes(int64_t timeout_ms) {
  std::unique_lock lock(impl_->push_mu);
  if (!impl_->channel) return true;
  const int64_t want = impl_->sync_next++;
  auto ch = impl_->channel;
  lock.unlock();
  ch->Send(Json{{"op", "sync"}, {"id", want}}.dump());
  lock.lock();
  // Ends on the answer or when the channel is no longer the same, as a lost connection will not
  // answer. Both give true, and only the timeout gives false. A higher number also serves, so with
  // calls 1 and 2 waiting, the answer 2 releases both.
  return impl_->sync_cv.wait_for(lock, std::chrono::milliseconds(timeout_ms),
                                 [&] { return impl_->sync_seen >= want || impl_->channel != ch; });
}

local::FaultInjector& RemoteBackend::Faults() { return impl_->faults; }

// Unlike ClosePushChannel this leaves channel set, so the close notice matches and the usual
// reconnect with its delay follows.
void RemoteBackend::DropPushConnection() {
  std::shared_ptr<PushChannel> ch;
  {
    std::lock_guard lock(impl_->push_mu);
    ch = impl_->channel;
  }
  if (ch) ch->Close();
}

}  // namespace lx::cloud::remote
