// The title: the sign-in windows, the player's data fetch and the touch-to-start button.
#include <memory>

#include "frontend/login_flow.h"
#include "frontend/scenes/game_world.h"
#include "frontend/scenes/menu_scene.h"
#include "frontend/scenes/menu_widgets.h"
#include "frontend/scenes/scenes.h"
#include "frontend/scenes/settings_ui.h"
#include "frontend/title.h"
#include "online/auth_manager.h"
#include "platform/prefs_store.h"

namespace lx::scenes {

namespace {

using frontend::LoginAuthState;

// Positions are offsets from the window's centre with y upwards, so the height of 690 gives 345
// either way. The heading, 60 high at y 260, tops out at 290, and the lowest Back button, 62 high
// at y -262, ends at -293.
constexpr glm::vec2 kWindowSize{860, 690};  // room above the heading and below the last button

// A sign-in window: a panel with a heading.
Node& Window(Node& parent, const char* name, const std::string& heading) {
  auto& w = parent.Add<Node>(name);
  w.position = {0, -150, 0};
  w.size = kWindowSize;
  auto& p = AddPanel(w, "Panel", {0, 0}, kWindowSize, theme::kPanel, theme::kCyan.WithAlpha(0.7f), 26);
  p.glow = theme::kCyan.WithAlpha(0.12f);
  AddLabel(w, "Heading", heading, 40, theme::kText, {0, 260}, {780, 60}, HAlign::Center, true);
  AddImage(w, "Rule", UiSprites::Get().hgrad, {0, 222}, {700, 3}, theme::kCyan.WithAlpha(0.7f));
  // Each window starts hidden and stays so until Sync() finds its visible flag set in the flow's
  // view.
  w.SetActive(false);
  return w;
}

// Keeps an input showing what the flow holds without fighting the player's typing.
void SyncInput(InputField& f, const std::string& value) {
  // The comparison spares a SetText() on every frame when nothing has changed. While the field has
  // focus, a differing value from the flow is held back, and it lands on the first Sync() after
  // focus leaves if the two still differ.
  if (f.Text() != value && !f.Focused()) f.SetText(value);
}

// Joins two flows to one set of widgets. Button and input callbacks pass what the player does to
// login_ or title_, and Sync() copies both flows' views back into the widgets, once at the end of
// Build() and then on each Tick(). The scene itself decides almost nothing about sign-in. Sync()
// uses the widget pointers without null checks, so any widget it touches must be created in
// Build() before that first call.
class TitleScene final : public MenuScene {
 public:
  TitleScene() : MenuScene("Lx_TitleLogin", {.header = false, .music = true}) {}

