/*
 * Drives the settings screen's model and its text and number helpers with no window or real
 * device. A recording host takes the model's calls and turns each into a short string, so a test
 * can compare the whole sequence, order included. The fixture points the shared preference store
 * at a temporary file; a test starts a model, changes values, then opens the same file again to
 * see what another run would read. Start makes host calls of its own, so a test clears the list
 * before it compares the calls of its changes.
 */
#include "frontend/system_settings.h"

#include <gtest/gtest.h>

#include <cmath>

#include "catalogue/text_table.h"
#include "platform/prefs_store.h"
#include "test_support.h"

namespace lx::frontend {
namespace {

struct SettingsHost : SystemSettingsHost {
  std::vector<std::string> calls;
  void SwitchLanguage(const std::string& code) override { calls.push_back("lang " + code); }
  void ApplyFrameRate(int32_t fps, bool vsync) override {
    calls.push_back("fps " + std::to_string(fps) + (vsync ? " vsync" : ""));
  }
  void ApplyAntiAliasing(int32_t s) override { calls.push_back("aa " + std::to_string(s)); }
  void ApplyResolution(const ResolutionChoice& r) override {
    calls.push_back("res " + std::to_string(r.width) + "x" + std::to_string(r.height));
  }
  void ApplyFullscreen(bool on) override { calls.push_back(on ? "fullscreen" : "windowed"); }
  void ApplyVolumes(const SystemOptions& o) override {
    // Rounded before the cast because a stored fraction such as 0.4f is not exact, and a bare cast
    // would turn 39.99 into 39.
    calls.push_back("vol " + std::to_string(int(std::nearbyint(o.volume_master * 100))) + "/" +
                    std::to_string(int(std::nearbyint(o.volume_music * 100))));
  }
  void RescanSongs(const std::string& folders) override { calls.push_back("scan " + folders); }
};

class SystemSettingsTest : public ::testing::Test {
 protected:
  // TempFile deletes any file left under this name, so each test starts with nothing stored. The
  // store is shared by the whole process, hence the reset in the destructor.
  SystemSettingsTest() : file_(test::TempFile("system_settings")) { PrefsStore::UseFile(file_); }
  ~SystemSettingsTest() override { PrefsStore::ResetInstance(); }
  std::filesystem::path file_;
  SettingsHost host;
};

TEST(SystemSettingsFormats, ResolutionIdsAndLabels) {
  // Base 1280 x 720: at or above the base height the base size, below it scaled.
  EXPECT_EQ(SetResolution(1080, 1280, 720).log_line, "[Resolution] Set to base: 1280x720");
  // The width follows from the base aspect, rounded to the nearest pixel: 540 x 1280 / 720 = 960.
  const ResolutionChoice r = SetResolution(540, 1280, 720);
  EXPECT_EQ(r.width, 960);
  EXPECT_EQ(r.height, 540);
  EXPECT_EQ(r.log_line, "[Resolution] Changed: 960x540 (aspect: 1.78)");
  EXPECT_EQ(SetResolution(720, 2560, 1080).width, 1707);  // 1706.67
  EXPECT_EQ(SetResolution(540, 1366, 768).width, 960);    // 960.47

  EXPECT_EQ(GroupedPlayerId("123456789012"), "123 456 789 012");
  EXPECT_EQ(AccountCodeText("123456789012"), "ID: 123 456 789 012 #LUMAVEX");
  // Groups of three are cut from the left, so the remainder ends up last.
  EXPECT_EQ(GroupedPlayerId("1234"), "123 4");

  const ScriptCodes& t = test::EnglishTexts();
  EXPECT_EQ(ToggleLabel(&t, "option_show_rating", true),
            "Show rating <size=22><color=#07B8C4>[ON]</color></size>");
  EXPECT_EQ(ToggleLabel(&t, "option_show_rating", false),
            "Show rating <size=22><color=#91A0BA>[OFF]</color></size>");

  // DE has no button here and falls back to index 0, the same as EN.
  for (auto [code, i] : std::initializer_list<std::pair<const char*, int>>{{"EN", 0}, {"KR", 1}, {"PT", 9}, {"DE", 0}})
    EXPECT_EQ(LanguageButtonIndex(code), i) << code;
  EXPECT_EQ(LanguageForButton(7), "FR");
  EXPECT_EQ(LanguageForButton(12), "EN");
  EXPECT_EQ(AntiAliasingButtonIndex(3), 0);
  EXPECT_EQ(AntiAliasingForButton(3), 8);
  EXPECT_EQ(ResolutionButtonIndex(900), 2);
  // The display's own rate becomes a fourth choice at 144; 120 is already listed, and 0 adds
  // nothing.
  EXPECT_EQ(FrameRateChoices(144), (std::vector<int32_t>{60, 90, 120, 144}));
  EXPECT_EQ(FrameRateChoices(120), (std::vector<int32_t>{60, 90, 120}));
  EXPECT_EQ(FrameRateChoices(0), (std::vector<int32_t>{60, 90, 120}));
}

TEST(SystemSettingsFormats, SupportMailCannotBeBrokenByTheName) {
  ScriptCodes t;
  t.LoadText(R"({"ScriptCodeSet":[{"num":0,"key":"inquiry_email_subject","script":"[Game] Help"},
      {"num":1,"key":"inquiry_email_body","script":"ID {user_id}\n{username} on {device}"}]})");
  SupportMailFields f;
  f.user_id = "123456789012";
  f.device = "PC";
  f.username = "a&cc=x@evil?";
  // Left raw, the & and = in the name would end the body and begin a cc field. Percent-encoded
  // they stay part of the body text. The \n in the raw string above is a JSON escape, so the line
  // break appears on parsing and must come out as %0A.
  const std::string url = SupportMailUrl(&t, "help@lumavex.test", f);
  EXPECT_EQ(url,
            "mailto:help%40lumavex.test?subject=%5BGame%5D%20Help&body=ID%20123%20456%20789%20012%0A"
            "a%26cc%3Dx%40evil%3F%20on%20PC");
}

