/*
 * Checks the popup stack by opening boxes by code, pressing their buttons and reading back the box
 * views, the actions run and the calls made on the host. A table of expected texts and button
 * effects drives the main test, which gives each press a fresh stack so that no held button or
 * open box carries over. The remaining tests follow one stack through several presses, where order
 * matters: holding and releasing buttons, closing from the top down, and opening boxes from inside
 * an action. The text files of ten languages are also searched for the keys that the cases use.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "catalogue/text_table.h"
#include "frontend/popups.h"

namespace lx::frontend {
namespace {

// Stands in for the game around the popups and only writes down what was asked of it, so a quit or
// sign-out press can be tested without leaving the process.
struct Host : PopupHost {
  std::vector<std::string> calls;
  void OpenStorePage() override { calls.push_back("store"); }
  void QuitGame() override { calls.push_back("quit"); }
  void SignOutAndLoadTitle() override { calls.push_back("signout"); }
};

// What one button press does: actions run, host calls, whether the box stays open and
// whether its buttons still react.
struct Outcome {
  int a1 = 0, a2 = 0;
  std::string host;
  bool open = true;
  bool buttons_react = true;
};

// Opens one box on its own stack, presses once and reports what changed. The two actions only
// count, so a double run would show as 2. The box is looked up after the press, since its view
// must show the state the press left behind. Button 1's flag stands for the pair, also when button
// 2 was the one pressed.
Outcome PressOnce(int32_t code, int button) {
  Host host;
  PopupStack s(nullptr, &host);
  Outcome o;
  auto id = s.SetPopup(code, [&] { ++o.a1; }, [&] { ++o.a2; });
  EXPECT_TRUE(id.has_value());
  s.Press(*id, button);
  const PopupBoxView* b = s.Box(*id);
  o.open = b->open;
  o.buttons_react = b->button1_enabled;
  for (auto& c : host.calls) o.host += c;
  return o;
}

// One expected case. Codes below 2000 have a single button, so their cap2 and b2 are empty
// strings. The pointers must not be null, because they are compared as strings.
struct Row {
  int32_t code;
  const char* head;
  const char* body;
  const char* cap1;
  const char* cap2;
  // button 1, then button 2: "c" closes, "1c" action 1 then close, "1s" action 1 and stays
  // (held), "1L" locked for good, "2c", "2s", "store", "quit", "signout"
  const char* b1;
  const char* b2;
};

const std::vector<Row>& Rows() {
  static const std::vector<Row> rows = {
      {1000, "headtxt_error", "popup_unstable_network", "btntext_confirm", "", "1s", ""},
      {1001, "headtxt_notice", "popup_another_device", "btntext_confirm", "", "c", ""},
      {1002, "headtxt_error", "popup_process_error", "btntext_confirm", "", "1c", ""},
      {1003, "headtxt_notice", "popup_music_unlocked", "btntext_confirm", "", "1c", ""},
      {1004, "headtxt_notice", "popup_purchase_completed", "btntext_confirm", "", "1c", ""},
      {1006, "headtxt_notice", "popup_unlink_failed_only_option", "btntext_confirm", "", "c", ""},
      {1007, "headtxt_notice", "popup_link_success", "btntext_confirm", "", "c", ""},
      {1008, "headtxt_notice", "popup_unlink_success", "btntext_confirm", "", "c", ""},
      {1009, "headtxt_notice", "popup_pwchange_success", "btntext_confirm", "", "c", ""},
      {1010, "headtxt_notice", "popup_pwchange_failed", "btntext_confirm", "", "c", ""},
      {1011, "headtxt_notice", "popup_delete_account_success", "btntext_confirm", "", "1s", ""},
      {1012, "headtxt_notice", "popup_lack_currency", "btntext_confirm", "", "c", ""},
      {1013, "headtxt_login_fail", "popup_login_fail", "btntext_confirm", "", "c", ""},
      {1014, "headtxt_login_fail", "popup_login_fail_invalid_email", "btntext_confirm", "", "c", ""},
      {1015, "headtxt_login_fail", "popup_login_fail_unregistered_email", "btntext_confirm", "", "c", ""},
      {1016, "headtxt_login_fail", "popup_login_fail_wrong_password", "btntext_confirm", "", "c", ""},
      {1020, "headtxt_notice", "popup_settings_save_queued", "btntext_confirm", "", "1c", ""},
      {1021, "headtxt_error", "popup_storage_failed", "btntext_confirm", "", "1s", ""},
      {2000, "headtxt_update_required", "popup_required_update", "btntext_updatenow", "btntext_quitgame", "store",
       "quit"},
      {2001, "headtxt_update_recommended", "popup_recommended_update", "btntext_updatenow", "btntext_updatelater",
       "store", "2c"},
      {2002, "headtxt_update_required", "popup_higher_version_data", "btntext_updatenow", "btntext_logout", "store",
       "signout"},
      {2003, "headtxt_warning", "popup_guestmode_warning", "btntext_confirm", "btntext_cancel", "1c", "c"},
      {2004, "headtxt_link_confirm", "popup_link_confirm", "btntext_yes", "btntext_no", "1c", "c"},
      {2005, "headtxt_unlink_confirm", "popup_unlink_confirm", "btntext_yes", "btntext_no", "1c", "c"},
      {2006, "headtxt_unlink_confirm", "popup_unlink_confirm_email", "btntext_yes", "btntext_no", "1c", "c"},
      {2007, "headtxt_try_logout", "popup_logout_confirm", "btntext_yes", "btntext_no", "1s", "c"},
      {2008, "headtxt_trialuse_confirm", "popup_trialuse_confirm", "btntext_yes", "btntext_no", "1s", "c"},
      {2009, "headtxt_unlockdiff_confirm", "popup_unlockdiff_confirm", "btntext_yes", "btntext_no", "1c", "c"},
      {2010, "headtxt_warning", "popup_guest_session_removal_warning", "btntext_yes", "btntext_no", "1c", "c"},
      {2011, "headtxt_gameplay_tutorial_replay", "popup_gameplay_tutorial_replay", "btntext_yes", "btntext_no",
       "1L", "c"},
      {2012, "headtxt_warning", "popup_no_network_connection", "btntext_reconnect", "btntext_quitgame", "1c", "2s"},
      {2013, "headtxt_error", "popup_serverinfo_read_failed", "btntext_reconnect", "btntext_quitgame", "1c", "2s"},
      {2014, "headtxt_move_to_shop", "popup_move_to_shop", "btntext_yes", "btntext_no", "1s", "2c"},
      {2015, "headtxt_error", "popup_data_store_failed", "btntext_reconnect", "btntext_quitgame", "1c", "2s"},
  };
  return rows;
}

// Starts from an untouched outcome (nothing run, box open, buttons reacting) and changes only what
// the mark names, so side effects that the mark does not mention fail too. For "2c" that means a2
// is 1 and the box is closed, while a1 stays 0 and the host stays silent.
void ExpectBehaviour(int32_t code, int button, const std::string& want) {
  SCOPED_TRACE("code " + std::to_string(code) + " button " + std::to_string(button) + " " + want);
  const Outcome o = PressOnce(code, button);
  Outcome e;
  if (want == "c") {
    // Closing leaves the enabled flag as it was, so buttons_react stays true here. A closed box
    // ignores presses because it is closed, not because its buttons are held.
    e.open = false;
  } else if (want == "1c") {
    e.a1 = 1, e.open = false;
  } else if (want == "2c") {
    e.a2 = 1, e.open = false;
  } else if (want == "1s" || want == "1L") {
    // One press cannot tell these two apart. They differ once ReleaseButtons is called: "1s"
    // reacts again and "1L" does not.
    e.a1 = 1, e.buttons_react = false;
  } else if (want == "2s") {
    e.a2 = 1, e.buttons_react = false;
  } else if (want == "signout") {
    // The host is called and the buttons are held as well, unlike the store and quit marks below.
    e.host = want, e.buttons_react = false;
  } else {
    e.host = want;  // store page, quit: the box stays as it is
  }
  EXPECT_EQ(o.a1, e.a1);
  EXPECT_EQ(o.a2, e.a2);
  EXPECT_EQ(o.host, e.host);
  EXPECT_EQ(o.open, e.open);
  EXPECT_EQ(o.buttons_react, e.buttons_react);
}

TEST(PopupCases, EveryCaseTextsAndButtons) {
  // The loop walks the expected rows, so a case added to the popups without a row here would go
  // unnoticed but for this count.
  ASSERT_EQ(Rows().size(), AllPopupCases().size());
  ScriptCodes texts;
  ASSERT_TRUE(texts.LoadFile(std::string(LX_SOURCE_DIR) + "/assets/Databases/ScriptCodes/ScriptCodes_EN.json"));
  for (const Row& r : Rows()) {
    SCOPED_TRACE(r.code);
    // Nothing is pressed on this stack, so it needs no host. The presses happen in
    // ExpectBehaviour, which has no text table in turn.
    PopupStack s(&texts, nullptr);
    auto id = s.SetPopup(r.code);
    ASSERT_TRUE(id);
    const PopupBoxView& b = *s.Box(*id);
    EXPECT_EQ(b.buttons, r.code < 2000 ? 1 : 2);
    // False means the code has a case of its own. A code inside the ranges without one gets the
    // template's texts and sets this flag.
    EXPECT_FALSE(b.template_texts);
    EXPECT_EQ(b.head_key, r.head);
    EXPECT_EQ(b.body_key, r.body);
    EXPECT_EQ(b.caption1_key, r.cap1);
    EXPECT_EQ(b.caption2_key, r.cap2);
    EXPECT_EQ(b.head, texts.GetScriptValue(r.head));
    EXPECT_EQ(b.caption1, texts.GetScriptValue(r.cap1));
    ExpectBehaviour(r.code, 1, r.b1);
    if (r.code >= 2000) ExpectBehaviour(r.code, 2, r.b2);
  }
}

TEST(PopupCases, KeysExistInEveryLanguage) {
  for (const char* lang : {"EN", "KR", "JP", "CN", "TW", "RU", "VI", "FR", "ES", "PT"}) {
    ScriptCodes t;
    ASSERT_TRUE(t.LoadFile(std::string(LX_SOURCE_DIR) + "/assets/Databases/ScriptCodes/ScriptCodes_" + lang +
                           ".json"));
    for (const auto& c : AllPopupCases()) {
      for (const char* key : {c.head_key, c.body_key, c.button1.caption_key, c.button2.caption_key}) {
        // One-button cases have an empty second caption, which is no key to look up. A missing key
        // is an EXPECT, so a single run lists the gaps of the languages that load.
        if (*key) {
          EXPECT_TRUE(t.HasKey(key)) << lang << " " << key;
        }
      }
    }
  }
}

// A code outside the ranges yields no id and adds no box. One inside them without a case, such as
// 1017 or 2999, still opens a box, with one button in the 1000s and two in the 2000s.
TEST(PopupStack, CodesOutsideRangesAndUnlistedCodes) {
  PopupStack s(nullptr, nullptr);
  EXPECT_FALSE(s.SetPopup(999));
  EXPECT_FALSE(s.SetPopup(3000));
  EXPECT_FALSE(s.SetPopup(0));
  EXPECT_TRUE(s.Boxes().empty());
  int ran = 0;
  auto id = s.SetPopup(1017, [&] { ++ran; });
  ASSERT_TRUE(id);
  EXPECT_TRUE(s.Box(*id)->template_texts);
  EXPECT_EQ(s.Box(*id)->buttons, 1);
  s.Press(*id, 1);
  EXPECT_EQ(ran, 0);  // the template's button does nothing
  EXPECT_TRUE(s.Box(*id)->open);
  auto two = s.SetPopup(2999);
  ASSERT_TRUE(two);
  EXPECT_EQ(s.Box(*two)->buttons, 2);
}

TEST(PopupStack, BoxesStackAndEachMustBeClosed) {
  PopupStack s(nullptr, nullptr);
  auto a = s.SetPopup(PopupCases::processFailed);
  auto b = s.SetPopup(PopupCases::processFailed);
  ASSERT_TRUE(a && b);
  // Asking twice for the same code gives two separate boxes. They are not merged, so each id has
  // to be pressed away on its own.
  EXPECT_NE(*a, *b);
  EXPECT_EQ(s.Top()->id, *b);
  s.Press(*b, 1);
  // Top() is the newest box that is still open, so closing the second uncovers the first.
  EXPECT_EQ(s.Top()->id, *a);
  s.Press(*a, 1);
  EXPECT_FALSE(s.AnyOpen());
  EXPECT_EQ(s.Boxes().size(), 2u);  // closed boxes are hidden, not reused
  s.Press(*a, 1);                   // a closed box does not react
}

// The first press runs the action and holds both buttons, so the second tap and the "no" that
// follow are dropped. The box has to stay open meanwhile, because the answer decides whether it is
// released for another try.
TEST(PopupStack, HeldButtonsStopADoubleTap) {
  PopupStack s(nullptr, nullptr);
  int spent = 0;
  auto id = s.SetPopup(PopupCases::useTrialTicketConfirm, [&] { ++spent; });
  s.Press(*id, 1);
  s.Press(*id, 1);
  s.Press(*id, 2);
  EXPECT_EQ(spent, 1);
  EXPECT_TRUE(s.Box(*id)->open);
  // The cloud answered with a failure: the player may try again or say no.
  s.ReleaseButtons(*id);
  s.Press(*id, 1);
  EXPECT_EQ(spent, 2);
  // The second try held the buttons again, so without this release the press on button 2 would be
  // ignored and the box would stay open.
  s.ReleaseButtons(*id);
  s.Press(*id, 2);
  EXPECT_FALSE(s.Box(*id)->open);
}

// This case ignores ReleaseButtons: after one run neither button reacts, so the replay cannot
// start twice and the box cannot be closed by a late "no".
TEST(PopupStack, TutorialReplayLocksForGood) {
  PopupStack s(nullptr, nullptr);
  int ran = 0;
  auto id = s.SetPopup(PopupCases::replayGameplayTutorial, [&] { ++ran; });
  s.Press(*id, 1);
  s.ReleaseButtons(*id);
  s.Press(*id, 1);
  s.Press(*id, 2);
  EXPECT_EQ(ran, 1);
  EXPECT_TRUE(s.Box(*id)->open);
}

// The action runs inside Press and adds boxes to the same stack before the outer box is closed.
// Press therefore may not rely on a reference to the box taken before the action. Only the outer
// box closes, and the last of the 20 new ones, whose id inner ends up holding, is on top.
TEST(PopupStack, ActionThatOpensAnotherBox) {
  PopupStack s(nullptr, nullptr);
  std::optional<int> inner;
  auto outer = s.SetPopup(PopupCases::processFailed, [&] {
    // Enough boxes to move the stored ones in memory.
    for (int i = 0; i < 20; ++i) inner = s.SetPopup(PopupCases::lackCurrency);
  });
  s.Press(*outer, 1);
  EXPECT_FALSE(s.Box(*outer)->open);
  EXPECT_EQ(s.Top()->id, *inner);
}

}  // namespace
}  // namespace lx::frontend
