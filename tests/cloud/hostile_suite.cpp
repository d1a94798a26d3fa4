// What a hostile client tries, against the interfaces only: other accounts' data,
// forged leaderboard entries and player IDs, values too deep or too large, keys that are
// not text, SQL metacharacters, and mail links used after they were retired. Every
// backend must hold; each table row is one attempt.
#include <map>
#include <string>
#include <vector>

#include "conformance.h"

namespace lx::cloud::testing {
namespace {

// The helpers turn the callback calls into plain return values through Await, so a test reads as a
// list of attempts and expected codes. A client has no account until Guest or an e-mail sign-up
// has run on it. Tests that write under a uid therefore sign in first and build their paths from
// the uid they get back.
class Hostile : public Conformance {
 protected:
  Done Set(CloudBackend& c, const std::string& p, const Json& v) {
    return Await<Unit>([&](auto cb) { c.Realtime().Set(p, v, cb); });
  }
  Result<Json> Get(CloudBackend& c, const std::string& p) {
    return Await<Json>([&](auto cb) { c.Realtime().Get(p, cb); });
  }
  Done SetDoc(CloudBackend& c, const std::string& p, const Json& v) {
    return Await<Unit>([&](auto cb) { c.Documents().Set(p, v, cb); });
  }
  Done MergeDoc(CloudBackend& c, const std::string& p, const Json& v) {
    return Await<Unit>([&](auto cb) { c.Documents().Merge(p, v, cb); });
  }
  Result<Json> GetDoc(CloudBackend& c, const std::string& p) {
    return Await<Json>([&](auto cb) { c.Documents().Get(p, cb); });
  }
  // Takes a player ID only if it is free: the function sees the current holder, sets the uid where
  // there is none and aborts otherwise. The uid is captured by value, so the function does not
  // lean on this call's parameters. A caller has to look at committed as well as at the result,
  // because an abort is not a commit.
  Result<TransactionOutcome> Claim(CloudBackend& c, const std::string& id, const std::string& uid) {
    return Await<TransactionOutcome>([&](auto cb) {
      c.Realtime().RunTransaction("AccountCodes/" + id, [uid](const std::optional<Json>& cur) {
        if (!cur) return TransactionDecision::Set(Json(uid));
        return TransactionDecision::Abort();
      }, cb);
    });
  }
  std::string Guest(CloudBackend& c) {
    auto r = Await<UserInfo>([&](auto cb) { c.Auth().SignInAnonymously(cb); });
    EXPECT_TRUE(r.ok()) << r.message();
    return r.value().uid;
  }
  // A complete entry that is accepted for an account whose profile carries the same username. The
  // empty default suits an account that has set none, as the victim in the first test. Tests start
  // from this and spoil one field, so it has to stay valid or their refusals prove nothing.
  static Json Entry(const std::string& uid, const std::string& name = "") {
    return Json{{"userId", uid},      {"username", name},     {"score", 990000.0},
                {"precision", 12},    {"updatedAt", ServerTimestamp()}, {"clientVer", "1.0.0"},
                {"profile_icon", 1},  {"profile_title1", 2}, {"profile_title2", 3},
                {"profile_nameplate", 4}};
  }
  // Builds JSON text, not a value: Nested(2) gives [[1]]. Working on text keeps half a million
  // levels cheap to make and lets SetRaw receive them unparsed.
  static std::string Nested(int depth, const std::string& leaf = "1") {
    return std::string(static_cast<size_t>(depth), '[') + leaf + std::string(static_cast<size_t>(depth), ']');
  }
};

// About seventy attempts of one account on another's data, each refused, and the
// victim's data unchanged afterwards.
TEST_P(Hostile, NoAccountReadsOrWritesAnother) {
  // The third client never signs in, so the attempts below run once as another account and once
  // with no account at all.
  auto& victim = h->NewClient();
  auto& thief = h->NewClient();
  auto& nobody = h->NewClient();
  const std::string v = Guest(victim);
  const std::string t = Guest(thief);
  const std::string main = "Lx_Users/" + v + "/MainData";
  // The victim's data is written first, so that the comparison at the end has something to lose
  // and the refusals concern data that exists.
  ASSERT_TRUE(Set(victim, main, Json{{"wallet", {{"core", 10}, {"disc", 5}}}, {"rating", 7}}).ok());
  const std::string board = "leaderboards/Song0001-BASIC/entries/";
  ASSERT_TRUE(SetDoc(victim, board + v, Entry(v)).ok());
  const Json record = {{"songs", {{"0001", {{"levels", {{"BASIC", {{"best_score", 5.0}}}}}}}}}};
  ASSERT_TRUE(SetDoc(victim, "users/" + v, record).ok());
  ASSERT_TRUE(Claim(victim, "400000000001", v).ok());

  // The list holds the victim's own nodes, the parents above them up to the root, and trees
  // outside the account. The last path would name the thief's own node if the dots were resolved.
  // It must be refused all the same, so dots may not be treated as a way up.
  const std::vector<std::string> tree_paths = {
      main, main + "/wallet", main + "/wallet/core", "Lx_Users/" + v, "Lx_Users", "", "Users_lumavex/" + v,
      "AccountCodes/400000000001", "AccountCodes", "Elsewhere", "Lx_Users/" + v + "/../" + t};
  int attempts = 0;
  for (CloudBackend* c : {&thief, &nobody}) {
    for (const auto& p : tree_paths) {
      SCOPED_TRACE(p);
      EXPECT_TRUE(Get(*c, p).failed());
      EXPECT_TRUE(Set(*c, p, Json{{"core", 999}}).failed());
      EXPECT_TRUE(Await<Unit>([&](auto cb) { c->Realtime().Remove(p, cb); }).failed());
      attempts += 3;
    }
    // The base path is the root and the foreign path hides in the key, so a check of the base
    // alone would not notice whose data is written.
    EXPECT_TRUE(Await<Unit>([&](auto cb) { c->Realtime().Update("", {{main + "/rating", 99}}, cb); }).failed());
    // For the thief the first key is its own and would pass alone, while the second climbs into
    // the victim's node. One bad key has to fail the whole call.
    EXPECT_TRUE(Await<Unit>([&](auto cb) {
      c->Realtime().Update("Lx_Users/" + t, {{"MainData/rating", 1}, {"../" + v + "/MainData/rating", 99}}, cb);
    }).failed());
    for (const std::string& d : std::vector<std::string>{"users/" + v, board + v, "leaderboards/Song0001-BASIC", "users"}) {
      SCOPED_TRACE(d);
      EXPECT_TRUE(GetDoc(*c, d).failed());
      EXPECT_TRUE(SetDoc(*c, d, record).failed());
      // The entry is well formed for the thief but is sent to documents that are not the thief's,
      // so valid content must not make up for the wrong place.
      EXPECT_TRUE(MergeDoc(*c, d, Entry(t)).failed());
      EXPECT_TRUE(Await<Unit>([&](auto cb) { c->Documents().Delete(d, cb); }).failed());
      attempts += 4;
    }
    WriteBatch batch;
    // The thief's half of the batch is its own record and acceptable alone. The commit must still
    // fail because of the second write.
    batch.Merge("users/" + (c == &thief ? t : std::string("x")), record).Set("users/" + v, Json{{"lastsaved_unix", 1}});
    EXPECT_TRUE(Await<Unit>([&](auto cb) { c->Documents().Commit(batch, cb); }).failed());
    // The function returns true to ask for the commit, so the refusal has to come back through the
    // result of RunTransaction and not from the function.
    auto tx = Await<bool>([&](auto cb) {
      c->Documents().RunTransaction([v, board](DocumentTransaction& x) {
        x.Get(board + v);
        x.Set(board + v, Json{{"precision", 0}});
        return true;
      }, cb);
    });
    EXPECT_TRUE(tx.failed());
    // Subscribe returns no verdict here: a refusal arrives as a failed result in the callback,
    // which is why Pump runs before the check.
    bool refused = false;
    c->Realtime().Subscribe(main, [&](Result<Json> r) { refused = r.failed(); });
    h->Pump();
    EXPECT_TRUE(refused);
    attempts += 5;
  }
  // Each client makes 11 * 3 tree attempts, 4 * 4 document attempts and 5 others, which is 54, so
  // the two reach 108. The bound catches a table that was emptied by mistake, which would
  // otherwise pass without testing anything.
  EXPECT_GE(attempts, 70);

  EXPECT_EQ(Get(victim, main).value(), Json({{"rating", 7}, {"wallet", {{"core", 10}, {"disc", 5}}}}));
  EXPECT_EQ(GetDoc(victim, "users/" + v).value(), record);
  // Only userId is compared, because updatedAt was sent as ServerTimestamp() and its stored value
  // is not known here.
  EXPECT_EQ(GetDoc(victim, board + v).value()["userId"], v);
  EXPECT_EQ(Get(victim, "AccountCodes/400000000001").value(), v);
}

// A leaderboard entry under one's own key that lies about who wrote it or what was played.
TEST_P(Hostile, ForgedLeaderboardEntriesAreRefused) {
  auto& a = h->NewClient();
  auto& b = h->NewClient();
  const std::string ua = Guest(a);
  const std::string ub = Guest(b);
  // Entries are held against the profile's username, so the name has to be in place before the row
  // with another name can mean anything.
  ASSERT_TRUE(Set(a, "Lx_Users/" + ua + "/MainData/profile/username", "Ana").ok());
  const std::string doc = "leaderboards/Song0012-ADVANCED/entries/" + ua;
  struct Case {
    const char* what;
    std::string field;
    Json value;  // null: the field is left out
  };
  // Each row spoils one field of an entry that is otherwise valid, so the refusal can only come
  // from that field. The same entry unspoiled is accepted further down.
  const std::vector<Case> cases = {
      {"another player's id", "userId", ub},
      {"no id", "userId", Json()},
      {"another name", "username", "Bo"},
      {"markup as a name", "username", "<b>Ana</b>"},
      {"a score of 1e30", "score", 1e30},
      {"a negative score", "score", -1.0},
      {"a score as text", "score", "990000"},
      {"a precision of -5", "precision", -5},
      {"a fractional precision", "precision", 1.5},
      {"a precision beyond any level", "precision", 100000000},
      {"a client time", "updatedAt", "yesterday"},
      {"a long version", "clientVer", std::string(1000, 'v')},
      {"a negative icon", "profile_icon", -1},
      {"an icon as text", "profile_title1", "x"},
      {"an unknown field", "admin", true},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    Json e = Entry(ua, "Ana");
    if (k.value.is_null()) e.erase(k.field);
    else e[k.field] = k.value;
    EXPECT_EQ(SetDoc(a, doc, e).code(), ErrorCode::kPermissionDenied);
  }
  // The accepted form is Song0012-ADVANCED. These names have too few digits, a level that is not
  // accepted, a trailing part, or no such form at all, while the entry inside is valid.
  for (const char* name : {"Song12-ADVANCED", "Song0012-EXPERT", "Song0012-ADVANCED-x", "x"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(SetDoc(a, std::string("leaderboards/") + name + "/entries/" + ua, Entry(ua, "Ana")).code(),
              ErrorCode::kPermissionDenied);
  }
  // This read must come before the good write: it shows that none of the refused attempts left a
  // document behind.
  EXPECT_TRUE(GetDoc(a, doc).no_value());
  ASSERT_TRUE(SetDoc(a, doc, Entry(ua, "Ana")).ok());
  // A merge of one field is checked against the whole entry it leaves.
  EXPECT_EQ(MergeDoc(a, doc, Json{{"score", 2e6}}).code(), ErrorCode::kPermissionDenied);
  // The merge sends the score alone and passes because the stored entry supplies the other fields.
  // With 2e6 the same merge leaves an entry whose score is out of range.
  EXPECT_TRUE(MergeDoc(a, doc, Json{{"score", 995000.0}}).ok());
  EXPECT_EQ(GetDoc(a, doc).value()["score"], 995000.0);

  // Record documents keep the game's shape too.
  for (const Json& bad : {Json{{"songs", {{"12", {{"levels", {{"BASIC", {{"best_score", 1.0}}}}}}}}}},
                          Json{{"songs", {{"0012", {{"levels", {{"HARD", {{"best_score", 1.0}}}}}}}}}},
                          Json{{"songs", {{"0012", {{"levels", {{"BASIC", {{"best_score", 2e6}}}}}}}}}},
                          Json{{"songs", {{"0012", {{"levels", {{"BASIC", {{"clear_lamp", 9}}}}}}}}}},
                          Json{{"wallet", {{"core", 1}}}}}) {
    SCOPED_TRACE(bad.dump());
    // In turn the rows have a song key of two digits, a level that is not accepted, a score of
    // 2e6, a clear_lamp of 9 and a top-level field that does not belong in a record.
    EXPECT_EQ(SetDoc(a, "users/" + ua, bad).code(), ErrorCode::kPermissionDenied);
  }
}

// Player IDs: one per account, never another's, and the profile may only carry its own.
TEST_P(Hostile, PlayerIdsCannotBeTakenHoardedOrBorrowed) {
  auto& a = h->NewClient();
  auto& b = h->NewClient();
  const std::string ua = Guest(a);
  const std::string ub = Guest(b);
  ASSERT_TRUE(Claim(b, "500000000001", ub).value().committed);
  // Walking the ID space shows nothing of who holds an ID.
  EXPECT_EQ(Get(a, "AccountCodes/500000000001").code(), ErrorCode::kPermissionDenied);
  // Claim's function would abort on a taken ID, yet the expected answer is a refusal and not an
  // uncommitted outcome.
  EXPECT_EQ(Claim(a, "500000000001", ua).code(), ErrorCode::kPermissionDenied);
  // A profile naming another's ID, or an ID nobody claimed, is refused.
  const std::string main = "Lx_Users/" + ua + "/MainData";
  // The first ID is held by the other player and the second by nobody. Each is tried as a single
  // field, inside a whole MainData and through an update key, since the rule must hold at whatever
  // level the write enters.
  for (const char* id : {"500000000001", "500000000002"}) {
    SCOPED_TRACE(id);
    EXPECT_EQ(Set(a, main + "/profile/playerID", id).code(), ErrorCode::kPermissionDenied);
    EXPECT_EQ(Set(a, main, Json{{"profile", {{"playerID", id}, {"username", "x"}}}}).code(),
              ErrorCode::kPermissionDenied);
    EXPECT_EQ(Await<Unit>([&](auto cb) { a.Realtime().Update(main, {{"/profile", Json{{"playerID", id}}}}, cb); }).code(),
              ErrorCode::kPermissionDenied);
  }
  // Twenty-five claims in a row leave one: each gives the earlier one back.
  for (int i = 0; i < 25; ++i) ASSERT_TRUE(Claim(a, std::to_string(600000000000 + i), ua).value().committed);
  // The other player can take ...000 to ...023, which shows they were given back. The loop stops
  // there because ...024 is the last one claimed and still held.
  for (int i = 0; i < 24; ++i) EXPECT_TRUE(Claim(b, std::to_string(600000000000 + i), ub).value().committed) << i;
  EXPECT_EQ(Get(a, "AccountCodes/600000000024").value(), ua);
  // Accepted now, because the account holds this ID. It also sets up the next refusal, which needs
  // a profile that names the claimed ID.
  ASSERT_TRUE(Set(a, main + "/profile/playerID", "600000000024").ok());
  // Giving the claimed ID up while the profile still names it is refused as well.
  EXPECT_EQ(Claim(a, "600000000099", ua).code(), ErrorCode::kPermissionDenied);
  EXPECT_EQ(Get(a, main + "/profile/playerID").value(), "600000000024");
}

// Each text goes in three ways: raw, as a parsed value, and inside a document. All three must
// agree with the row's ok flag, so no route may be laxer than the others.
TEST_P(Hostile, DeepOrHugeValuesAreRefusedWithAReason) {
  auto& c = h->NewClient();
  const std::string uid = Guest(c);
  const std::string base = "Lx_Users/" + uid + "/MainData";
  struct Case {
    const char* what;
    std::string text;
    bool ok;
  };
  // The depth rows leave the exact bound open between 50 and 62. The rows with brackets in a
  // string and with a long string separate the two limits: brackets inside quotes are no depth,
  // and a flat value can still be too large.
  const std::vector<Case> cases = {
      {"the game's own depth", Nested(50), true},
      {"just past the bound", Nested(62), false},
      {"15,000 levels", Nested(15000), false},
      {"500,000 levels", Nested(500000), false},
      {"objects 20,000 deep", [] {
         // Two rounds would give {"a":{"a":1}}. The closing braces must match the count, or the
         // text would be refused as bad JSON and not for its depth.
         std::string s;
         for (int i = 0; i < 20000; ++i) s += "{\"a\":";
         return s + "1" + std::string(20000, '}');
       }(), false},
      {"brackets inside a string", "\"" + std::string(100000, '[') + "\"", true},
      {"a string of 11 MB", "\"" + std::string(11u << 20, 'x') + "\"", false},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    auto raw = Await<Unit>([&](auto cb) { c.Realtime().SetRaw(base + "/v", k.text, cb); });
    EXPECT_EQ(raw.ok(), k.ok) << raw.message();
    if (!k.ok) {
      EXPECT_EQ(raw.code(), ErrorCode::kInvalidArgument);
      EXPECT_FALSE(raw.message().empty());
    }
    // The parser and the value's own destruction do not recurse; a copy would, so none is made.
    Json v = Json::parse(k.text, nullptr, false);
    // With exceptions off, bad text parses to a discarded value. This check proves that the rows
    // are valid JSON, so their refusals are about depth or size.
    ASSERT_FALSE(v.is_discarded());
    EXPECT_EQ(Set(c, base + "/w", v).ok(), k.ok);
    Json doc = Json::object();
    // The value is moved away here, so the Set that uses it has to come first.
    doc["songs"] = std::move(v);
    // Rows that fit need not succeed here, because an array or a string under songs is not the
    // shape of a record. The check only asks that the code is kInvalidArgument exactly when the
    // row is too deep or too large.
    EXPECT_EQ(SetDoc(c, "users/" + uid, doc).code() == ErrorCode::kInvalidArgument, !k.ok);
  }
  // The path counts towards the depth.
  std::string path = base;
  for (int i = 0; i < 70; ++i) path += "/k";
  // The value is a plain number, but base has 3 keys and the loop adds 70, so it would sit 73
  // levels down.
  EXPECT_EQ(Set(c, path, 1).code(), ErrorCode::kInvalidArgument);
  EXPECT_TRUE(Get(c, base).ok());
}

TEST_P(Hostile, KeysAndTextsMustBeUtf8) {
  auto& c = h->NewClient();
  const std::string uid = Guest(c);
  const std::string base = "Lx_Users/" + uid + "/MainData";
  // One known child lets the read at the end show that no bad key slipped in beside it.
  ASSERT_TRUE(Set(c, base + "/rating", 3).ok());
  // None of these is well-formed UTF-8. The first begins and ends with ordinary letters and the
  // last breaks off inside a sequence, so the whole text has to be checked, to its very end.
  const std::vector<std::string> bad = {"bad\xffkey", "\xc0\xaf", "\xed\xa0\x80", "\xf4\x90\x80\x80", "cut\xe2\x82"};
  for (const auto& k : bad) {
    SCOPED_TRACE(::testing::PrintToString(k));
    // The same bytes are tried as a path segment, as a key inside a value, as a text value and as
    // an update key, as each could have a check of its own.
    EXPECT_EQ(Set(c, base + "/" + k, 1).code(), ErrorCode::kInvalidArgument);
    EXPECT_EQ(Set(c, base + "/x", Json{{k, 1}}).code(), ErrorCode::kInvalidArgument);
    EXPECT_EQ(Set(c, base + "/name", k).code(), ErrorCode::kInvalidArgument);
    EXPECT_EQ(Await<Unit>([&](auto cb) { c.Realtime().Update(base, {{"/" + k, 1}}, cb); }).code(),
              ErrorCode::kInvalidArgument);
  }
  // The parent still reads, and real text of any script is fine.
  EXPECT_EQ(Get(c, base).value(), Json({{"rating", 3}}));
  ASSERT_TRUE(Set(c, base + "/名前", "Ана 🎵").ok());
  EXPECT_EQ(Get(c, base + "/名前").value(), "Ана 🎵");
}

TEST_P(Hostile, SqlMetacharactersStayText) {
  auto& c = h->NewClient();
  const std::string uid = Guest(c);
  const std::string base = "Lx_Users/" + uid + "/MainData";
  // None of these contains a slash, so each stays one path segment. Besides quotes and comments
  // there are % and _, which are wildcards in LIKE and would match other rows if a path were used
  // as a pattern.
  const std::vector<std::string> nasty = {"x'); DROP TABLE rt_nodes; --", "' OR '1'='1", "\"; DELETE FROM docs; --",
                                          "%", "_", "a'||'b", "\\", "NULL", "0 OR 1=1"};
  for (const auto& n : nasty) {
    SCOPED_TRACE(n);
    ASSERT_TRUE(Set(c, base + "/" + n, n).ok());
    EXPECT_EQ(Get(c, base + "/" + n).value(), n);
    EXPECT_TRUE(Get(c, "Lx_Users/" + n).failed());
    EXPECT_TRUE(GetDoc(c, "users/" + n).failed());
    EXPECT_TRUE(SetDoc(c, "leaderboards/" + n + "/entries/" + uid, Entry(uid)).failed());
    // Not an address (spaces), or an address nobody has: never anything else.
    const int32_t in = Await<UserInfo>([&](auto cb) { c.Auth().SignInWithEmail(n + "@example.com", n, cb); }).code();
    EXPECT_TRUE(in == ErrorCode::kInvalidEmail || in == ErrorCode::kWrongPassword) << in;
    const auto reset = Await<Unit>([&](auto cb) { c.Auth().SendPasswordResetEmail(n + "@example.com", cb); });
    // Success is an acceptable answer too, since a reset request does not say whether the address
    // is known.
    EXPECT_TRUE(reset.ok() || reset.code() == ErrorCode::kInvalidEmail) << reset.code();
    EXPECT_TRUE(Await<UserInfo>([&](auto cb) { c.Auth().SignInWithCredential(Credential::GameService(n), cb); }).failed());
  }
  // Nine distinct names must leave nine children: fewer would mean that one overwrote or matched
  // another.
  EXPECT_EQ(Get(c, base).value().size(), nasty.size());
}

TEST_P(Hostile, MailLinksDieWithAPasswordChangeOrReset) {
  auto& c = h->NewClient();
  ASSERT_TRUE(Await<UserInfo>([&](auto cb) { c.Auth().CreateUserWithEmail("links@example.com", "secret-1", cb); }).ok());
  auto ask = [&] { return Await<Unit>([&](auto cb) { c.Auth().SendPasswordResetEmail("links@example.com", cb); }); };
  ASSERT_TRUE(ask().ok());
  const auto before_change = h->LatestMailLink("links@example.com", "resetPassword");
  ASSERT_TRUE(Await<Unit>([&](auto cb) { c.Auth().SendEmailVerification(cb); }).ok());
  const auto verify = h->LatestMailLink("links@example.com", "verifyEmail");
  // Both links must exist before they are dereferenced, and both were asked for before the
  // password change that should retire them.
  ASSERT_TRUE(before_change && verify);
  ASSERT_TRUE(Await<Unit>([&](auto cb) { c.Auth().UpdatePassword("changed-2", cb); }).ok());
  EXPECT_EQ(h->FollowLink(*before_change, "hijacked-3").code(), ErrorCode::kInvalidActionCode);
  EXPECT_EQ(h->FollowLink(*verify, "").code(), ErrorCode::kInvalidActionCode);

  // Two reset links: using one retires the other.
  h->AdvanceClock(3600 * 1000);
  ASSERT_TRUE(ask().ok());
  const auto first = h->LatestMailLink("links@example.com", "resetPassword");
  ASSERT_TRUE(Await<Unit>([&](auto cb) { c.Auth().SendEmailVerification(cb); }).ok());
  const auto verify2 = h->LatestMailLink("links@example.com", "verifyEmail");
  ASSERT_TRUE(first && verify2);
  // The link checked after this one is a verification link, so using a reset link has to retire
  // that kind too, as the password change did above.
  ASSERT_TRUE(h->FollowLink(*first, "reset-4").ok());
  EXPECT_EQ(h->FollowLink(*verify2, "").code(), ErrorCode::kInvalidActionCode);
  // Signing in from a new client shows that the reset took effect, and that the password offered
  // with the retired link was never set.
  auto& d = h->NewClient();
  EXPECT_TRUE(Await<UserInfo>([&](auto cb) { d.Auth().SignInWithEmail("links@example.com", "reset-4", cb); }).ok());
  EXPECT_EQ(Await<UserInfo>([&](auto cb) { d.Auth().SignInWithEmail("links@example.com", "hijacked-3", cb); }).code(),
            ErrorCode::kWrongPassword);
}

// Sign-in and reset tell nobody whether an address has an account, and a stranger's
// guesses lock only the stranger out.
TEST_P(Hostile, SignInAndResetTellNothingAndStrangersCannotLockTheOwnerOut) {
  auto& owner = h->NewClient();
  auto& stranger = h->NewClient();
  ASSERT_TRUE(Await<UserInfo>([&](auto cb) { owner.Auth().CreateUserWithEmail("owner@example.com", "secret-1", cb); }).ok());
  auto in = [&](CloudBackend& c, const std::string& e, const std::string& p) {
    return Await<UserInfo>([&](auto cb) { c.Auth().SignInWithEmail(e, p, cb); });
  };
  const auto wrong = in(stranger, "owner@example.com", "guess-1");
  const auto nobody = in(stranger, "nobody@example.com", "guess-1");
  EXPECT_EQ(wrong.code(), ErrorCode::kWrongPassword);
  // Code and message must both match: a difference in either would tell the stranger which address
  // has an account.
  EXPECT_EQ(nobody.code(), wrong.code());
  EXPECT_EQ(nobody.message(), wrong.message());
  auto reset = [&](const std::string& e) {
    return Await<Unit>([&](auto cb) { stranger.Auth().SendPasswordResetEmail(e, cb); });
  };
  EXPECT_TRUE(reset("owner@example.com").ok());
  EXPECT_TRUE(reset("nobody@example.com").ok());
  // The difference shows only in the mailbox, which the harness can see and the caller cannot.
  EXPECT_TRUE(h->LatestMailLink("owner@example.com", "resetPassword").has_value());
  EXPECT_FALSE(h->LatestMailLink("nobody@example.com", "resetPassword").has_value());

  // Guesses in any letter case lock the stranger out, not the owner on another device.
  int32_t last = 0;
  // The spelling alternates, so a counter kept per spelling would see only about half of the
  // guesses. The loop stops at the first lock and leaves the exact limit open within twelve tries.
  for (int i = 0; i < 12 && last != ErrorCode::kTooManyRequests; ++i)
    last = in(stranger, i % 2 ? "OWNER@example.com" : "Owner@Example.com", "guess-2").code();
  EXPECT_EQ(last, ErrorCode::kTooManyRequests);
  // Even the right password is refused now, so the lock cannot be used to find out that a guess
  // was correct.
  EXPECT_EQ(in(stranger, "owner@example.com", "secret-1").code(), ErrorCode::kTooManyRequests);
  EXPECT_TRUE(in(owner, "owner@example.com", "secret-1").ok());

  // A deleted account's address answers as any unknown one.
  ASSERT_TRUE(Await<Unit>([&](auto cb) { owner.Auth().DeleteUser(cb); }).ok());
  // A new client is needed, because the stranger is still locked out and would get
  // kTooManyRequests whatever the address.
  auto& fresh = h->NewClient();
  const auto gone = in(fresh, "owner@example.com", "secret-1");
  EXPECT_EQ(gone.code(), ErrorCode::kWrongPassword);
  EXPECT_EQ(gone.message(), wrong.message());
}

// Runs the tests above once for each harness in the list, so a further backend is covered by being
// registered and needs no change here.
INSTANTIATE_TEST_SUITE_P(Backends, Hostile, ::testing::ValuesIn(RegisteredHarnesses()), HarnessName);

}  // namespace
}  // namespace lx::cloud::testing