TEST_F(SystemSettingsTest, SongFoldersAreOneALineSavedAndScannedAgain) {
  SystemSettingsModel m(host, &test::EnglishTexts(), 1920, 1080, 60);
  m.Start();
  host.calls.clear();
  // A newline separates the folders in the stored text, so one inside a name has to become a space
  // or /a\nb would read back as two folders. Ends are trimmed and blank entries dropped, which
  // leaves three of the five.
  m.OnSetSongFolders({"  /music/mine  ", "", "   ", "/mnt/usb songs\t", "/a\nb"});
  EXPECT_EQ(host.calls, std::vector<std::string>{"scan /music/mine\n/mnt/usb songs\n/a b"});
  EXPECT_EQ(m.SongFolderLines(), (std::vector<std::string>{"/music/mine", "/mnt/usb songs", "/a b"}));
  // The same folders again: nothing to scan.
  m.OnSetSongFolders({"/music/mine", "/mnt/usb songs", "/a b"});
  EXPECT_EQ(host.calls.size(), 1u);
  PrefsStore::UseFile(file_);
  SystemOptions back;
  back.LoadFromPlayerPrefs();
  EXPECT_EQ(back.song_folders, "/music/mine\n/mnt/usb songs\n/a b");
  // All cleared: stored empty and scanned (the extra folders' songs go).
  m.OnSetSongFolders({"", ""});
  EXPECT_EQ(host.calls.back(), "scan ");
  EXPECT_TRUE(m.SongFolderLines().empty());
}