 private:
  // The order matters: fit_ comes first because the prompts and windows hang under it, and the
  // flows come last. The callbacks made on the way capture only this and look up login_ or title_
  // when they fire, so they can be set before the flows exist, but nothing may fire them until
  // then.
  void Build() override {
    GameWorld& w = *GameWorld::Get();
    PrefsStore& prefs = PrefsStore::Instance();
    const ScriptCodes* texts = &Lx_MainPlayerRef::s();

    // The title art: the logo with its glow and a line of lanes.
    // The logo, the windows and the prompts grow into a tall (portrait) screen.
    auto& fit = main().Add<FitBox>("Screen");
    fit.zoom_size = {1100, 1060};
    fit_ = &fit;
    auto& art = fit.Add<Node>("TitleArt");
    art.position = {0, 330, 0};
    AddImage(art, "Halo", UiSprites::Get().glow, {0, 0}, {1500, 520}, theme::kCyan.WithAlpha(0.22f)).decoration = true;
    // With i from 0 to 4 the lanes stand at x -300, -150, 0, 150 and 300, coloured cyan, violet,
    // magenta, violet and cyan: odd ones are violet and the middle one is magenta.
    for (int i = 0; i < 5; ++i) {
      const Color c = i % 2 ? theme::kViolet : (i == 2 ? theme::kMagenta : theme::kCyan);
      AddImage(art, "Lane" + std::to_string(i), UiSprites::Get().vgrad, {(i - 2) * 150.f, -40}, {6, 380},
               c.WithAlpha(0.5f))
          .decoration = true;
    }
    AddLogo(art, "Logo", {0, 50}, {1000, 233});
    AddLabel(art, "Tagline", Tr("title_tagline"), 34, theme::kTextDim, {0, -94}, {900, 48});

    // Touch to start: the whole screen, under the windows.
    touch_ = &AddButton(main(), "TouchToStart", "", {0, 0}, {1920, 1080}, [this] { title_->OnTouchToStart(); },
                        ButtonStyle::Ghost);
    // The stretch layout makes the button follow the real screen, whatever its shape, instead of
    // the 1920 by 1080 given above.
    touch_->SetLayout(RectLayout::Stretch());
    touch_->draw = false;
    touch_->focusable = false;  // the whole screen: Return and Space start instead
    // The button was added to main() after the FitBox, which would put it over the windows and let
    // it take their touches. Moving it to the front of the sibling list puts it beneath them.
    touch_->SetAsFirstSibling();
    // The prompt is a node apart from the button: it scales with fit_ while the button covers the
    // screen, and Sync() drives the two from separate flags.
    touch_text_ = &fit_->Add<Pulse>("TouchToStartText");
    touch_text_->position = {0, -300, 0};
    touch_caption_ = &AddLabel(*touch_text_, "Caption", Tr("title_touch_to_start"), 54, theme::kCyan, {0, 0}, {1200, 80},
                               HAlign::Center, true);
    touch_caption_->SetShadow(theme::kCyan.WithAlpha(0.5f), {0, 0});
    login_complete_ = &fit_->Add<Node>("LoginComplete");
    login_complete_->position = {0, -180, 0};
    AddPanel(*login_complete_, "Panel", {0, 0}, {760, 80}, theme::kPanelDeep, theme::kGreen.WithAlpha(0.6f), 38);
    login_complete_text_ = &AddLabel(*login_complete_, "LoginCompleteText", "", 32, theme::kText, {0, 0}, {720, 60});

    // The windows are added after the prompts so that they lie over them, and the spinner comes
    // later still so that it lies over the windows.
    BuildWindows();

    short_load_ = &fit_->Add<Node>("ShortLoad");
    short_load_->position = {0, -330, 0};
    short_load_->Add<Spinner>("Spinner");
    AddLabel(*short_load_, "Text", Tr("title_connecting"), 26, theme::kTextDim, {0, -70}, {400, 40});

    AddLabel(main(), "Version", "v" + w.app_version(), 22, theme::kTextFaint, {-780, -510}, {300, 40}, HAlign::Left)
        .SetLayout(RectLayout::At({0, 0}, {180, 30}, {300, 40}));

    // Both flows must exist before any of the calls below, since the login handler uses title_ and
    // Sync() reads both views.
    login_ = std::make_unique<frontend::LoginFlow>(w.login_api(), popups(), prefs, texts);
    title_ = std::make_unique<frontend::TitleFlow>(w.title_services(), popups(), shutter(), prefs,
                                                   Tr("title_welcome"));
    title_->OnSceneLoad();
    // Subscribing before login_->Start() means a sign-in that completes during Start() still
    // reaches title_. The handler captures this, so the id is kept for Closing() to remove it.
    login_sub_ = w.auth().SubscribeLoginCompleted([this] { title_->OnLoginCompleted(); });
    login_->Start();
    // Without this the first frame would show the widgets as they were built, with the prompt up
    // and the windows hidden, whatever state the flows are in.
    Sync();
  }

  // All five windows share one layer and the same position, so they overlap. Only the visible
  // flags in the login view keep them from showing together.
  void BuildWindows() {
    auto& layer = fit_->Add<Node>("LoginWindows");
    BuildOptionWindow(layer);
    BuildEmailLoginWindow(layer);
    BuildRegisterWindow(layer);
    BuildPasswordResetWindow(layer);
    BuildVerificationWindow(layer);
  }

