// What the server refuses: other accounts' data, guessed passwords, old
// tokens, oversized or malformed requests, plain HTTP off loopback.
#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include "platform/cloud/result.h"
#include "server_testkit.h"

namespace lx::server::testing {
namespace {

using cloud::Json;
namespace EC = cloud::ErrorCode;

// Builds one commit operation. A null data leaves the key out instead of sending a JSON null, so
// Op(2, doc) below sends a path alone.
Json Op(int kind, const std::string& path, const Json& data = Json()) {
  Json o = {{"kind", kind}, {"path", path}};
  if (!data.is_null()) o["data"] = data;
  return o;
}
Json Ops(std::vector<Json> list) { return {{"ops", Json(std::move(list))}}; }

struct Account {
  std::string uid, access, refresh;
};

class Security : public ::testing::Test {
 protected:
  // Reads extra when it builds the server, so a derived fixture has to fill extra first. If Start
  // fails, the fatal assertion skips the test body, and TearDown still runs.
  void SetUp() override {
    dir = TempDir("sec");
    db = std::make_unique<TestDatabase>();
    srv = std::make_unique<ServerProcess>(db->conninfo(), dir / "s", extra);
    ASSERT_TRUE(srv->Start()) << srv->log();
  }
  // The server goes before its database, since PostgreSQL by default refuses to drop a database
  // that still has connections. The directory goes last because the server works in a subdirectory
  // of it.
  void TearDown() override {
    srv.reset();
    db.reset();
    std::filesystem::remove_all(dir);
  }
  HttpReply Post(const std::string& path, const Json& body, const std::string& token = {}) {
    return HttpCall("POST", srv->url() + path, body.dump(), token);
  }
  // Reads the keys without checking that they exist, so it needs the reply of a successful
  // sign-up, sign-in or refresh.
  static Account From(const HttpReply& r) {
    return {r.body["user"]["uid"], r.body["session"]["access_token"], r.body["session"]["refresh_token"]};
  }
  Account Guest() {
    auto r = Post("/v1/auth/anonymous", Json::object());
    EXPECT_EQ(r.status, 200) << r.text;
    return From(r);
  }
  Account SignUp(const std::string& email, const std::string& pw) {
    auto r = Post("/v1/auth/signup", {{"email", email}, {"password", pw}});
    EXPECT_EQ(r.status, 200) << r.text;
    return From(r);
  }
  // Gives -1 when the body is not a JSON object and 0 when the error has no code.
  static int32_t Code(const HttpReply& r) { return r.body.is_object() ? r.body["error"].value("code", 0) : -1; }
  // Overwrites the file, so calls don't add up: a second value replaces the first. The temporary
  // stream closes at the end of the statement, so the value is written before the next request
  // goes out.
  void MoveClock(int64_t ms) {
    std::ofstream(srv->clock_file()) << ms << "\n";
  }