TEST_F(SystemSettingsTest, EveryChangeIsSavedAndApplied) {
  SystemSettingsModel m(host, &test::EnglishTexts(), 1920, 1080, 144);
  m.Start();
  EXPECT_EQ(m.tab(), SystemSettingsTab::LanguageSettings);
  EXPECT_EQ(host.calls, std::vector<std::string>{"res 1920x1080"}) << "the stored resolution applies again";
  EXPECT_EQ(m.frame_rate_index(), 0);
  EXPECT_EQ(m.language_index(), 0);
  EXPECT_FALSE(m.exscore_group_visible());
  m.ChangeTab(10);
  EXPECT_EQ(m.tab(), SystemSettingsTab::AccountSettings);
  m.ChangeTab(5);
  EXPECT_EQ(m.tab(), SystemSettingsTab::AccountSettings);

  host.calls.clear();
  m.OnSetLanguage(7);
  m.OnSetTargetFrameRate(3);  // the display's 144 Hz
  m.OnSetResolution(0);
  m.OnSetAntiAliasing(2);
  m.OnShowExscoreToggleChanged(true);
  m.OnSetUseMaxMinus(1);
  m.OnFullscreenToggleChanged(true);
  m.OnVSyncToggleChanged(true);
  m.OnVSyncInPlayToggleChanged(false);
  m.OnSetVolume(SystemSettingsModel::Volume::Music, 30.4f, false);
  m.OnSetVolume(SystemSettingsModel::Volume::Music, 40.0f);
  // Eleven changes make eight calls: the EX score, max-minus and in-play vsync changes reach no
  // host method and show only in the options. Vsync travels with the frame rate, so switching it
  // sends 144 again. The false passed with 30.4 does not hold back the volume call.
  EXPECT_EQ(host.calls, (std::vector<std::string>{"lang FR", "fps 144", "res 960x540", "aa 4", "fullscreen",
                                                  "fps 144 vsync", "vol 100/30", "vol 100/40"}));
  EXPECT_TRUE(m.exscore_group_visible());
  EXPECT_EQ(m.exscore_type_index(), 1);
  EXPECT_EQ(m.frame_rate_index(), 3);
  EXPECT_EQ(m.ToggleLabelText(SystemSettingsModel::Toggle::ShowExscore),
            "Show EX score <size=22><color=#07B8C4>[ON]</color></size>");
  EXPECT_TRUE(m.last_save_ok());

  // Another run reads what was chosen.
  PrefsStore::UseFile(file_);
  SystemOptions back;
  back.LoadFromPlayerPrefs();
  EXPECT_EQ(back.main_language, "FR");
  // A rate taken from the display is kept as two values, 120 as the target and 144 as the cap.
  // Picking a fixed rate later sets the cap back to 0, and the effective rate is then the picked
  // one, 90 in the last check below.
  EXPECT_EQ(back.target_frame_rate, 120);
  EXPECT_EQ(back.frame_cap, 144);
  EXPECT_EQ(back.resolution_p, 540);
  EXPECT_EQ(back.anti_aliasing, 4);
  EXPECT_TRUE(back.show_exscore && back.use_max_minus && back.fullscreen && back.vsync);
  EXPECT_FALSE(back.vsync_in_play);
  EXPECT_FLOAT_EQ(back.volume_music, 0.4f);

  SystemSettingsModel again(host, &test::EnglishTexts(), 1920, 1080, 144);
  again.Start();
  EXPECT_EQ(again.language_index(), 7);
  EXPECT_EQ(again.resolution_index(), 0);
  EXPECT_EQ(again.VolumePercent(SystemSettingsModel::Volume::Music), 40.0f);
  // On a 60 Hz display the 144 Hz cap has no button of its own.
  SystemSettingsModel other(host, &test::EnglishTexts(), 1920, 1080, 60);
  other.Start();
  EXPECT_EQ(other.frame_rate_index(), -1);
  other.OnSetTargetFrameRate(1);
  EXPECT_EQ(other.frame_rate_index(), 1);
  EXPECT_EQ(other.options().frame_cap, 0);
  EXPECT_EQ(other.options().EffectiveFrameRate(), 90);
}

// The sound and picture offsets: whole milliseconds within the bounds, kept only once let go,
// and read back by the play's options.
TEST_F(SystemSettingsTest, OffsetsAreWholeMillisecondsWithinTheBoundsAndSaved) {
  SystemSettingsModel m(host, &test::EnglishTexts(), 1920, 1080, 60);
  m.Start();
  struct Case {
    SystemSettingsModel::Offset o;
    float set;
    int32_t want;
  };
  // Values round to the nearest millisecond and then stay within the bound on either side. NaN
  // compares false with everything, so it needs a defined result, and that is the lower bound.
  const Case cases[] = {{SystemSettingsModel::Offset::Audio, 12.6f, 13},
                        {SystemSettingsModel::Offset::Audio, -900.0f, -SystemOptions::kMaxOffsetMs},
                        {SystemSettingsModel::Offset::Audio, NAN, -SystemOptions::kMaxOffsetMs},
                        {SystemSettingsModel::Offset::Visual, 7.5f, 8},
                        {SystemSettingsModel::Offset::Visual, 501.0f, SystemOptions::kMaxOffsetMs}};
  for (const Case& c : cases) {
    m.OnSetOffset(c.o, c.set);
    EXPECT_EQ(m.OffsetMs(c.o), c.want) << c.set;
  }
  m.OnSetOffset(SystemSettingsModel::Offset::Audio, 25.0f);
  m.OnSetOffset(SystemSettingsModel::Offset::Audio, 40.0f, false);  // still held
  EXPECT_EQ(m.OffsetMs(SystemSettingsModel::Offset::Audio), 40);

  PrefsStore::UseFile(file_);
  SystemOptions back;
  back.LoadFromPlayerPrefs();
  // 25 was the last audio value let go. The held 40 changed the model but was not written, so a
  // reload does not see it.
  EXPECT_EQ(back.audio_offset_ms, 25);
  EXPECT_EQ(back.visual_offset_ms, SystemOptions::kMaxOffsetMs);
}

}  // namespace
}  // namespace lx::frontend