  void BuildOptionWindow(Node& layer) {
    auto& win = Window(layer, "SelectLoginOption", Tr("login_heading"));
    win_option_ = &win;
    AddLabel(win, "Hint", Tr("login_hint"), 28, theme::kTextDim, {0, 170}, {780, 40});
    // The slots run guest, email, game service. Sync() gives all three the same enabled flag, so
    // they lock and unlock together.
    option_buttons_[0] = &AddButton(win, "GuestLogin", Tr("login_guest"), {0, 70}, {560, 96},
                                    [this] { login_->OnClickTryLoginAnonymously(); }, ButtonStyle::Accent,
                                    theme::kCyan, 34);
    option_buttons_[1] = &AddButton(win, "EmailLogin", Tr("login_email"), {0, -50}, {560, 96},
                                    [this] { login_->OnClickTryChangeLoginAuthStatesToEmailLogin(); },
                                    ButtonStyle::Primary, theme::kViolet, 32);
    option_buttons_[2] = &AddButton(win, "GameServiceLogin", Tr("login_game_service"), {0, -170}, {560, 96},
                                    [this] { login_->OnClickTryLoginWithSocialGameServices(); },
                                    ButtonStyle::Primary, theme::kMagenta, 32);
  }

  void BuildEmailLoginWindow(Node& layer) {
    auto& win = Window(layer, "EmailLogin", Tr("login_email_heading"));
    win_email_ = &win;
    email_ = &AddInput(win, "EmailInput", {0, 150}, {660, 80}, Tr("account_email_placeholder"));
    password_ = &AddInput(win, "PasswordInput", {0, 50}, {660, 80}, Tr("account_password_placeholder"), true);
    // The flow takes the address and password as a pair, so a change in either field sends both,
    // read from the fields rather than from the callback's argument.
    auto changed = [this](const std::string&) { login_->SetEmailLoginInputs(email_->Text(), password_->Text()); };
    email_->on_changed = changed;
    password_->on_changed = changed;
    login_btn_ = &AddButton(win, "LoginButton", Tr("login_sign_in"), {0, -60}, {420, 90}, [this] { login_->OnClickTryEmailLogin(); },
                            ButtonStyle::Accent, theme::kCyan, 34);
    SubmitsWith(*email_, *login_btn_);
    SubmitsWith(*password_, *login_btn_);
    // This pair sits side by side: centres at -198 and 198 with a width of 372 leave a gap of 24
    // between them and put the outer edges at 384 either side, inside the window's half width of
    // 430.
    AddButton(win, "ToRegister", Tr("login_create_account"), {-198, -175}, {372, 76},
              [this] { login_->ChangeLoginAuthState(LoginAuthState::EmailRegister); }, ButtonStyle::Secondary,
              theme::kViolet, 26);
    AddButton(win, "ToPasswordReset", Tr("login_forgot_password"), {198, -175}, {372, 76},
              [this] { login_->ChangeLoginAuthState(LoginAuthState::EmailPasswordReset); }, ButtonStyle::Secondary,
              theme::kViolet, 26);
    AddButton(win, "Back", Tr("btntext_back"), {0, -262}, {240, 62},
              [this] { login_->ChangeLoginAuthState(LoginAuthState::SelectLoginOption); }, ButtonStyle::Ghost,
              theme::kTextDim, 24);
  }

  void BuildRegisterWindow(Node& layer) {
    auto& win = Window(layer, "EmailRegister", Tr("register_heading"));
    win_register_ = &win;
    reg_email_ = &AddInput(win, "EmailInput", {0, 160}, {660, 74}, Tr("account_email_placeholder"));
    reg_pw1_ = &AddInput(win, "PasswordInput1", {0, 74}, {660, 74}, Tr("account_password_placeholder"), true);
    reg_pw2_ = &AddInput(win, "PasswordInput2", {0, -12}, {660, 74}, Tr("account_password_again_placeholder"), true);
    // As in the sign-in window, one handler serves all the fields and sends the three texts
    // together.
    auto changed = [this](const std::string&) {
      login_->SetRegisterInputs(reg_email_->Text(), reg_pw1_->Text(), reg_pw2_->Text());
    };
    reg_email_->on_changed = changed;
    reg_pw1_->on_changed = changed;
    reg_pw2_->on_changed = changed;
    reg_error_ = &AddLabel(win, "ErrorMsgText", "", 26, theme::kGold, {0, -82}, {760, 40});
    reg_btn_ = &AddButton(win, "RegisterButton", Tr("register_button"), {0, -160}, {420, 86},
                          [this] { login_->OnClickTryEmailRegister(); }, ButtonStyle::Accent, theme::kCyan, 32);
    // Only the last field is tied to the button here, while the sign-in window ties both of its
    // fields.
    SubmitsWith(*reg_pw2_, *reg_btn_);
    AddButton(win, "Back", Tr("btntext_back"), {0, -255}, {240, 62},
              [this] { login_->ChangeLoginAuthState(LoginAuthState::EmailLogin); }, ButtonStyle::Ghost,
              theme::kTextDim, 24);
  }

