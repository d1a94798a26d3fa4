// Behaviour every cloud backend must show, written against the interfaces only.
#include <map>
#include <vector>

#include "conformance.h"

namespace lx::cloud::testing {
namespace {

using M = std::map<std::string, Json>;

// The helpers that take a client turn its callback interfaces into blocking calls: Await starts
// the operation and pumps the harness until the callback has filled the result, so a test reads as
// straight-line code. An operation with no answer after 1000 pumps comes back as a kTimeout
// failure instead of hanging. SetUp makes a new harness for each test, and the clients a test asks
// of it act as devices on one store, so what one writes another can meet.
class Cloud : public Conformance {
 protected:
  Done Set(CloudBackend& c, const std::string& p, const Json& v) {
    return Await<Unit>([&](auto cb) { c.Realtime().Set(p, v, cb); });
  }
  Result<Json> Get(CloudBackend& c, const std::string& p) {
    return Await<Json>([&](auto cb) { c.Realtime().Get(p, cb); });
  }
  Done Update(CloudBackend& c, const std::string& base, const M& m) {
    return Await<Unit>([&](auto cb) { c.Realtime().Update(base, m, cb); });
  }
  Result<UserInfo> Guest(CloudBackend& c) {
    return Await<UserInfo>([&](auto cb) { c.Auth().SignInAnonymously(cb); });
  }
  Result<UserInfo> SignUp(CloudBackend& c, const std::string& email, const std::string& pw) {
    return Await<UserInfo>([&](auto cb) { c.Auth().CreateUserWithEmail(email, pw, cb); });
  }
  Result<UserInfo> SignIn(CloudBackend& c, const std::string& email, const std::string& pw) {
    return Await<UserInfo>([&](auto cb) { c.Auth().SignInWithEmail(email, pw, cb); });
  }
  Result<Json> GetDoc(CloudBackend& c, const std::string& p) {
    return Await<Json>([&](auto cb) { c.Documents().Get(p, cb); });
  }
  std::string GuestUid(CloudBackend& c) {
    auto r = Guest(c);
    // EXPECT and not ASSERT, because the ASSERT macros leave with a bare return and this helper
    // has to give back a uid.
    EXPECT_TRUE(r.ok()) << r.message();
    return r.value().uid;
  }
  static std::string UserPath(const std::string& uid, const std::string& rest = "") {
    // UserPath("u1", "MainData") gives "Lx_Users/u1/MainData"; an empty rest gives "Lx_Users/u1"
    // with no slash at the end.
    return "Lx_Users/" + uid + (rest.empty() ? "" : "/" + rest);
  }
  // A leaderboard entry the rules take from an account without a profile name.
  static Json Entry(const std::string& uid, int precision, double score = 900000) {
    // updatedAt holds a placeholder that the backend replaces with its own time, so an entry read
    // back does not equal the one written. Tests therefore compare single fields such as
    // precision.
    return Json{{"userId", uid},          {"username", ""},       {"score", score},
                {"precision", precision}, {"updatedAt", ServerTimestamp()}, {"clientVer", "1.0.0"},
                {"profile_icon", 0},      {"profile_title1", 0}, {"profile_title2", 0},
                {"profile_nameplate", 0}};
  }
  static Json Record(double best) {
    // Only the score varies, so Record(1) and Record(3) differ in one number and a comparison of
    // whole documents tells which write is stored.
    return Json{{"songs", {{"0001", {{"levels", {{"BASIC", {{"best_score", best}, {"clear_lamp", 2}}}}}}}}}};
  }
};

// ---- realtime tree ---------------------------------------------------------

TEST_P(Cloud, TreeValuesReadBackInTheirNormalForm) {
  auto& c = h->NewClient();
  const std::string uid = GuestUid(c);
  const std::string base = UserPath(uid, "MainData");

  // A path that was never written answers no_value, which is neither ok nor failed. Tests check
  // the three states separately, as a missing value is not an error.
  EXPECT_TRUE(Get(c, base).no_value());
  ASSERT_TRUE(Set(c, base, Json{{"wallet", {{"core", 5}, {"disc", 0}}}, {"name", "Ana"}}).ok());
  auto r = Get(c, base);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r.value()["wallet"]["core"], 5);
  EXPECT_EQ(r.value()["name"], "Ana");

  // An object keyed 0..n reads back as an array; a gap keeps it an object.
  ASSERT_TRUE(Set(c, base + "/levels", Json{{"0", true}, {"1", false}, {"2", true}}).ok());
  EXPECT_EQ(Get(c, base + "/levels").value(), Json::parse("[true,false,true]"));
  ASSERT_TRUE(Set(c, base + "/sparse", Json::parse("{\"0\":1,\"2\":3}")).ok());
  EXPECT_TRUE(Get(c, base + "/sparse").value().is_object());
  ASSERT_TRUE(Set(c, base + "/list", Json::parse("[4,5]")).ok());
  // An array element is reached as a child by its index: /list/1 of [4,5] is 5.
  EXPECT_EQ(Get(c, base + "/list/1").value(), 5);

  // Null and empty values delete, and a parent left empty vanishes with them.
  ASSERT_TRUE(Set(c, base + "/deep/a/b", 1).ok());
  // Json() is null, so b goes. That leaves a empty and then deep, and the read two levels above
  // the write finds no value.
  ASSERT_TRUE(Set(c, base + "/deep/a/b", Json()).ok());
  EXPECT_TRUE(Get(c, base + "/deep").no_value());
  // An empty object counts as no value even where text was stored before: "Ana" is deleted, not
  // replaced by {}.
  ASSERT_TRUE(Set(c, base + "/name", Json::object()).ok());
  EXPECT_TRUE(Get(c, base + "/name").no_value());

  // A write below a scalar turns it into an object.
  ASSERT_TRUE(Set(c, base + "/x", 7).ok());
  ASSERT_TRUE(Set(c, base + "/x/y", 8).ok());
  // The 7 is lost: the new object holds y and nothing else.
  EXPECT_EQ(Get(c, base + "/x").value(), Json({{"y", 8}}));

  // Raw text in, raw text out.
  ASSERT_TRUE(Await<Unit>([&](auto cb) { c.Realtime().SetRaw(base + "/raw", "{\"k\":\"v\"}", cb); }).ok());
  auto raw = Await<std::string>([&](auto cb) { c.Realtime().GetRaw(base + "/raw", cb); });
  ASSERT_TRUE(raw.ok());
  // Both sides are compared after parsing, so a backend may return the text with other spacing.
  EXPECT_EQ(Json::parse(raw.value()), Json({{"k", "v"}}));
  EXPECT_TRUE(Await<std::string>([&](auto cb) { c.Realtime().GetRaw(base + "/nothing", cb); }).no_value());
  // Text that does not parse has to come back as a failure, not as no_value. Any error code
  // passes.
  EXPECT_TRUE(Await<Unit>([&](auto cb) { c.Realtime().SetRaw(base + "/raw", "{not json", cb); }).failed());

