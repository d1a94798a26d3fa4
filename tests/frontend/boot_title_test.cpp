/*
 * Tests the way from program start to the lobby: choosing a resolution, the boot gate's checks,
 * the loading hold and the login on the title scene. The fakes store callbacks instead of
 * answering, so a test can look at the state while a request is open and then release the answer
 * itself. FakeBoot is answered one request at a time, while FakeTitle drains its queue. Both flows
 * report through a real PopupStack, whose buttons the tests press by box id. The tutorial key in
 * the prefs links the flows: the gate reads it and a loaded title leaves it set.
 */
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "catalogue/text_table.h"
#include "frontend/boot.h"
#include "frontend/popups.h"
#include "frontend/scene_flow.h"
#include "frontend/title.h"
#include "test_support.h"

namespace lx::frontend {
namespace {

// The boot size caps the height at 1080 and scales the width by the same ratio: 3120x1440 becomes
// 3120 * 1080 / 1440 = 2340 by 1080. A smaller device keeps its own size. ScaledResolution then
// works from the boot size, not the device size.
TEST(BootResolution, Table) {
  struct Case {
    int w0, h0;
    Resolution boot;
    // Requested height for the second step. 720 on a 2400x1080 boot gives 2400 * 720 / 1080 = 1600
    // wide; a request above the boot height changes nothing.
    int p;
    Resolution scaled;
  };
  const Case cases[] = {
      {3120, 1440, {2340, 1080}, 1080, {2340, 1080}},
      {1280, 720, {1280, 720}, 1080, {1280, 720}},
      {2400, 1080, {2400, 1080}, 720, {1600, 720}},  // 2/3 scale
      {2400, 1080, {2400, 1080}, 540, {1200, 540}},
      {2400, 1080, {2400, 1080}, 1440, {2400, 1080}},  // never above the device size
      {2960, 1440, {2220, 1080}, 1080, {2220, 1080}},
      {2001, 1082, {1997, 1080}, 1080, {1997, 1080}},  // 1997.3 rounds to nearest
  };
  for (const auto& c : cases) {
    const Resolution b = ChooseBootResolution(c.w0, c.h0);
    EXPECT_EQ(b, c.boot) << c.w0 << "x" << c.h0;
    EXPECT_EQ(ScaledResolution(b, c.p), c.scaled) << c.w0 << "x" << c.h0 << " p" << c.p;
  }
}

// Its fields are switches the test flips between steps, so one gate can be led from failure to
// success without being rebuilt.
struct FakeBoot : BootServices {
  bool reachable = true;
  // Callbacks in the order the gate asked; the size doubles as the count of requests still
  // unanswered.
  std::vector<std::function<void(ServerInfoOutcome)>> pending;
  int quits = 0;
  std::string store_problem;  // empty: the store opened
  bool retry_opens = false;
  int retries = 0;
  bool NetworkReachable() override { return reachable; }
  std::string DataStoreProblem() override { return store_problem; }
  // Clears the problem only on success, so after a failed retry DataStoreProblem still gives the
  // reason and the gate can show its box again.
  bool RetryDataStore() override {
    ++retries;
    if (retry_opens) store_problem.clear();
    return retry_opens;
  }
  void GetServerInfo(std::function<void(ServerInfoOutcome)> done) override { pending.push_back(std::move(done)); }
  void QuitGame() override { ++quits; }
  // Needs a pending request, since front() on an empty vector is undefined. The callback leaves
  // the list before it runs, so a new request made from inside it can't move the function being
  // called.
  void Answer(ServerInfoOutcome o) {
    auto fn = std::move(pending.front());
    pending.erase(pending.begin());
    fn(o);
  }
};

// Logs what popups ask of their host. Its quit is separate from BootServices::QuitGame, so a test
// can tell which of the two a button reached.
struct PopupHostLog : PopupHost {
  std::vector<std::string> calls;
  void OpenStorePage() override { calls.push_back("store"); }
  void QuitGame() override { calls.push_back("quit"); }
  void SignOutAndLoadTitle() override { calls.push_back("signout"); }
};

// Each row takes a new gate through one check and compares where it stopped, which popup is up and
// what the view shows. An unreadable answer must not pass as up to date, although its update state
// says so, and maintenance beats a required update.
TEST(BootGate, OutcomesTable) {
  using S = BootGate::Step;
  struct Case {
    const char* name;
    bool reachable;
    // Empty only in the row without a network, where no request is made; the loop dereferences it
    // only when reachable is true.
    std::optional<ServerInfoOutcome> info;
    // 0 leaves the key unwritten, as on a first launch, instead of storing a zero.
    int tutorial_key;
    S step;
    int popup;  // 0: none
  };
  ServerInfoOutcome up{true, false, "", UpdateState::UpToDate};
  ServerInfoOutcome rec{true, false, "", UpdateState::Recommended};
  ServerInfoOutcome req{true, false, "", UpdateState::Required};
  ServerInfoOutcome maint{true, true, "Sunday 10:00", UpdateState::Required};  // maintenance wins
  ServerInfoOutcome none{false, false, "", UpdateState::UpToDate};
  const std::vector<Case> cases = {
      {"no network", false, std::nullopt, 1, S::NetworkPopup, 2012},
      {"unreadable", true, none, 1, S::ServerInfoPopup, 2013},
      {"maintenance", true, maint, 1, S::Maintenance, 0},
      {"required", true, req, 1, S::UpdateRequired, 2000},
      {"recommended", true, rec, 1, S::UpdateRecommended, 2001},
      {"up to date", true, up, 1, S::LoadTitle, 0},
      {"first launch", true, up, 0, S::LoadTutorial, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The last row depends on this starting empty, because the rows before it wrote the tutorial
    // key under the same name.
    test::TempPrefs prefs("boot");
    if (c.tutorial_key) prefs->SetInt(kGamePlayTutorialKey, c.tutorial_key);
    FakeBoot svc;
    svc.reachable = c.reachable;
    PopupStack popups(&test::EnglishTexts(), nullptr);
    BootGate gate(svc, popups, *prefs, &test::EnglishTexts());
    gate.CheckAppVersion();
    if (c.reachable) {
      // The request is still open here, so this is where the progress line can be observed.
      EXPECT_TRUE(gate.view().progress_visible);
      EXPECT_EQ(gate.view().progress_text, "Checking version...");
      ASSERT_EQ(svc.pending.size(), 1u);
      svc.Answer(*c.info);
    }
    // Holds on both paths: without a network the check has already ended inside CheckAppVersion.
    EXPECT_FALSE(gate.view().progress_visible);
    EXPECT_EQ(gate.step(), c.step);
    EXPECT_EQ(popups.Top() ? popups.Top()->code : 0, c.popup);
    EXPECT_EQ(gate.step() == S::Maintenance, gate.view().maintenance_visible);
    if (c.step == S::Maintenance) {
      EXPECT_EQ(gate.view().maintenance_text, "The server is under maintenance.\nExpected end: Sunday 10:00");
    }
    EXPECT_EQ(gate.tutorial_hand_off().has_value(), c.step == S::LoadTutorial);
  }
}

// Walks one gate through three stops: no network, an unreadable answer, then a recommended update
// that the player puts off. The box id is read from Top() at each stop, because a press names its
// box and some buttons leave that box open.
TEST(BootGate, RetryAndDeclinedUpdate) {
  test::TempPrefs prefs("boot_retry");
  prefs->SetInt(kGamePlayTutorialKey, 1);
  FakeBoot svc;
  svc.reachable = false;
  PopupHostLog host;
  PopupStack popups(nullptr, &host);
  BootGate gate(svc, popups, *prefs, nullptr);
  gate.CheckAppVersion();
  const int net = popups.Top()->id;
  popups.Press(net, 2);  // quit; the box stays
  // This box quits through BootServices; host.calls further down holds just the store entry.
  EXPECT_EQ(svc.quits, 1);
  EXPECT_TRUE(popups.Box(net)->open);

  svc.reachable = true;
  popups.ReleaseButtons(net);
  popups.Press(net, 1);  // reconnect runs the whole check again
  EXPECT_FALSE(popups.Box(net)->open);
  ASSERT_EQ(svc.pending.size(), 1u);
  svc.Answer({false, false, "", UpdateState::UpToDate});
  const int info = popups.Top()->id;
  EXPECT_EQ(popups.Top()->code, 2013);
  // Pressing retry sends the new request before it returns, which is why Answer can follow
  // directly.
  popups.Press(info, 1);
  svc.Answer({true, false, "", UpdateState::Recommended});
  const int upd = popups.Top()->id;
  popups.Press(upd, 1);  // update now: the store page, the box stays
  EXPECT_EQ(host.calls, std::vector<std::string>{"store"});
  EXPECT_EQ(gate.step(), BootGate::Step::UpdateRecommended);
  popups.Press(upd, 2);  // later: the game starts as if up to date
  EXPECT_EQ(gate.step(), BootGate::Step::LoadTitle);
  EXPECT_FALSE(popups.AnyOpen());
}

// A store that does not open stops the gate with the reason (as typed, never markup):
// retry tries again, quit quits; nothing waits for ever on the server information.
TEST(BootGate, AStoreThatDoesNotOpenSaysWhyWithRetryAndQuit) {
  test::TempPrefs prefs("boot_store");
  // With the key set, an up-to-date answer leads to the title; without it the last check would see
  // the tutorial step.
  prefs->SetInt(kGamePlayTutorialKey, 1);
  FakeBoot svc;
  svc.store_problem = "sqlite: database or disk is full <b>";
  PopupHostLog host;
  ScriptCodes texts;
  // The English table gives the box its body, which the checks below search for the filled-in
  // reason.
  ASSERT_TRUE(texts.LoadFile(std::string(LX_SOURCE_DIR) + "/assets/Databases/ScriptCodes/ScriptCodes_EN.json"));
  PopupStack popups(&texts, &host);
  BootGate gate(svc, popups, *prefs, &texts);
  gate.CheckAppVersion();
  EXPECT_EQ(gate.step(), BootGate::Step::DataStorePopup);
  // The store is checked before the server is asked, so a store problem leaves no request behind.
  EXPECT_TRUE(svc.pending.empty());
  ASSERT_TRUE(popups.Top());
  EXPECT_EQ(popups.Top()->code, 2015);
  EXPECT_NE(popups.Top()->body.find("database or disk is full"), std::string::npos) << popups.Top()->body;
  EXPECT_EQ(popups.Top()->body.find("<b>"), std::string::npos) << "outside text is escaped";
  EXPECT_EQ(popups.Top()->body.find("{reason}"), std::string::npos);

  popups.Press(popups.Top()->id, 1);  // retry: still failing, the box comes back
  EXPECT_EQ(svc.retries, 1);
  EXPECT_EQ(gate.step(), BootGate::Step::DataStorePopup);
  // Read again after the retry, since the box that came back need not have the old id.
  const int again = popups.Top()->id;
  popups.Press(again, 2);
  EXPECT_EQ(svc.quits, 1);

  svc.retry_opens = true;
  popups.ReleaseButtons(again);
  popups.Press(again, 1);  // opened: the gate goes on to the server information
  EXPECT_EQ(gate.step(), BootGate::Step::FetchingServerInfo);
  ASSERT_EQ(svc.pending.size(), 1u);
  svc.Answer({true, false, "", UpdateState::UpToDate});
  EXPECT_EQ(gate.step(), BootGate::Step::LoadTitle);
}

// The tutorial can be started from the boot, before the title scene, so quitting and completing it
// both lead to the title.
TEST(BootGate, TutorialHandOff) {
  const PlayHandOff h = BootGate::TutorialHandOff();
  EXPECT_EQ(h.level.dif, 6);
  EXPECT_EQ(h.level.diff_label, "TUTORIAL");
  EXPECT_EQ(h.level.music_title_displayed, "Step Forward");
  EXPECT_EQ(h.level.chart_path, "music/_tutorial/_tutorial1");
  EXPECT_EQ(h.gauge_type, 0);
  EXPECT_FALSE(h.is_trial_play);
  EXPECT_TRUE(h.is_skippable);
  EXPECT_EQ(h.scene_on_quit, "Lx_TitleLogin");
  EXPECT_EQ(h.scene_on_complete, "Lx_TitleLogin");
}

// Counts the steps until activation is allowed. Time steps of 0.25 and 1.0 are exact in binary, so
// hold / dt is an exact count: 4 / 0.25 = 16. In the last row the hold starts again after the
// first 1 s step, giving 1 + 4 / 1 = 5.
TEST(LoadingHold, HoldsAfterNinetyPercent) {
  struct Case {
    float hold;
    float dt;
    std::vector<float> progress;  // per frame after the start; the last value repeats
    int frames;                   // frame at which activation is allowed
  };
  const Case cases[] = {
      {4.0f, 0.25f, {0.9f}, 16},              // loads at once: still 4 s
      {2.0f, 0.25f, {0.9f}, 8},               // the boot's tutorial: 2 s
      {4.0f, 0.25f, {0.3f, 0.6f, 0.9f}, 16},  // the shown value never caught up: no reset
      {4.0f, 1.0f, {0.3f, 0.9f}, 5},          // caught up at 30 %: the hold starts again
  };
  for (const auto& c : cases) {
    LoadingHold h(c.hold);
    EXPECT_FALSE(h.Frame());  // the first frame only waits
    EXPECT_TRUE(h.Frame());
    int f = 0;
    bool done = false;
    // The cap turns a hold that never ends into a failed comparison instead of a hung test.
    while (!done && f < 1000) {
      const float p = c.progress[std::min<size_t>(static_cast<size_t>(f), c.progress.size() - 1)];
      done = h.Step(c.dt, p);
      ++f;
    }
    EXPECT_EQ(f, c.frames) << c.hold;
    EXPECT_EQ(h.load(), 1.0f);
  }
}

// ---- title ----

struct FakeTitle : TitleServices {
  std::string uid = "uid-1";
  // Logged when the flow makes the call, not when the answer arrives, so the list shows the order
  // of requests.
  std::vector<std::string> calls;
  std::vector<std::function<void()>> pending;  // answers held until Run()
  // Read when the held answer runs, not when the request is made, so a test may change an outcome
  // until it calls Run().
  FetchOutcome main = FetchOutcome::Ok, records = FetchOutcome::Ok;
  LegacyCheckResult legacy = LegacyCheckResult::NoData;
  bool other_account = false;
  bool save_ok = true;
  bool kicked = false;
  std::string data_version = "1.0.0.0";
  std::string name = "Researcher #042";

  std::string UserId() override { return uid; }
  void FetchMainData(const std::string&, std::function<void(FetchOutcome)> d) override {
    calls.push_back("main");
    pending.push_back([this, d] { d(main); });
  }
  void FetchRecords(const std::string&, std::function<void(FetchOutcome)> d) override {
    calls.push_back("records");
    pending.push_back([this, d] { d(records); });
  }
  // Answers at once, unlike the fetches. True stands for another account, and the flow then leaves
  // out the sync.
  bool UpdateLatestLoginUUID(const std::string&) override {
    calls.push_back("latest");
    return other_account;
  }
  void SyncPendingRecords(const std::string&, std::function<void(bool)> d) override {
    calls.push_back("sync");
    pending.push_back([d] { d(true); });
  }
  void TouchMainData(const std::string&, std::function<void(bool)> d) override {
    calls.push_back("touch");
    pending.push_back([d] { d(true); });
  }
  void CheckLegacyData(const std::string&, std::function<void(LegacyCheckResult)> d) override {
    calls.push_back("legacy");
    pending.push_back([this, d] { d(legacy); });
  }
  void StartDeviceMonitoring(const std::string&) override { calls.push_back("monitor"); }
  void SaveUserMainDataToServer(const std::string&, std::function<void(bool)> d) override {
    calls.push_back("save");
    pending.push_back([this, d] { d(save_ok); });
  }
  std::string PlayerName() override { return name; }
  std::string InstalledVersion() override { return "1.0.0"; }
  std::string DataVersion() override { return data_version; }
  std::optional<int> CompareVersions(std::string_view a, std::string_view b) override {
    if (b == "bad") return std::nullopt;
    if (b == "0.0.0.0") return 1;
    if (b == "9.0.0") return -1;
    return a == "1.0.0" ? 0 : 1;
  }
  bool TakeKickedFlag() override {
    const bool k = kicked;
    kicked = false;
    return k;
  }
  // Runs every held answer, including the ones they lead to.
  void Run() {
    // An answer may queue further requests, so the list is tested anew each time and the entry is
    // removed before it is called.
    while (!pending.empty()) {
      auto fn = std::move(pending.front());
      pending.erase(pending.begin());
      fn();
    }
  }
};

// Members are built in the order they are declared, and later ones are given earlier ones: host
// before popups, history before shutter, flow last. The constructor also loads the scene, so a
// test that needs a flag set before loading must build a second flow.
struct TitleRig {
  FakeTitle svc;
  test::TempPrefs prefs{"title"};
  PopupHostLog host;
  PopupStack popups{nullptr, &host};
  SceneHistory history;
  ShutterController shutter{"Lx_TitleLogin", true, history};
  TitleFlow flow{svc, popups, shutter, *prefs, "Welcome, {username}!"};
  TitleRig() {
    shutter.OnSceneStart();
    flow.OnSceneLoad();
  }
};

// The call log tells the branches apart. An account with main data goes on through latest, sync
// and touch; one without goes to the legacy check instead; both end with the monitor. A failure
// stops the chain where it happens, so a failed main read never asks for the records.
TEST(TitleFlow, FetchOutcomesTable) {
  using F = FetchOutcome;
  using L = LegacyCheckResult;
  struct Case {
    const char* name;
    F main, records;
    L legacy;
    bool other_account;
    std::vector<std::string> calls;
    bool enabled;
  };
  const std::vector<Case> cases = {
      {"both read", F::Ok, F::Ok, L::NoData, false, {"main", "records", "latest", "sync", "touch", "monitor"}, true},
      {"other account: its pending records stay", F::Ok, F::Ok, L::NoData, true,
       {"main", "records", "latest", "touch", "monitor"}, true},
      {"new player", F::NoData, F::NoData, L::NoData, false, {"main", "records", "legacy", "monitor"}, true},
      {"older-version data", F::NoData, F::Ok, L::Success, false, {"main", "records", "legacy", "monitor"}, true},
      {"legacy check failed", F::NoData, F::Ok, L::Error, false, {"main", "records", "legacy"}, false},
      {"main read failed", F::Failed, F::Ok, L::NoData, false, {"main"}, false},
      {"records read failed", F::Ok, F::Failed, L::NoData, false, {"main", "records"}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TitleRig r;
    r.svc.main = c.main;
    r.svc.records = c.records;
    r.svc.legacy = c.legacy;
    r.svc.other_account = c.other_account;
    EXPECT_FALSE(r.flow.view().touch_to_start_enabled);
    r.flow.OnLoginCompleted();
    r.svc.Run();
    EXPECT_EQ(r.svc.calls, c.calls);
    EXPECT_EQ(r.flow.view().touch_to_start_enabled, c.enabled);
    // A failed read never counts as a new account: it offers a retry and writes nothing.
    EXPECT_EQ(r.popups.Top() != nullptr, !c.enabled);
    if (!c.enabled) {
      EXPECT_EQ(r.popups.Top()->code, 1000);
      EXPECT_EQ(r.flow.step(), TitleFlow::Step::RetryOffered);
    } else {
      EXPECT_EQ(r.flow.view().login_complete_text, "Welcome, Researcher #042!");
    }
  }
}

// The log holds two main reads at the end, one from the login and one from the retry, although the
// retry button is pressed twice.
TEST(TitleFlow, RetryAfterAFailedRead) {
  TitleRig r;
  r.svc.main = FetchOutcome::Failed;
  r.flow.OnLoginCompleted();
  r.svc.Run();
  const int box = r.popups.Top()->id;
  r.flow.OnTouchToStart();  // still off
  EXPECT_EQ(r.shutter.phase(), ShutterController::Phase::Idle);
  r.svc.main = FetchOutcome::Ok;
  r.popups.Press(box, 1);
  r.popups.Press(box, 1);  // a second tap does not fetch twice
  EXPECT_FALSE(r.popups.Box(box)->open);
  r.svc.Run();
  EXPECT_EQ(std::count(r.svc.calls.begin(), r.svc.calls.end(), "main"), 2);
  EXPECT_TRUE(r.flow.view().touch_to_start_enabled);
}

// Touches twice before an answer runs, so a save in flight has to absorb the second tap and the
// count stays at 1. The comparison steers each row: 0 leaves at once, 1 saves first, -1 raises
// popup 2002, and no result keeps the player on the title.
TEST(TitleFlow, TouchToStartVersionTable) {
  struct Case {
    const char* data_version;
    bool save_ok;
    bool leaves;
    int popup;
    bool saved;
  };
  const Case cases[] = {
      {"1.0.0.0", true, true, 0, false},  // same version: straight to the lobby
      {"0.0.0.0", true, true, 0, true},   // never saved by this version: saved first
      {"0.0.0.0", false, false, 0, true}, // the save failed: stay, a touch retries
      {"9.0.0", true, false, 2002, false},
      {"bad", true, false, 0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.data_version);
    TitleRig r;
    r.svc.data_version = c.data_version;
    r.svc.save_ok = c.save_ok;
    r.flow.OnLoginCompleted();
    r.svc.Run();
    ASSERT_TRUE(r.flow.view().touch_to_start_enabled);
    r.flow.OnTouchToStart();
    r.flow.OnTouchToStart();  // a double tap
    r.svc.Run();
    EXPECT_EQ(std::count(r.svc.calls.begin(), r.svc.calls.end(), "save"), c.saved ? 1 : 0);
    EXPECT_EQ(r.shutter.target_scene(), c.leaves ? "Lx_MainMenuLobby" : "");
    if (c.leaves) {
      EXPECT_EQ(r.history.Previous(), "Lx_TitleLogin");
    }
    EXPECT_EQ(r.popups.Top() ? r.popups.Top()->code : 0, c.popup);
    // With neither a scene change nor a popup the touch must still work, or the player would be
    // stuck here.
    if (!c.leaves && c.popup == 0) {
      EXPECT_TRUE(r.flow.view().touch_to_start_enabled);
    }
  }
}

// Setting up the rig leaves the tutorial key at 1, the value with which BootGate picks the title
// over the tutorial. The rig's own flow loaded with the kicked flag off, so a second flow over the
// same services and prefs shows the notice.
TEST(TitleFlow, KickedNoticeAndTutorialKey) {
  TitleRig r;
  EXPECT_EQ(r.prefs->GetInt(kGamePlayTutorialKey, 0), 1);
  EXPECT_FALSE(r.popups.AnyOpen());
  r.svc.kicked = true;
  PopupStack popups(nullptr, nullptr);
  TitleFlow again(r.svc, popups, r.shutter, *r.prefs, "");
  again.OnSceneLoad();
  ASSERT_TRUE(popups.Top());
  EXPECT_EQ(popups.Top()->code, 1001);
  EXPECT_FALSE(r.svc.kicked);
}

// The name is trimmed, cut to 20 characters and then escaped. The opening tag takes 11 characters,
// the name 7 and the start of the closing tag 2, which makes 20; the rest is dropped. Escaping
// puts U+2060 after each opening angle bracket so that it can't start a tag. The cut comes first,
// so the inserted marks don't count towards the limit.
TEST(TitleFlow, NamesAreEscapedInTheGreeting) {
  TitleRig r;
  r.svc.name = "  <color=red>Mallory</color> & co ";
  r.flow.OnLoginCompleted();
  r.svc.Run();
  EXPECT_EQ(r.flow.view().login_complete_text, "Welcome, <\u2060color=red>Mallory<\u2060/!");
}

// Covers two kinds of late answer. With the scene closed but the flow alive, the chain runs on to
// the touch and stops short of the monitor. With the flow destroyed, its callbacks must notice
// that and return, since the fake still holds them.
TEST(TitleFlow, AnswersAfterTheSceneClosed) {
  TitleRig r;
  r.flow.OnLoginCompleted();
  r.flow.OnSceneClosed();
  r.svc.Run();
  // Data work still done; the view and the device watch untouched.
  EXPECT_EQ(r.svc.calls, (std::vector<std::string>{"main", "records", "latest", "sync", "touch"}));
  EXPECT_FALSE(r.flow.view().touch_to_start_enabled);
  EXPECT_FALSE(r.flow.view().login_complete_visible);

  // And once the flow itself is gone, answers do nothing at all.
  FakeTitle svc;
  PopupStack popups(nullptr, nullptr);
  {
    TitleFlow gone(svc, popups, r.shutter, *r.prefs, "");
    gone.OnLoginCompleted();
  }
  svc.Run();
  // A live flow would have gone on to ask for the records.
  EXPECT_EQ(svc.calls, std::vector<std::string>{"main"});
}

}  // namespace
}  // namespace lx::frontend