  void BuildPasswordResetWindow(Node& layer) {
    auto& win = Window(layer, "EmailPasswordReset", Tr("reset_heading"));
    win_reset_ = &win;
    reset_email_ = &AddInput(win, "PasswordReset_emailInput", {0, 120}, {660, 80}, Tr("account_email_placeholder"));
    // With a single field the callback's own argument is the whole input, so nothing has to be
    // read back.
    reset_email_->on_changed = [this](const std::string& t) { login_->SetPasswordResetEmail(t); };
    reset_msg_ = &AddLabel(win, "PasswordReset_systemMsgText", "", 28, theme::kTextDim, {0, 20}, {760, 80});
    reset_btn_ = &AddButton(win, "PasswordReset_sendEmailBtn", Tr("reset_send"), {0, -90}, {420, 90},
                            [this] { login_->OnClickTrySendPasswordResetEmail(); }, ButtonStyle::Accent, theme::kCyan,
                            32);
    SubmitsWith(*reset_email_, *reset_btn_);
    AddButton(win, "Back", Tr("btntext_back"), {0, -230}, {240, 62},
              [this] { login_->ChangeLoginAuthState(LoginAuthState::EmailLogin); }, ButtonStyle::Ghost,
              theme::kTextDim, 24);
  }

  void BuildVerificationWindow(Node& layer) {
    auto& win = Window(layer, "EmailVerification", Tr("verify_heading"));
    win_verify_ = &win;
    verify_msg_ = &AddLabel(win, "SystemMsgText", "", 28, theme::kText, {0, 120}, {780, 140});
    verify_msg_->SetLineSpacing(1.2f);
    verify_error_ = &AddLabel(win, "ErrorMsgText", "", 26, theme::kGold, {0, 10}, {780, 50});
    verify_resend_ = &AddButton(win, "ResendVerifyEmailBtn", Tr("verify_resend"), {-200, -110}, {360, 90},
                                [this] { login_->OnClickTryResendVerificationEmail(); }, ButtonStyle::Secondary,
                                theme::kViolet, 30);
    verify_check_ = &AddButton(win, "CheckVerifyFinishedBtn", Tr("verify_done"), {200, -110}, {360, 90},
                               [this] { login_->OnClickRefreshUserEmailVerificationState(); }, ButtonStyle::Accent,
                               theme::kCyan, 30);
    // A wrong address typed at registration must not be a dead end.
    AddButton(win, "Back", Tr("btntext_back"), {0, -240}, {240, 62},
              [this] { login_->ChangeLoginAuthState(LoginAuthState::EmailLogin); }, ButtonStyle::Ghost,
              theme::kTextDim, 24);
  }

  void Tick() override {
    // The flow advances before Sync() so that a change of state shows in the same frame, and the
    // key check further down sees up-to-date widgets.
    login_->Advance(Real());
    Sync();
    // The prompt names what the player holds: a finger, the mouse or the keys.
    const auto used = app().input().LastUsed();
    const char* prompt = used == Input::Device::Touch ? "title_touch_to_start"
                         : used == Input::Device::Keys ? "title_press_to_start"
                                                        : "title_click_to_start";
    // This compares pointers, not text, to avoid setting the caption every frame. prompt_key_
    // starts at the key Build() used for the caption. Should equal literals have different
    // addresses, the cost is only setting the same text again.
    if (prompt != prompt_key_) touch_caption_->SetText(Tr(prompt)), prompt_key_ = prompt;
    // With the prompt up (no window, no box), Return or Space is the touch.
    Input& in = app().input();
    if ((in.KeyPressed(Key::Return) || in.KeyPressed(Key::Space)) && touch_->Usable() && touch_text_->ActiveInHierarchy() &&
        !popups().AnyOpen() && !app().events().Focused()) {
      // Both keys are consumed before the flow is called, so that the same press does not also act
      // on something the call brings up.
      in.Consume(Key::Return), in.Consume(Key::Space);
      title_->OnTouchToStart();
    }
  }