  std::vector<std::string> extra;
  std::filesystem::path dir;
  std::unique_ptr<TestDatabase> db;
  std::unique_ptr<ServerProcess> srv;
};

// Account a stores data, then b and a caller without a token try to reach it. Refusal alone isn't
// enough: the end of the test reads a's values back to show that they are unchanged.
TEST_F(Security, AnotherAccountsDataIsNeitherReadNorWrittenThroughAnyEndpoint) {
  Account a = Guest(), b = Guest();
  const std::string main = "Lx_Users/" + a.uid + "/MainData";
  const std::string doc = "users/" + a.uid;
  const std::string entry = "leaderboards/Song0001-BASIC/entries/" + a.uid;
  // The owner's writes must succeed first. They show that these paths and document shapes are
  // accepted, so the refusals below come from who is asking.
  ASSERT_EQ(Post("/v1/rt/set", {{"path", main}, {"value", {{"wallet", {{"core", 5}}}}}}, a.access).status, 200);
  ASSERT_EQ(Post("/v1/doc/commit", Ops({Op(0, doc, RecordDoc("0001", "BASIC", 1))}), a.access).status, 200);
  ASSERT_EQ(Post("/v1/doc/commit", Ops({Op(0, entry, BoardEntry(a.uid, 1))}), a.access).status, 200);

  struct Case {
    const char* path;
    Json body;
  };
  // Besides direct hits on a's paths, the list tries the parent node, the Lx_Users root, and an
  // update from an empty base that mixes b's own path with a's. The commit without ops only names
  // a's document under reads and must be refused as well. The last case puts a write to b's own
  // document before a forbidden one, to test that a commit is all or nothing.
  const std::vector<Case> cases = {
      {"/v1/rt/get", {{"path", main}}},
      {"/v1/rt/get", {{"path", "Lx_Users/" + a.uid}}},
      {"/v1/rt/set", {{"path", main + "/wallet/core"}, {"value", 999}}},
      {"/v1/rt/set", {{"path", main}, {"value", nullptr}}},
      {"/v1/rt/set", {{"path", "Lx_Users"}, {"value", {{a.uid, 1}}}}},
      {"/v1/rt/update", {{"base", "Lx_Users/" + a.uid}, {"children", {{"MainData/wallet/core", 999}}}}},
      {"/v1/rt/update", {{"base", ""}, {"children", {{"Lx_Users/" + b.uid + "/x", 1}, {main + "/x", 1}}}}},
      {"/v1/rt/transaction", {{"path", main + "/wallet/core"}, {"expect", 5}, {"value", 999}}},
      {"/v1/doc/get", {{"path", doc}}},
      {"/v1/doc/get", {{"path", entry}}},
      {"/v1/doc/commit", Ops({Op(0, doc, RecordDoc("0001", "BASIC", 2))})},
      {"/v1/doc/commit", Ops({Op(1, entry, BoardEntry(a.uid, 2))})},
      {"/v1/doc/commit", Ops({Op(1, entry, BoardEntry(b.uid, 2))})},
      {"/v1/doc/commit", Ops({Op(2, doc)})},
      {"/v1/doc/commit", Json{{"ops", Json::array()}, {"reads", Json::array({Json{{"path", doc}, {"version", 0}}})}}},
      {"/v1/doc/commit", Ops({Op(0, "users/" + b.uid, RecordDoc("0002", "BASIC", 1)), Op(0, doc, RecordDoc("0003", "BASIC", 3))})},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(std::string(k.path) + " " + k.body.dump());
    // The empty string is a caller who isn't signed in. That caller must also get 403 here, not
    // 401.
    for (const std::string& token : {b.access, std::string()}) {
      auto r = Post(k.path, k.body, token);
      EXPECT_EQ(r.status, 403) << r.text;
      EXPECT_EQ(Code(r), EC::kPermissionDenied);
    }
  }
  EXPECT_EQ(Post("/v1/rt/get", {{"path", main}}, a.access).body["value"], Json({{"wallet", {{"core", 5}}}}));
  EXPECT_EQ(Post("/v1/doc/get", {{"path", doc}}, a.access).body["data"], RecordDoc("0001", "BASIC", 1));
  EXPECT_EQ(Post("/v1/doc/get", {{"path", entry}}, a.access).body["data"]["score"], 1);
  // b may write this document, yet it must not exist, because it was sent in the same commit as
  // the forbidden write to a's.
  EXPECT_EQ(Post("/v1/doc/get", {{"path", "users/" + b.uid}}, b.access).body.value("none", false), true);
}

TEST_F(Security, SubscriptionsToAnotherAccountAreRefused) {
  Account a = Guest(), b = Guest();
  cloud::ManualClock clock;
  cloud::PumpedCompletionQueue queue(clock.AsClock());
  cloud::remote::RemoteBackendOptions o;
  o.base_url = srv->url();
  o.queue = &queue;
  o.state_dir = dir / "client";
  auto c = cloud::remote::RemoteBackend::Open(o).take();
  ASSERT_TRUE(c);
  std::optional<cloud::Result<cloud::UserInfo>> in;
  c->Auth().SignInAnonymously([&](cloud::Result<cloud::UserInfo> r) { in = r; });
  c->WaitIdle(5000);
  queue.Drain();
  ASSERT_TRUE(in && in->ok());
  std::optional<int32_t> code;
  // A success would fill code too, so the loop below ends on the first callback of either kind and
  // the comparison after it decides.
  c->Realtime().Subscribe("Lx_Users/" + a.uid + "/MainData", [&](cloud::Result<Json> r) { code = r.code(); });
  for (int i = 0; i < 50 && !code; ++i) {
    c->WaitIdle(5000);
    c->SyncPushes(2000);
    queue.Drain();
  }
  ASSERT_TRUE(code.has_value());
  EXPECT_EQ(*code, EC::kPermissionDenied);
  (void)b;
}

TEST_F(Security, WrongPasswordsLockTheAddressAndTheRightOneWaits) {
  SignUp("lock@example.com", "secret-1");
  int32_t last = 0;
  int attempts = 0;
  // guess-0 to guess-4 fail as wrong passwords and guess-5 meets the lock. The increment runs
  // before the condition is tested again, so attempts ends at 6. The bound of 20 ends the loop if
  // no lock ever comes.
  for (; attempts < 20 && last != EC::kTooManyRequests; ++attempts)
    last = Code(Post("/v1/auth/signin", {{"email", "lock@example.com"}, {"password", "guess-" + std::to_string(attempts)}}));
  EXPECT_EQ(last, EC::kTooManyRequests);
  EXPECT_EQ(attempts, 6);  // five failures, then the lock
  auto right = Post("/v1/auth/signin", {{"email", "lock@example.com"}, {"password", "secret-1"}});
  EXPECT_EQ(right.status, 429);
  MoveClock(10 * 60 * 1000);
  EXPECT_EQ(Post("/v1/auth/signin", {{"email", "lock@example.com"}, {"password", "secret-1"}}).status, 200);
}

// The steps build on each other: the clock stays moved, and the account goes through a new
// password to deletion, so their order matters.
TEST_F(Security, ExpiredRevokedAndReusedTokensAreRefused) {
  Account a = SignUp("tok@example.com", "secret-1");
  const std::string me = srv->url() + "/v1/auth/me";
  EXPECT_EQ(HttpCall("GET", me, "", a.access).status, 200);
  EXPECT_EQ(HttpCall("GET", me, "", "not-a-token").status, 401);

  // Expiry: an hour on, the access token is refused; the refresh token renews it once.
  MoveClock(2 * 3600 * 1000);
  auto expired = HttpCall("GET", me, "", a.access);
  EXPECT_EQ(expired.status, 401);
  EXPECT_EQ(Code(expired), EC::kNotSignedIn);
  auto renewed = Post("/v1/auth/refresh", {{"refresh_token", a.refresh}});
  ASSERT_EQ(renewed.status, 200) << renewed.text;
  Account a2 = From(renewed);
  EXPECT_EQ(HttpCall("GET", me, "", a2.access).status, 200);
  // The old refresh token used again: taken for stolen, the whole session ends.
  EXPECT_EQ(Post("/v1/auth/refresh", {{"refresh_token", a.refresh}}).status, 401);
  // a2 was not reused itself, but it belongs to the same session as the reused token, so both its
  // tokens stop working.
  EXPECT_EQ(HttpCall("GET", me, "", a2.access).status, 401);
  EXPECT_EQ(Post("/v1/auth/refresh", {{"refresh_token", a2.refresh}}).status, 401);

  // Sign-out ends that session only.
  Account p = From(Post("/v1/auth/signin", {{"email", "tok@example.com"}, {"password", "secret-1"}}));
  Account q = From(Post("/v1/auth/signin", {{"email", "tok@example.com"}, {"password", "secret-1"}}));
  ASSERT_EQ(Post("/v1/auth/signout", Json::object(), p.access).status, 200);
  EXPECT_EQ(HttpCall("GET", me, "", p.access).status, 401);
  EXPECT_EQ(Post("/v1/auth/refresh", {{"refresh_token", p.refresh}}).status, 401);
  EXPECT_EQ(HttpCall("GET", me, "", q.access).status, 200);

  // A password change ends every other session.
  Account r = From(Post("/v1/auth/signin", {{"email", "tok@example.com"}, {"password", "secret-1"}}));
  // The change is made from r, the session that survives it; q, signed in earlier, is ended.
  ASSERT_EQ(Post("/v1/auth/password", {{"new_password", "secret-2"}}, r.access).status, 200);
  EXPECT_EQ(HttpCall("GET", me, "", q.access).status, 401);
  EXPECT_EQ(HttpCall("GET", me, "", r.access).status, 200);

  // Deletion ends them all.
  Account s = From(Post("/v1/auth/signin", {{"email", "tok@example.com"}, {"password", "secret-2"}}));
  ASSERT_EQ(Post("/v1/auth/delete", Json::object(), r.access).status, 200);
  EXPECT_EQ(HttpCall("GET", me, "", s.access).status, 401);
  EXPECT_EQ(Post("/v1/auth/refresh", {{"refresh_token", s.refresh}}).status, 401);
}

TEST_F(Security, OversizedAndMalformedRequestsGetA4xxAndChangeNothing) {
  Account a = Guest();
  const std::string main = "Lx_Users/" + a.uid + "/MainData";
  ASSERT_EQ(Post("/v1/rt/set", {{"path", main}, {"value", {{"v", 1}}}}, a.access).status, 200);
  // Opens 200 objects inside value, writes 1 and closes them again, then closes the outer one. The
  // text is valid JSON, so its depth has to be the reason for the 400.
  std::string deep = "{\"path\":\"" + main + "\",\"value\":";
  for (int i = 0; i < 200; ++i) deep += "{\"a\":";
  deep += "1";
  for (int i = 0; i < 200; ++i) deep += "}";
  deep += "}";
  struct Case {
    std::string name, body;
    long status;
  };
  // 2u << 20 is 2,097,152, so the first body is just over 2 MiB and must get 413. The other six
  // get 400, whether the text doesn't parse or a key holds a dot or a dollar sign.
  const std::vector<Case> cases = {
      {"too large", "{\"path\":\"" + main + "\",\"value\":\"" + std::string(2u << 20, 'x') + "\"}", 413},
      {"not json", "{\"path\": ", 400},
      {"not an object", "[1,2]", 400},
      {"nested too deep", deep, 400},
      {"path of the wrong type", "{\"path\":5,\"value\":2}", 400},
      {"invalid key", "{\"path\":\"" + main + "/a.b\",\"value\":2}", 400},
      {"invalid key inside", "{\"path\":\"" + main + "\",\"value\":{\"a$b\":2}}", 400},
  };
  for (const auto& k : cases) {
    // Goes through HttpCall because Post takes a Json value and couldn't send text that isn't
    // JSON.
    auto r = HttpCall("POST", srv->url() + "/v1/rt/set", k.body, a.access);
    EXPECT_EQ(r.status, k.status) << k.name << ": " << r.text.substr(0, 200);
    EXPECT_TRUE(r.body.is_object() && r.body.contains("error")) << k.name;
  }
  auto unknown = Post("/v1/no/such", Json::object());
  EXPECT_EQ(unknown.status, 400);
  EXPECT_EQ(Post("/v1/rt/get", {{"path", main}}, a.access).body["value"], Json({{"v", 1}}));
  // The server is still there for everyone after all of that.
  EXPECT_EQ(HttpCall("GET", srv->url() + "/healthz", "").status, 200);
}

TEST_F(Security, NoPasswordOrTokenReachesTheLog) {
  Account a = SignUp("log@example.com", "pass-phrase-77");
  Post("/v1/auth/signin", {{"email", "log@example.com"}, {"password", "wrong-phrase-88"}});
  Post("/v1/auth/verify-email", Json::object(), a.access);
  Post("/v1/auth/refresh", {{"refresh_token", a.refresh}});
  Post("/v1/auth/refresh", {{"refresh_token", a.refresh}});  // reuse: logged as an event
  srv->Kill(SIGTERM);
  const std::string log = srv->log();
  // Without this check an empty log would pass the searches below.
  EXPECT_NE(log.find("serving http"), std::string::npos);
  for (const std::string& secret : {std::string("pass-phrase-77"), std::string("wrong-phrase-88"), a.access, a.refresh})
    EXPECT_EQ(log.find(secret), std::string::npos) << secret;
  EXPECT_EQ(log.find("password="), std::string::npos);
}

class SecurityTightLimits : public Security {
 protected:
  void SetUp() override {
    // These flags must be in place before Security::SetUp starts the server; set later, they would
    // have no effect.
    extra = {"--rate-signins", "3", "--rate-writes", "4"};
    Security::SetUp();
  }
};

TEST_F(SecurityTightLimits, SignInsPerAddressAndWritesPerAccountAreLimited) {
  int ok = 0, limited = 0;
  // Five different e-mail addresses, so no single one collects enough failures to be locked; what
  // counts is the client address they share. No account was made for them, so ok means only that
  // the reply wasn't 429. With a limit of 3, i = 0 to 2 pass, and 3 and 4 are limited.
  for (int i = 0; i < 5; ++i) {
    auto r = Post("/v1/auth/signin", {{"email", "n" + std::to_string(i) + "@example.com"}, {"password", "secret-1"}});
    (r.status == 429 ? limited : ok)++;
  }
  EXPECT_EQ(ok, 3);
  EXPECT_EQ(limited, 2);
  Account a = Guest();
  const std::string p = "Lx_Users/" + a.uid + "/MainData/n";
  std::vector<long> statuses;
  // With 4 writes allowed, i = 0 to 3 are stored and 4 and 5 get 429, so the value read back is 3.
  // The write limit doesn't hold up that read.
  for (int i = 0; i < 6; ++i) statuses.push_back(Post("/v1/rt/set", {{"path", p}, {"value", i}}, a.access).status);
  EXPECT_EQ(statuses, (std::vector<long>{200, 200, 200, 200, 429, 429}));
  EXPECT_EQ(Post("/v1/rt/get", {{"path", p}}, a.access).body["value"], 3);
}

TEST(SecurityListen, PlainHttpOffLoopbackNeedsTlsOrTheProxyFlag) {
  auto dir = TempDir("listen");
  TestDatabase db;
  ServerProcess open(db.conninfo(), dir / "a", {"--listen", "0.0.0.0:0"});
  EXPECT_FALSE(open.Start());
  EXPECT_NE(open.log().find("refusing to serve plain HTTP"), std::string::npos) << open.log();
  ServerProcess proxied(db.conninfo(), dir / "b", {"--listen", "0.0.0.0:0", "--behind-proxy"});
  EXPECT_TRUE(proxied.Start()) << proxied.log();
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace lx::server::testing

namespace lx::server::testing {
namespace {

// The same client and push connection over TLS, trusting a certificate made here.
TEST(SecurityTls, ClientsTalkToATlsServerAndCheckItsCertificate) {
  auto dir = TempDir("tls");
  const auto cert = dir / "cert.pem", key = dir / "key.pem";
  ASSERT_TRUE(MakeTestCertificate(cert, key));
  TestDatabase db;
  ServerProcess srv(db.conninfo(), dir / "s", {"--tls-cert", cert.string(), "--tls-key", key.string()});
  ASSERT_TRUE(srv.Start()) << srv.log();
  // url() gives an http address, so the https one is put together from the port.
  const std::string url = "https://127.0.0.1:" + std::to_string(srv.port());

  cloud::ManualClock clock;
  cloud::PumpedCompletionQueue queue(clock.AsClock());
  // Only the trusted certificate differs between the two clients, so trust is what decides their
  // different outcomes.
  auto open = [&](const std::string& ca) {
    cloud::remote::RemoteBackendOptions o;
    o.base_url = url;
    o.queue = &queue;
    o.ca_file = ca;
    return cloud::remote::RemoteBackend::Open(o).take();
  };
  auto await_user = [&](cloud::remote::RemoteBackend& c) {
    std::optional<cloud::Result<cloud::UserInfo>> out;
    c.Auth().SignInAnonymously([&](cloud::Result<cloud::UserInfo> r) { out = r; });
    c.WaitIdle(10000);
    queue.Drain();
    return out;
  };
  // Without the certificate among the trusted ones the client refuses the server.
  auto stranger = open("");
  auto refused = await_user(*stranger);
  ASSERT_TRUE(refused.has_value());
  EXPECT_EQ(refused->code(), cloud::ErrorCode::kUnavailable);

  auto c = open(cert.string());
  auto in = await_user(*c);
  ASSERT_TRUE(in && in->ok()) << (in ? in->message() : "no answer");
  const std::string path = "Lx_Users/" + in->value().uid + "/MainData/recentDevice";
  std::vector<cloud::Json> seen;
  c->Realtime().Subscribe(path, [&](cloud::Result<cloud::Json> r) {
    if (r.ok()) seen.push_back(r.value());
  });
  c->Realtime().Set(path, "dev-1", nullptr);
  for (int i = 0; i < 20 && seen.empty(); ++i) {
    c->WaitIdle(5000);
    c->SyncPushes(2000);
    queue.Drain();
  }
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen.back(), "dev-1");
  srv.Kill(SIGTERM);
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace lx::server::testing