  // Remove has to leave the same state as writing null: the next read finds no value.
  ASSERT_TRUE(Await<Unit>([&](auto cb) { c.Realtime().Remove(base + "/raw", cb); }).ok());
  EXPECT_TRUE(Get(c, base + "/raw").no_value());
}

TEST_P(Cloud, InvalidKeysAreRefused) {
  auto& c = h->NewClient();
  const std::string base = UserPath(GuestUid(c));
  // Each character is tried twice, as a segment of the path and as a key inside the written value,
  // because a bad key can come in either way.
  for (const char* key : {"a.b", "a$b", "a#b", "a[b", "a]b"}) {
    SCOPED_TRACE(key);
    EXPECT_EQ(Set(c, base + "/" + key, 1).code(), ErrorCode::kInvalidArgument);
    EXPECT_EQ(Set(c, base, Json{{key, 1}}).code(), ErrorCode::kInvalidArgument);
  }
  // A slash in a path just separates two levels, so it can be a bad key only inside a value.
  EXPECT_EQ(Set(c, base, Json{{"in/side", 1}}).code(), ErrorCode::kInvalidArgument);
  // Nothing valid was ever written here, so a value at base would be the trace of a refused write.
  EXPECT_TRUE(Get(c, base).no_value());
}

TEST_P(Cloud, MultiPathUpdateIsAllOrNothing) {
  auto& c = h->NewClient();
  const std::string uid = GuestUid(c);
  const std::string base = UserPath(uid, "MainData");
  ASSERT_TRUE(Set(c, base, Json{{"wallet", {{"core", 1}}}, {"rating", 3}}).ok());

  // Keys are paths relative to base. The null deletes rating, and the write to /profile/username
  // creates the missing profile on its way.
  ASSERT_TRUE(Update(c, base, {{"/wallet", Json{{"core", 2}, {"disc", 9}}},
                               {"/profile/username", "Bo"},
                               {"/rating", Json()}}).ok());
  auto v = Get(c, base).value();
  EXPECT_EQ(v["wallet"], Json({{"core", 2}, {"disc", 9}}));
  EXPECT_EQ(v["profile"]["username"], "Bo");
  EXPECT_FALSE(v.contains("rating"));

  // Each of the three updates below tries to put 50 into core next to something that must be
  // refused. A backend that applied the good half would show 50 in place of 2 in the final
  // comparison.
  const Json before = Get(c, base).value();
  // One bad key, one refused path, or two overlapping paths: nothing is applied.
  EXPECT_EQ(Update(c, base, {{"/wallet/core", 50}, {"/bad.key", 1}}).code(), ErrorCode::kInvalidArgument);
  // With an empty base the keys count from the root. The account may write its own wallet but not
  // ServerInfo, so one refused path has to hold back the permitted one as well.
  EXPECT_EQ(Update(c, "", {{UserPath(uid, "MainData/wallet/core"), 50}, {"ServerInfo/x", 1}}).code(),
            ErrorCode::kPermissionDenied);
  // /wallet/disc lies inside /wallet, so the outcome would depend on which was written first. The
  // update is refused as a bad argument even though each path is allowed alone.
  EXPECT_EQ(Update(c, base, {{"/wallet", Json{{"core", 50}}}, {"/wallet/disc", 1}}).code(),
            ErrorCode::kInvalidArgument);
  EXPECT_EQ(Get(c, base).value(), before);

  // Every placeholder of one update gets the same server time.
  ASSERT_TRUE(Update(c, base, {{"/recentTimestamp", ServerTimestamp()},
                               {"/items/a/open_time", ServerTimestamp()},
                               {"/items/b/open_time", ServerTimestamp()}}).ok());
  v = Get(c, base).value();
  // The integer check comes first because the equalities below would also hold for three
  // placeholders stored unreplaced.
  ASSERT_TRUE(v["recentTimestamp"].is_number_integer());
  EXPECT_EQ(v["items"]["a"]["open_time"], v["recentTimestamp"]);
  EXPECT_EQ(v["items"]["b"]["open_time"], v["recentTimestamp"]);

  // The offset is read through the same Get as stored data. Only its type is checked, as its value
  // depends on the clocks of client and service.
  auto offset = Get(c, std::string(kServerTimeOffsetPath));
  ASSERT_TRUE(offset.ok());
  EXPECT_TRUE(offset.value().is_number());
}

TEST_P(Cloud, SubscriptionsSeeEveryChangeInOrderIncludingAncestorWrites) {
  auto& a = h->NewClient();
  auto& b = h->NewClient();
  // Both clients sign in to one e-mail account, since b has to be allowed to write the path that a
  // watches.
  auto r = SignUp(a, "sub@example.com", "secret-1");
  ASSERT_TRUE(r.ok()) << r.message();
  ASSERT_TRUE(SignIn(b, "sub@example.com", "secret-1").ok());
  const std::string uid = r.value().uid;
  const std::string dev = UserPath(uid, "MainData/recentDevice");
  ASSERT_TRUE(Set(a, dev, "first").ok());

  std::vector<Json> seen;
  std::vector<Json> parent_seen;
  int no_value = 0;
  // A deletion reaches the callback as no_value. It is counted apart from the values, so seen
  // holds only what was really stored.
  auto id = a.Realtime().Subscribe(dev, [&](Result<Json> v) {
    if (v.ok()) seen.push_back(v.value());
    if (v.no_value()) ++no_value;
  });
  auto pid = a.Realtime().Subscribe(UserPath(uid, "MainData"), [&](Result<Json> v) {
    if (v.ok()) parent_seen.push_back(v.value());
  });
  // Nothing has been written since subscribing, so this delivery is the value already stored. A
  // new subscriber starts from the current state, not from the next change.
  h->Pump();
  ASSERT_EQ(seen, std::vector<Json>{"first"});

  // A client's own write has to reach its own subscription too, exactly once.
  ASSERT_TRUE(Set(a, dev, "second").ok());
  // The other client's writes, including one to an ancestor and a multi-path update.
  ASSERT_TRUE(Set(b, dev, "third").ok());
  // This replaces the whole parent, so the watcher of recentDevice must be told "fourth" although
  // its own path was not the one written.
  ASSERT_TRUE(Set(b, UserPath(uid, "MainData"), Json{{"recentDevice", "fourth"}, {"wallet", 1}}).ok());
  ASSERT_TRUE(Update(b, UserPath(uid), {{"MainData/recentDevice", "fifth"}, {"MainData/rating", 2}}).ok());
  // A sibling write does not touch the watched value.
  ASSERT_TRUE(Set(b, UserPath(uid, "MainData/rating"), 3).ok());
  // Deleting the parent takes recentDevice with it, which the child's watcher must see as one
  // no_value.
  ASSERT_TRUE(Set(b, UserPath(uid, "MainData"), Json()).ok());
  // Await returns once b has its answer, which may be before a has picked up the change. The extra
  // pumps give late deliveries time to arrive, and unwanted repeats time to show.
  for (int i = 0; i < 5; ++i) h->Pump();
  EXPECT_EQ(seen, (std::vector<Json>{"first", "second", "third", "fourth", "fifth"}));
  EXPECT_EQ(no_value, 1);
  // The parent held at least six states: the initial one, second, third, fourth, fifth with rating
  // 2, and rating 3. More calls are allowed here, unlike for the child. The deletion is not
  // recorded, so the last entry is the one with rating 3.
  ASSERT_GE(parent_seen.size(), 6u);
  EXPECT_EQ(parent_seen[parent_seen.size() - 1]["rating"], 3);

  a.Realtime().Unsubscribe(id);
  a.Realtime().Unsubscribe(pid);
  // The path gets a value again after both subscriptions ended, so a callback still registered
  // would make seen grow to 6.
  ASSERT_TRUE(Set(b, dev, "sixth").ok());
  for (int i = 0; i < 3; ++i) h->Pump();
  EXPECT_EQ(seen.size(), 5u);
}

TEST_P(Cloud, TransactionRunsAgainWhenAnotherClientWritesMeanwhile) {
  auto& a = h->NewClient();
  auto& b = h->NewClient();
  auto r = SignUp(a, "tx@example.com", "secret-1");
  ASSERT_TRUE(r.ok());
  ASSERT_TRUE(SignIn(b, "tx@example.com", "secret-1").ok());
  const std::string counter = UserPath(r.value().uid, "MainData/counter");
  ASSERT_TRUE(Set(a, counter, 10).ok());

  int runs = 0;
  std::vector<int> shown;
  // The first run sees 10 and returns 11, but b has stored 20 by then, so 11 must be dropped. The
  // second run sees 20 and returns 21, which is committed.
  auto out = Await<TransactionOutcome>([&](auto cb) {
    a.Realtime().RunTransaction(counter, [&](const std::optional<Json>& cur) {
      shown.push_back(cur ? cur->get<int>() : -1);
      // Only the first run is disturbed. If each run let b write again, each attempt would find
      // its value outdated.
      if (runs++ == 0) {
        // Contention: the other device commits between our read and our write. The
        // function runs on the service's own thread, so it waits for b without pumping.
        b.Realtime().Set(counter, 20, nullptr);
        b.WaitForPendingWork();
      }
      return TransactionDecision::Set(Json((cur ? cur->get<int>() : 0) + 1));
    }, cb);
  });
  ASSERT_TRUE(out.ok()) << out.message();
  EXPECT_TRUE(out.value().committed);
  EXPECT_EQ(shown, (std::vector<int>{10, 20}));
  EXPECT_EQ(Get(a, counter).value(), 21);

  // Aborting is a normal outcome, not an error: the result is ok, committed is false, and value
  // holds the untouched 21.
  auto aborted = Await<TransactionOutcome>([&](auto cb) {
    a.Realtime().RunTransaction(counter, [](const std::optional<Json>&) { return TransactionDecision::Abort(); }, cb);
  });
  ASSERT_TRUE(aborted.ok());
  EXPECT_FALSE(aborted.value().committed);
  EXPECT_EQ(aborted.value().value, Json(21));
}

TEST_P(Cloud, PlayerIdClaimsAreCreateOnlyWithTheOwnUid) {
  auto& a = h->NewClient();
  auto& b = h->NewClient();
  const std::string ua = GuestUid(a);
  const std::string ub = GuestUid(b);
  const std::string code = "AccountCodes/100000000123";
  // Takes the code if it is free, writes the same value again if it already holds this uid, and
  // aborts if it holds another. The rerun on contention makes this sound: a code taken between
  // read and write is seen by the next run.
  auto claim = [&](CloudBackend& c, const std::string& uid) {
    return Await<TransactionOutcome>([&](auto cb) {
      c.Realtime().RunTransaction(code, [uid](const std::optional<Json>& cur) {
        if (!cur) return TransactionDecision::Set(Json(uid));
        return cur->get<std::string>() == uid ? TransactionDecision::Set(*cur) : TransactionDecision::Abort();
      }, cb);
    });
  };
  auto first = claim(a, ua);
  ASSERT_TRUE(first.ok()) << first.message();
  EXPECT_TRUE(first.value().committed);
  // Either refusal passes, a failed transaction or an aborted one. When the first claim comes back
  // ok a second one is made to read committed, and neither may change the code.
  EXPECT_FALSE(claim(b, ub).ok() && claim(b, ub).value().committed);
  // Claiming again with the same uid is fine; overwriting or deleting is not.
  EXPECT_TRUE(claim(a, ua).value().committed);
  EXPECT_EQ(Get(a, code).value(), ua);
  // Plain writes skip the check in claim, so the refusals from here on must come from the
  // backend's rules: b cannot take over a's code, a cannot delete its own, and a cannot claim a
  // free code in b's name.
  EXPECT_EQ(Set(b, code, ub).code(), ErrorCode::kPermissionDenied);
  EXPECT_EQ(Set(a, code, Json()).code(), ErrorCode::kPermissionDenied);
  EXPECT_EQ(Set(a, "AccountCodes/100000000999", ub).code(), ErrorCode::kPermissionDenied);
  EXPECT_EQ(Set(a, "AccountCodes/12", ua).code(), ErrorCode::kPermissionDenied);  // not a player ID
}

TEST_P(Cloud, AccessRulesKeepAccountsApart) {
  auto& a = h->NewClient();
  auto& b = h->NewClient();
  // This client never signs in, so it shows what is open without an account.
  auto& nobody = h->NewClient();
  const std::string ua = GuestUid(a);
  const std::string ub = GuestUid(b);
  // The value has to exist, so that the refused reads below cannot be mistaken for a path with
  // nothing in it.
  ASSERT_TRUE(Set(a, UserPath(ua, "MainData/rating"), 1).ok());

  EXPECT_EQ(Get(b, UserPath(ua, "MainData")).code(), ErrorCode::kPermissionDenied);
  EXPECT_EQ(Set(b, UserPath(ua, "MainData/rating"), 2).code(), ErrorCode::kPermissionDenied);
  // The same write phrased as an update from a base higher up, which must not get round the rule
  // on the path.
  EXPECT_EQ(Update(b, UserPath(ua), {{"MainData/rating", 2}}).code(), ErrorCode::kPermissionDenied);
  // The value names only a's own uid, but a write to the container would replace the data of all
  // accounts, so it is refused.
  EXPECT_EQ(Set(a, "Lx_Users", Json{{ua, 1}}).code(), ErrorCode::kPermissionDenied);
  EXPECT_EQ(Set(a, "Elsewhere/x", 1).code(), ErrorCode::kPermissionDenied);
  EXPECT_EQ(Get(nobody, UserPath(ua)).code(), ErrorCode::kPermissionDenied);
  bool refused = false;
  // Subscribe has no separate error channel: a refusal arrives in the callback, as a result with
  // the error code.
  b.Realtime().Subscribe(UserPath(ua, "MainData"), [&](Result<Json> r) { refused = r.code() == ErrorCode::kPermissionDenied; });
  h->Pump();
  EXPECT_TRUE(refused);

  // ServerInfo: everybody reads, no client writes.
  h->AdminSet("ServerInfo", Json{{"serverState", {{"underMaintenance", false}}}});
  EXPECT_TRUE(Get(nobody, "ServerInfo").ok());
  EXPECT_EQ(Set(a, "ServerInfo/serverState/underMaintenance", true).code(), ErrorCode::kPermissionDenied);

  // Legacy data: only its owner reads it, nobody writes it.
  h->AdminSet("Users_lumavex/" + ua, Json{{"username", "old"}});
  EXPECT_EQ(Get(a, "Users_lumavex/" + ua).value()["username"], "old");
  EXPECT_EQ(Get(b, "Users_lumavex/" + ua).code(), ErrorCode::kPermissionDenied);
  EXPECT_EQ(Set(a, "Users_lumavex/" + ua + "/username", "new").code(), ErrorCode::kPermissionDenied);

  // Documents: own record document and own leaderboard entries only.
  const std::string board = "leaderboards/Song0001-BASIC/entries/";
  EXPECT_TRUE(Await<Unit>([&](auto cb) { a.Documents().Set("users/" + ua, Record(1), cb); }).ok());
  EXPECT_TRUE(Await<Unit>([&](auto cb) { a.Documents().Set(board + ua, Entry(ua, 3), cb); }).ok());
  EXPECT_EQ(GetDoc(b, "users/" + ua).code(), ErrorCode::kPermissionDenied);
  // The entry carries b's own uid but goes to a's place. A matching userId is not enough; the uid
  // in the path has to be the writer's too.
  EXPECT_EQ(Await<Unit>([&](auto cb) { b.Documents().Set(board + ua, Entry(ub, 2), cb); }).code(),
            ErrorCode::kPermissionDenied);
  EXPECT_EQ(Await<Unit>([&](auto cb) { b.Documents().Merge("users/" + ua, Record(2), cb); }).code(),
            ErrorCode::kPermissionDenied);
  // A signed-in account has no free space outside the known collections, even under its own uid.
  EXPECT_EQ(Await<Unit>([&](auto cb) { a.Documents().Set("other/" + ua, Json{{"x", 2}}, cb); }).code(),
            ErrorCode::kPermissionDenied);
  // Still Record(1), so b's refused merge of Record(2) changed nothing.
  EXPECT_EQ(GetDoc(a, "users/" + ua).value(), Record(1));
}

// The replay's hash came later: entries with it and without it are both taken and read
// back; the hash and its version come together, the hash as the game writes it.
TEST_P(Cloud, LeaderboardEntriesCarryTheirReplayHashOrNone) {
  auto& a = h->NewClient();
  const std::string uid = GuestUid(a);
  const std::string entry = "leaderboards/Song0003-NORMAL/entries/" + uid;
  // 64 times "e", a hex digit, gives a hash of the accepted form. The refused hashes below each
  // break that form by character, length or type.
  const std::string hash(64, 'e');
  // Copies the extra fields over a plain entry. Each case thus differs from an accepted entry only
  // in its replay fields, and a refusal can be put down to them.
  auto with = [&](Json extra) {
    Json e = Entry(uid, 4);
    for (auto it = extra.begin(); it != extra.end(); ++it) e[it.key()] = it.value();
    return e;
  };
  auto set = [&](const Json& e) { return Await<Unit>([&](auto cb) { a.Documents().Set(entry, e, cb); }); };
  // taken says whether the backend must accept the entry. Empty text with version 0 is a valid
  // pair, so "no replay" can be written in two ways: with that pair or with neither field.
  struct Case {
    const char* what;
    Json extra;
    bool taken;
  } cases[] = {
      {"an entry written before replays", Json::object(), true},
      {"a replay's hash and version", {{"replayHash", hash}, {"replayVersion", 1}}, true},
      {"a play whose replay was not kept", {{"replayHash", ""}, {"replayVersion", 0}}, true},
      {"a hash without its version", {{"replayHash", hash}}, false},
      {"a version without its hash", {{"replayVersion", 1}}, false},
      {"a hash that is not hex", {{"replayHash", std::string(64, 'G')}, {"replayVersion", 1}}, false},
      {"a hash of the wrong length", {{"replayHash", "abc"}, {"replayVersion", 1}}, false},
      {"a hash that is a number", {{"replayHash", 7}, {"replayVersion", 1}}, false},
      {"a version that is text", {{"replayHash", hash}, {"replayVersion", "1"}}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // All cases write to one path, but Set replaces the whole document, so a hash left by an
    // earlier case cannot pass for one of this case.
    const auto r = set(with(c.extra));
    EXPECT_EQ(r.ok(), c.taken) << r.message();
    if (!c.taken) continue;
    const auto back = GetDoc(a, entry);
    ASSERT_TRUE(back.ok()) << back.message();
    EXPECT_EQ(back.value()["precision"], 4);
    // This holds in both directions: a hash that was written must be there, and one that was not
    // must be absent, not added as empty text.
    EXPECT_EQ(back.value().contains("replayHash"), c.extra.contains("replayHash"));
    if (c.extra.contains("replayHash")) {
      EXPECT_EQ(back.value()["replayHash"], c.extra["replayHash"]);
    }
  }
  // An entry without the fields (an older game) merged over one with them leaves them readable.
  ASSERT_TRUE(set(with({{"replayHash", hash}, {"replayVersion", 1}})).ok());
  // This has to be a merge: a Set of the older entry would drop both replay fields.
  ASSERT_TRUE(Await<Unit>([&](auto cb) { a.Documents().Merge(entry, Entry(uid, 3), cb); }).ok());
  EXPECT_EQ(GetDoc(a, entry).value()["replayHash"], hash);
}

TEST_P(Cloud, TwoClientsSeeEachOthersWrites) {
  auto& a = h->NewClient();
  auto& b = h->NewClient();
  auto r = SignUp(a, "both@example.com", "secret-1");
  ASSERT_TRUE(r.ok());
  ASSERT_TRUE(SignIn(b, "both@example.com", "secret-1").ok());
  const std::string p = UserPath(r.value().uid, "MainData/recentDevice");
  ASSERT_TRUE(Set(a, p, "dev-a").ok());
  // There is no extra pump between the write and this read. Once a's write is confirmed, a read by
  // the other client has to return it.
  EXPECT_EQ(Get(b, p).value(), "dev-a");
  ASSERT_TRUE(Await<Unit>([&](auto cb) { b.Documents().Set("users/" + r.value().uid, Record(3), cb); }).ok());
  EXPECT_EQ(GetDoc(a, "users/" + r.value().uid).value(), Record(3));
}

// ---- documents ----------------------------------------------------------------

TEST_P(Cloud, DocumentMergeKeepsFieldsNotGivenAndMergesNestedMaps) {
  auto& c = h->NewClient();
  const std::string uid = GuestUid(c);
  const std::string doc = "users/" + uid;
  EXPECT_TRUE(GetDoc(c, doc).no_value());
  auto merge = [&](const Json& j) { return Await<Unit>([&](auto cb) { c.Documents().Merge(doc, j, cb); }); };
  // The document does not exist yet, so the first merge also has to create it.
  ASSERT_TRUE(merge(Json::parse(R"({"songs":{"0001":{"levels":{"BASIC":{"best_score":1.0,"clear_lamp":2}}}},"lastsaved_unix":1})")).ok());
  // Adds a second level to song 0001, which must not push out BASIC, and a song with an empty
  // level map. Unlike the realtime tree, documents keep empty maps, so 0002 is expected to be
  // there later.
  ASSERT_TRUE(merge(Json::parse(R"({"songs":{"0001":{"levels":{"NORMAL":{"best_score":2.0}}},"0002":{"levels":{}}}})")).ok());
  // Read before the next merge, which overwrites lastsaved_unix; afterwards it could not be seen
  // that the second merge had kept the 1.
  auto kept = GetDoc(c, doc).value();
  EXPECT_EQ(kept["lastsaved_unix"], 1);
  ASSERT_TRUE(merge(Json{{"lastsaved_unix", ServerTimestamp()}}).ok());
  auto d = GetDoc(c, doc).value();
  EXPECT_EQ(d["songs"]["0001"]["levels"]["BASIC"]["clear_lamp"], 2);
  EXPECT_EQ(d["songs"]["0001"]["levels"]["NORMAL"]["best_score"], 2.0);
  EXPECT_TRUE(d["songs"].contains("0002"));
  // An integer here shows that the placeholder was replaced by a time and not stored as it is.
  EXPECT_TRUE(d["lastsaved_unix"].is_number_integer());

  // A plain set replaces the whole document.
  ASSERT_TRUE(Await<Unit>([&](auto cb) { c.Documents().Set(doc, Json{{"lastsaved_unix", 5}}, cb); }).ok());
  // Comparing the whole document shows that songs is gone, which a merge would have kept.
  EXPECT_EQ(GetDoc(c, doc).value(), Json({{"lastsaved_unix", 5}}));
  ASSERT_TRUE(Await<Unit>([&](auto cb) { c.Documents().Delete(doc, cb); }).ok());
  EXPECT_TRUE(GetDoc(c, doc).no_value());
}

TEST_P(Cloud, BatchesApplyInOrderAndAllOrNothing) {
  auto& c = h->NewClient();
  auto& other = h->NewClient();
  const std::string uid = GuestUid(c);
  const std::string ou = GuestUid(other);
  const std::string doc = "users/" + uid;
  WriteBatch batch;
  // All three writes go to one document, and the second has to build on the first: best_score
  // becomes 1.0 and then 2.0. Applied in the other order, the document would end at 1.0.
  batch.Merge(doc, Json::parse(R"({"songs":{"0003":{"levels":{"ABYSS":{"best_score":1.0}}}}})"))
      .Merge(doc, Json::parse(R"({"songs":{"0003":{"levels":{"ABYSS":{"best_score":2.0}}}}})"))
      .Merge(doc, Json{{"lastsaved_unix", ServerTimestamp()}});
  ASSERT_TRUE(Await<Unit>([&](auto cb) { c.Documents().Commit(batch, cb); }).ok());
  auto d = GetDoc(c, doc).value();
  EXPECT_EQ(d["songs"]["0003"]["levels"]["ABYSS"]["best_score"], 2.0);

  WriteBatch bad;
  // The first write would be allowed alone; the second goes to another account's document. The
  // comparison with d then shows that Record(3) was not applied either.
  bad.Set(doc, Record(3)).Set("users/" + ou, Record(4));
  EXPECT_EQ(Await<Unit>([&](auto cb) { c.Documents().Commit(bad, cb); }).code(), ErrorCode::kPermissionDenied);
  EXPECT_EQ(GetDoc(c, doc).value(), d);
}

TEST_P(Cloud, DocumentTransactionRunsAgainOnContention) {
  auto& a = h->NewClient();
  auto& b = h->NewClient();
  auto r = SignUp(a, "doctx@example.com", "secret-1");
  ASSERT_TRUE(r.ok());
  ASSERT_TRUE(SignIn(b, "doctx@example.com", "secret-1").ok());
  const std::string entry = "leaderboards/Song0012-ADVANCED/entries/" + r.value().uid;
  const std::string uid = r.value().uid;
  // The entry starts at precision 10. The function below treats a lower number as better and
  // offers 8.
  ASSERT_TRUE(Await<Unit>([&](auto cb) { a.Documents().Set(entry, Entry(uid, 10), cb); }).ok());

  int runs = 0;
  // The first run reads 10 and asks to merge 8, but b has stored 5 meanwhile, so that write must
  // be dropped. The second run reads 5, finds it better than 8 and returns false without writing.
  // This leaves two runs and a stored 5.
  auto out = Await<bool>([&](auto cb) {
    a.Documents().RunTransaction([&](DocumentTransaction& tx) {
      auto cur = tx.Get(entry);
      if (runs++ == 0) {
        // The function runs on the service's own thread: it waits for b without pumping.
        b.Documents().Set(entry, Entry(uid, 5), nullptr);
        b.WaitForPendingWork();
      }
      const int p = cur.ok() ? cur.value()["precision"].get<int>() : -1;
      if (p <= 5) return false;  // the entry is already better
      tx.Merge(entry, Json{{"precision", 8}, {"updatedAt", ServerTimestamp()}});
      return true;
    }, cb);
  });
  ASSERT_TRUE(out.ok()) << out.message();
  // The result carries what the last run returned. False means the function chose not to write;
  // the transaction itself was ok.
  EXPECT_FALSE(out.value());
  EXPECT_EQ(runs, 2);
  EXPECT_EQ(GetDoc(a, entry).value()["precision"], 5);

  auto missing = Await<bool>([&](auto cb) {
    a.Documents().RunTransaction([&](DocumentTransaction& tx) {
      // A missing document answers no_value inside a transaction as well, and Set can then create
      // it in the same run.
      EXPECT_TRUE(tx.Get("leaderboards/Song0000-BASIC/entries/" + r.value().uid).no_value());
      tx.Set("leaderboards/Song0000-BASIC/entries/" + r.value().uid, Entry(r.value().uid, 7));
      return true;
    }, cb);
  });
  ASSERT_TRUE(missing.ok());
  EXPECT_TRUE(missing.value());
  EXPECT_TRUE(GetDoc(a, "leaderboards/Song0000-BASIC/entries/" + r.value().uid).value()["updatedAt"].is_number());
  // A read the rules refuse fails the transaction.
  auto denied = Await<bool>([&](auto cb) {
    a.Documents().RunTransaction([&](DocumentTransaction& tx) {
      // The answer is ignored and the function returns true, yet the transaction has to fail: the
      // refused read alone decides it.
      tx.Get("users/someone-else");
      return true;
    }, cb);
  });
  EXPECT_EQ(denied.code(), ErrorCode::kPermissionDenied);
}

// ---- accounts -----------------------------------------------------------------

TEST_P(Cloud, EmailAccountsAndTheirErrorCodes) {
  auto& c = h->NewClient();
  auto& other = h->NewClient();
  struct Case {
    const char* email;
    const char* pw;
    int32_t code;
  };
  // Sign-up tells a malformed address from a weak password, so each case is faulty in one respect
  // only.
  for (const Case& k : {Case{"not-an-address", "secret-1", ErrorCode::kInvalidEmail},
                        Case{"x@example.com", "123", ErrorCode::kWeakPassword}}) {
    EXPECT_EQ(SignUp(c, k.email, k.pw).code(), k.code) << k.email;
  }
  // Made with capitals and later used in small letters. The second sign-up must collide with it
  // and the sign-in must find it, so letter case does not tell addresses apart.
  auto made = SignUp(c, "Player@Example.com", "secret-1");
  ASSERT_TRUE(made.ok()) << made.message();
  EXPECT_FALSE(made.value().is_anonymous);
  EXPECT_FALSE(made.value().email_verified);
  // Vectors compare in order, so the backend has to list the service's own provider first and the
  // e-mail provider after it.
  EXPECT_EQ(made.value().provider_ids, (std::vector<std::string>{kServiceProviderId, kEmailProviderId}));
  EXPECT_EQ(SignUp(other, "player@example.com", "another-1").code(), ErrorCode::kEmailAlreadyInUse);

  for (const Case& k : {Case{"player@example.com", "wrong-pw", ErrorCode::kWrongPassword},
                        Case{"bad address", "secret-1", ErrorCode::kInvalidEmail}}) {
    EXPECT_EQ(SignIn(other, k.email, k.pw).code(), k.code) << k.email;
  }
  // Any failure passes for an unknown address, while a wrong password for a known one has to give
  // its exact code.
  EXPECT_TRUE(SignIn(other, "nobody@example.com", "secret-1").failed());
  auto in = SignIn(other, "player@example.com", "secret-1");
  ASSERT_TRUE(in.ok());
  EXPECT_EQ(in.value().uid, made.value().uid);

  // Too many wrong passwords lock the address for a while, even for the right one,
  // whatever the letter case.
  int32_t last = 0;
  // Stops at the first lock and tries at most 12 times, so the backend may choose its limit within
  // that. The spelling alternates, so a counter kept per spelling would see only half of the
  // tries.
  for (int i = 0; i < 12 && last != ErrorCode::kTooManyRequests; ++i)
    last = SignIn(other, i % 2 ? "PLAYER@example.com" : "player@example.com", "wrong-pw").code();
  EXPECT_EQ(last, ErrorCode::kTooManyRequests);
  EXPECT_EQ(SignIn(other, "player@example.com", "secret-1").code(), ErrorCode::kTooManyRequests);
  // A day later the lock must be over, and the right password works again.
  h->AdvanceClock(24LL * 3600 * 1000);
  EXPECT_TRUE(SignIn(other, "player@example.com", "secret-1").ok());

  // Signing out takes effect at once, without a pump, and only for this client: c keeps its
  // session on the same account.
  other.Auth().SignOut();
  EXPECT_FALSE(other.Auth().CurrentUser().has_value());
  EXPECT_TRUE(c.Auth().CurrentUser().has_value());
}

TEST_P(Cloud, VerificationAndPasswordResetGoThroughSingleUseMailLinks) {
  auto& c = h->NewClient();
  ASSERT_TRUE(SignUp(c, "mail@example.com", "secret-1").ok());
  ASSERT_TRUE(Await<Unit>([&](auto cb) { c.Auth().SendEmailVerification(cb); }).ok());
  // The clients have no access to mail, so the harness plays the mailbox here and the browser in
  // FollowLink.
  auto link = h->LatestMailLink("mail@example.com", "verifyEmail");
  ASSERT_TRUE(link.has_value());
  // Sending the mail must not verify the address by itself; that takes the link.
  EXPECT_FALSE(Await<UserInfo>([&](auto cb) { c.Auth().ReloadUser(cb); }).value().email_verified);
  ASSERT_TRUE(h->FollowLink(*link, "").ok());
  EXPECT_EQ(h->FollowLink(*link, "").code(), ErrorCode::kInvalidActionCode);  // once only
  // The link is followed outside the client, so the session is reloaded to learn of it.
  auto reloaded = Await<UserInfo>([&](auto cb) { c.Auth().ReloadUser(cb); });
  ASSERT_TRUE(reloaded.ok());
  EXPECT_TRUE(reloaded.value().email_verified);

  // The result is ignored, since a backend may answer ok or an error for an unknown address. What
  // counts is that no mail was sent.
  Await<Unit>([&](auto cb) { c.Auth().SendPasswordResetEmail("ghost@example.com", cb); });
  EXPECT_FALSE(h->LatestMailLink("ghost@example.com", "resetPassword").has_value());
  EXPECT_EQ(Await<Unit>([&](auto cb) { c.Auth().SendPasswordResetEmail("ghost", cb); }).code(),
            ErrorCode::kInvalidEmail);
  ASSERT_TRUE(Await<Unit>([&](auto cb) { c.Auth().SendPasswordResetEmail("mail@example.com", cb); }).ok());
  auto reset = h->LatestMailLink("mail@example.com", "resetPassword");
  ASSERT_TRUE(reset.has_value());
  // A refused password must not use up the link: the next line follows the same one successfully,
  // and only after that is it spent.
  EXPECT_EQ(h->FollowLink(*reset, "x").code(), ErrorCode::kWeakPassword);
  ASSERT_TRUE(h->FollowLink(*reset, "brand-new-1").ok());
  EXPECT_EQ(h->FollowLink(*reset, "brand-new-2").code(), ErrorCode::kInvalidActionCode);
  // A new client has no session of its own, so its sign-ins test the stored password: the old one
  // has to stop working and the new one has to be accepted.
  auto& d = h->NewClient();
  EXPECT_EQ(SignIn(d, "mail@example.com", "secret-1").code(), ErrorCode::kWrongPassword);
  EXPECT_TRUE(SignIn(d, "mail@example.com", "brand-new-1").ok());

  // Reset links expire.
  h->AdvanceClock(1000);
  ASSERT_TRUE(Await<Unit>([&](auto cb) { d.Auth().SendPasswordResetEmail("mail@example.com", cb); }).ok());
  // The earlier link is already spent, so the new mail's link is needed for expiry to be the thing
  // tested.
  auto late = h->LatestMailLink("mail@example.com", "resetPassword");
  ASSERT_TRUE(late.has_value());
  // 30 days are 2,592,000,000 ms, more than a 32-bit int can hold (2,147,483,647). The LL on the
  // first factor makes the whole product 64 bits wide.
  h->AdvanceClock(30LL * 24 * 3600 * 1000);
  EXPECT_EQ(h->FollowLink(*late, "brand-new-3").code(), ErrorCode::kExpiredActionCode);
}

TEST_P(Cloud, PasswordChangeAndDeletionNeedARecentSignIn) {
  auto& c = h->NewClient();
  ASSERT_TRUE(SignUp(c, "recent@example.com", "secret-1").ok());
  h->AdvanceClock(3LL * 3600 * 1000);
  // "secret-2" is accepted further down, so this refusal comes from the age of the sign-in and not
  // from the password.
  EXPECT_EQ(Await<Unit>([&](auto cb) { c.Auth().UpdatePassword("secret-2", cb); }).code(),
            ErrorCode::kRequiresRecentLogin);
  EXPECT_EQ(Await<Unit>([&](auto cb) { c.Auth().DeleteUser(cb); }).code(), ErrorCode::kRequiresRecentLogin);
  EXPECT_EQ(Await<Unit>([&](auto cb) { c.Auth().Reauthenticate(Credential::Email("recent@example.com", "nope-nope"), cb); }).code(),
            ErrorCode::kWrongPassword);
  ASSERT_TRUE(Await<Unit>([&](auto cb) { c.Auth().Reauthenticate(Credential::Email("recent@example.com", "secret-1"), cb); }).ok());
  // Getting kWeakPassword instead of kRequiresRecentLogin shows that the new sign-in already
  // counts.
  EXPECT_EQ(Await<Unit>([&](auto cb) { c.Auth().UpdatePassword("12", cb); }).code(), ErrorCode::kWeakPassword);
  ASSERT_TRUE(Await<Unit>([&](auto cb) { c.Auth().UpdatePassword("secret-2", cb); }).ok());
  auto& d = h->NewClient();
  EXPECT_EQ(SignIn(d, "recent@example.com", "secret-1").code(), ErrorCode::kWrongPassword);
  EXPECT_TRUE(SignIn(d, "recent@example.com", "secret-2").ok());
}

TEST_P(Cloud, LinkingAndUnlinkingProviders) {
  auto& c = h->NewClient();
  auto& other = h->NewClient();
  ASSERT_TRUE(SignUp(other, "taken@example.com", "secret-1").ok());
  auto g = Guest(c);
  ASSERT_TRUE(g.ok());
  EXPECT_TRUE(g.value().is_anonymous);
  EXPECT_EQ(g.value().provider_ids, std::vector<std::string>{kServiceProviderId});

  auto link = [&](const Credential& cred) {
    return Await<UserInfo>([&](auto cb) { c.Auth().LinkWithCredential(cred, cb); });
  };
  // The refused link must leave the guest as it was, because the next link continues with the same
  // session.
  EXPECT_EQ(link(Credential::Email("taken@example.com", "secret-9")).code(), ErrorCode::kEmailAlreadyInUse);
  auto linked = link(Credential::Email("guest@example.com", "secret-9"));
  ASSERT_TRUE(linked.ok()) << linked.message();
  EXPECT_EQ(linked.value().uid, g.value().uid);  // same account, data kept
  EXPECT_FALSE(linked.value().is_anonymous);
  EXPECT_EQ(linked.value().email, "guest@example.com");
  // guest2 is a free address, so the refusal is about the account, which can have only one e-mail
  // sign-in at a time.
  EXPECT_EQ(link(Credential::Email("guest2@example.com", "secret-9")).code(), ErrorCode::kProviderAlreadyLinked);

  // The only sign-in method cannot be removed.
  EXPECT_TRUE(Await<UserInfo>([&](auto cb) { c.Auth().Unlink(kEmailProviderId, cb); }).failed());
  // This provider was never linked, which has its own code, apart from the refusal to remove the
  // last one.
  EXPECT_EQ(Await<UserInfo>([&](auto cb) { c.Auth().Unlink(kGameServiceProviderId, cb); }).code(),
            ErrorCode::kNoSuchProvider);

  // The platform player signs in with a one-time code.
  c.Games().Activate();
  // The player has to be authenticated before the code is requested, since the code stands for
  // that player.
  ASSERT_TRUE(Await<GamePlayer>([&](auto cb) { c.Games().Authenticate(cb); }).ok());
  auto code = Await<std::string>([&](auto cb) { c.Games().RequestServerAuthCode(false, cb); });
  ASSERT_TRUE(code.ok());
  auto with_game = link(Credential::GameService(code.value()));
  ASSERT_TRUE(with_game.ok()) << with_game.message();
  EXPECT_EQ(with_game.value().provider_ids,
            (std::vector<std::string>{kServiceProviderId, kEmailProviderId, kGameServiceProviderId}));
  // Codes are single use.
  EXPECT_EQ(Await<UserInfo>([&](auto cb) { other.Auth().SignInWithCredential(Credential::GameService(code.value()), cb); }).code(),
            ErrorCode::kInvalidCredential);
  // The same call failed above. It works now because the game service remains as a way to sign in.
  auto unlinked = Await<UserInfo>([&](auto cb) { c.Auth().Unlink(kEmailProviderId, cb); });
  ASSERT_TRUE(unlinked.ok());
  EXPECT_EQ(unlinked.value().provider_ids, (std::vector<std::string>{kServiceProviderId, kGameServiceProviderId}));

  // A fresh code signs the platform player into the same account elsewhere.
  auto code2 = Await<std::string>([&](auto cb) { c.Games().RequestServerAuthCode(false, cb); });
  auto& d = h->NewClient();
  auto game_in = Await<UserInfo>([&](auto cb) { d.Auth().SignInWithCredential(Credential::GameService(code2.value()), cb); });
  ASSERT_TRUE(game_in.ok());
  // The uid is still the one the guest got at the start, after linking two providers and removing
  // one, so the data stored under it stays reachable.
  EXPECT_EQ(game_in.value().uid, g.value().uid);
  // A made-up code gets the same answer as a spent one.
  EXPECT_EQ(Await<UserInfo>([&](auto cb) { d.Auth().SignInWithCredential(Credential::GameService("0badc0de"), cb); }).code(),
            ErrorCode::kInvalidCredential);
}

TEST_P(Cloud, DeletionRemovesEverythingTheAccountOwned) {
  auto& c = h->NewClient();
  auto& keep = h->NewClient();
  // This is a second session of the account to be deleted, while keep belongs to another account
  // whose data must survive.
  auto& same = h->NewClient();
  auto r = SignUp(c, "gone@example.com", "secret-1");
  ASSERT_TRUE(r.ok());
  ASSERT_TRUE(SignIn(same, "gone@example.com", "secret-1").ok());
  const std::string uid = r.value().uid;
  const std::string ku = GuestUid(keep);
  ASSERT_TRUE(Set(c, UserPath(uid, "MainData/rating"), 5).ok());
  ASSERT_TRUE(Set(keep, UserPath(ku, "MainData/rating"), 6).ok());
  // The function ignores the current value, as both codes are free here. Each account still writes
  // its own uid, which the rules demand.
  auto claim = [&](CloudBackend& cl, const std::string& path, const std::string& id) {
    return Await<TransactionOutcome>([&](auto cb) {
      cl.Realtime().RunTransaction(path, [id](const std::optional<Json>&) { return TransactionDecision::Set(Json(id)); }, cb);
    });
  };
  ASSERT_TRUE(claim(c, "AccountCodes/100000000001", uid).ok());
  ASSERT_TRUE(claim(keep, "AccountCodes/100000000002", ku).ok());
  ASSERT_TRUE(Await<Unit>([&](auto cb) { c.Documents().Set("users/" + uid, Json{{"songs", Json::object()}}, cb); }).ok());
  ASSERT_TRUE(Await<Unit>([&](auto cb) { c.Documents().Set("leaderboards/Song0001-BASIC/entries/" + uid, Entry(uid, 1), cb); }).ok());
  ASSERT_TRUE(Await<Unit>([&](auto cb) { keep.Documents().Set("leaderboards/Song0001-BASIC/entries/" + ku, Entry(ku, 2), cb); }).ok());

  // Starts with a user in it, so that an empty state at the end can only have come from the
  // listener.
  std::optional<UserInfo> state = UserInfo{};
  c.Auth().AddStateListener([&](const std::optional<UserInfo>& u) { state = u; });
  h->Pump();
  // No new sign-in is needed first: the account was made in this test and the clock has not moved
  // since.
  ASSERT_TRUE(Await<Unit>([&](auto cb) { c.Auth().DeleteUser(cb); }).ok());
  h->Pump();
  EXPECT_FALSE(state.has_value());
  EXPECT_FALSE(c.Auth().CurrentUser().has_value());
  EXPECT_TRUE(SignIn(c, "gone@example.com", "secret-1").failed());
  // The other device's session of that account is gone too.
  EXPECT_EQ(Get(same, UserPath(uid, "MainData")).code(), ErrorCode::kPermissionDenied);

  // Nothing of the deleted account is left; the other account is untouched.
  EXPECT_TRUE(Get(keep, "AccountCodes/100000000001").no_value());
  // keep does the reading here because c has no session any more.
  EXPECT_EQ(Get(keep, "AccountCodes/100000000002").value(), ku);
  EXPECT_EQ(Get(keep, UserPath(ku, "MainData/rating")).value(), 6);
  EXPECT_TRUE(GetDoc(keep, "leaderboards/Song0001-BASIC/entries/" + ku).ok());
  // A new account with the same address starts empty.
  auto again = SignUp(c, "gone@example.com", "secret-1");
  ASSERT_TRUE(again.ok());
  // Data is stored under the uid, so a new uid keeps the new account away from the old one's
  // paths.
  EXPECT_NE(again.value().uid, uid);
}

TEST_P(Cloud, SignInStateListenerFollowsTheSession) {
  auto& c = h->NewClient();
  std::vector<std::string> states;
  auto id = c.Auth().AddStateListener([&](const std::optional<UserInfo>& u) { states.push_back(u ? u->uid : "-"); });
  // Delivers the state at registration: nobody is signed in, so the list starts with "-".
  h->Pump();
  const std::string uid = GuestUid(c);
  // Follows the sign-in without an explicit pump between them. The listener must still get both
  // changes, the uid and then "-", and not just the final state.
  c.Auth().SignOut();
  h->Pump();
  EXPECT_EQ(states, (std::vector<std::string>{"-", uid, "-"}));
  c.Auth().RemoveStateListener(id);
  // This sign-in would add a fourth state if the listener were still registered.
  GuestUid(c);
  h->Pump();
  EXPECT_EQ(states.size(), 3u);
}

TEST_P(Cloud, AchievementProgressAndAnalyticsAreAccepted) {
  auto& c = h->NewClient();
  // Progress is refused until the player is authenticated; the same call succeeds further down.
  EXPECT_TRUE(Await<Unit>([&](auto cb) { c.Games().ReportProgress("ach_disc_1000", 100, cb); }).failed());
  c.Games().Activate();
  ASSERT_TRUE(Await<GamePlayer>([&](auto cb) { c.Games().Authenticate(cb); }).ok());
  EXPECT_TRUE(Await<Unit>([&](auto cb) { c.Games().ReportProgress("ach_disc_1000", 100, cb); }).ok());
  // Analytics calls give no answer to check. The test shows only that they are taken, with text,
  // integer and floating-point parameters.
  c.Analytics().SetUserId("u1");
  c.Analytics().SetUserProperty("login_state", "logged_in");
  c.Analytics().LogEvent("play_started", {{"song_id", std::string("0001")}, {"gauge", int64_t{1}}, {"note_speed", 2.5}});
}

}  // namespace

// Runs every Cloud test once for each registered harness. HarnessName becomes part of the test
// name, so harness names have to be unique, not empty, and made of letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Backends, Cloud, ::testing::ValuesIn(RegisteredHarnesses()), HarnessName);

}  // namespace lx::cloud::testing