  // Copies one way, from the views to the widgets. Whatever else sets these properties is
  // overwritten on the next tick, so a lasting change has to be made in the flow. Text typed by
  // the player travels the other way, through the on_changed callbacks.
  void Sync() {
    const auto& lv = login_->view();
    win_option_->SetActive(lv.option.visible);
    for (auto* b : option_buttons_) b->interactable = lv.option.buttons_enabled;
    win_email_->SetActive(lv.email_login.visible);
    SyncInput(*email_, lv.email_login.email);
    SyncInput(*password_, lv.email_login.password);
    login_btn_->interactable = lv.email_login.login_enabled;
    win_register_->SetActive(lv.reg.visible);
    SyncInput(*reg_email_, lv.reg.email);
    SyncInput(*reg_pw1_, lv.reg.password1);
    SyncInput(*reg_pw2_, lv.reg.password2);
    reg_error_->SetText(lv.reg.error_text);
    // Visible and enabled are separate here: the register button can be gone altogether, or shown
    // but not pressable.
    reg_btn_->SetActive(lv.reg.register_visible);
    reg_btn_->interactable = lv.reg.register_enabled;
    win_reset_->SetActive(lv.reset.visible);
    SyncInput(*reset_email_, lv.reset.email);
    reset_msg_->SetText(lv.reset.message_text);
    reset_btn_->interactable = lv.reset.send_enabled;
    win_verify_->SetActive(lv.verify.visible);
    verify_msg_->SetText(MarkupForLabel(lv.verify.message_text));
    verify_error_->SetText(lv.verify.error_text);
    verify_resend_->interactable = lv.verify.buttons_enabled;
    verify_check_->interactable = lv.verify.buttons_enabled;

    const auto& tv = title_->view();
    touch_->interactable = tv.touch_to_start_enabled;
    touch_text_->SetActive(tv.touch_to_start_text_visible);
    login_complete_->SetActive(tv.login_complete_visible);
    login_complete_text_->SetText(MarkupForLabel(tv.login_complete_text));
    // Either flow can ask for the spinner, and it goes away only when neither does.
    short_load_->SetActive(lv.short_load_visible || tv.short_load_visible);
  }

  void Closing() override {
    // The handler is removed before the flows are told of the closing, so a sign-in completing
    // afterwards cannot call into this scene. The world is checked because it may already be gone,
    // and the flows because they are null until late in Build().
    if (GameWorld* w = GameWorld::Get()) w->auth().UnsubscribeLoginCompleted(login_sub_);
    if (login_) login_->OnSceneClosed();
    if (title_) title_->OnSceneClosed();
  }

  // Both flows are owned here, whereas the raw widget pointers below only refer to nodes added to
  // the scene's tree and are never deleted by this class.
  std::unique_ptr<frontend::LoginFlow> login_;
  std::unique_ptr<frontend::TitleFlow> title_;
  AuthManager::HandlerId login_sub_ = 0;
  UiButton* touch_ = nullptr;
  FitBox* fit_ = nullptr;
  Node* touch_text_ = nullptr;
  Label* touch_caption_ = nullptr;
  const char* prompt_key_ = "title_touch_to_start";
  Node* login_complete_ = nullptr;
  Label* login_complete_text_ = nullptr;
  Node* short_load_ = nullptr;
  Node *win_option_ = nullptr, *win_email_ = nullptr, *win_register_ = nullptr, *win_reset_ = nullptr,
       *win_verify_ = nullptr;
  UiButton* option_buttons_[3] = {};
  InputField *email_ = nullptr, *password_ = nullptr;
  UiButton* login_btn_ = nullptr;
  InputField *reg_email_ = nullptr, *reg_pw1_ = nullptr, *reg_pw2_ = nullptr;
  Label* reg_error_ = nullptr;
  UiButton* reg_btn_ = nullptr;
  InputField* reset_email_ = nullptr;
  Label* reset_msg_ = nullptr;
  UiButton* reset_btn_ = nullptr;
  Label *verify_msg_ = nullptr, *verify_error_ = nullptr;
  UiButton *verify_resend_ = nullptr, *verify_check_ = nullptr;
};

}  // namespace

// TitleScene sits in an unnamed namespace, so other source files can create it only through this
// function, and they see it as a plain Scene.
std::unique_ptr<Scene> MakeTitleScene() { return std::make_unique<TitleScene>(); }

}  // namespace lx::scenes
