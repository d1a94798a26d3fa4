/*
 * Tests how options travel between plain fields and the process-wide PrefsStore, checking raw keys
 * as well as round trips so that key names and stored forms are pinned too. Setting a field
 * changes only the object; SaveToPlayerPrefs carries the fields to the store and its file, and
 * LoadFromPlayerPrefs brings them back with unusable values replaced. Calling UseFile on the same
 * file in the middle of a test imitates a restart, because what is read afterwards must have
 * reached the disk. The later tests cover the choice of the first language and a group of integer
 * prefs that are stored but not flushed.
 */
#include "options/system_options.h"

#include <fstream>

#include "options_fixture.h"

namespace {
using lx::PrefsStore;
using lx::SystemOptions;

// Adds nothing to the base and only gives the suite its name. Data() comes from the base, and the
// tests rely on it to start them with no stored keys.
class SystemOptionsTest : public lx::testing::OptionsTest {};

// Folds eight fields into one string, so one comparison covers them all and a failure prints them
// together. Bools pass through std::to_string and show as 0 or 1. Fullscreen, vsync, the frame
// cap, volumes and timing offsets are left out, so equal strings say nothing about those.
std::string Describe(const SystemOptions& s) {
  return s.main_language + " abc=" + std::to_string(s.music_title_in_abc) +
         " rating=" + std::to_string(s.show_rating) + " ex=" + std::to_string(s.show_exscore) +
         " minus=" + std::to_string(s.use_max_minus) + " res=" + std::to_string(s.resolution_p) +
         " fps=" + std::to_string(s.target_frame_rate) + " aa=" + std::to_string(s.anti_aliasing);
}

TEST_F(SystemOptionsTest, AbsentKeysGiveDefaultsAndNothingIsStored) {
  SystemOptions s;
  EXPECT_FALSE(s.HasSavedData());
  // A value other than the default is set first, so the check below shows that loading overwrites
  // a field whose key is absent instead of leaving it alone.
  s.main_language = "KR";
  s.LoadFromPlayerPrefs();
  EXPECT_EQ(Describe(s), "EN abc=0 rating=1 ex=0 minus=0 res=1080 fps=60 aa=0");
  // Loading must not write the defaults back, or HasSavedData would turn true for a player who
  // never saved.
  EXPECT_FALSE(s.HasSavedData());
}

TEST_F(SystemOptionsTest, SaveWritesAllKeysAndSurvivesARestart) {
  SystemOptions s;
  // Each value from here on differs from its default, so a field that was not saved or not loaded
  // would show up in the comparison.
  s.main_language = "VI";
  s.music_title_in_abc = true;
  s.show_rating = false;
  s.show_exscore = true;
  s.use_max_minus = true;
  s.resolution_p = 720;
  s.target_frame_rate = 120;
  s.anti_aliasing = 4;
  EXPECT_TRUE(s.SaveToPlayerPrefs());
  // Another run of the game sees the flushed file.
  PrefsStore::UseFile(Data("prefs.json"));
  PrefsStore& p = PrefsStore::Instance();
  EXPECT_EQ(p.GetString("SystemOptions_MainLanguage"), "VI");
  // The fallback of -1 tells a stored 0 from a missing key. ShowRating is expected to be 0, and a
  // fallback of 0 would hide its absence.
  EXPECT_EQ(p.GetInt("SystemOptions_MusicTitleInABC", -1), 1);
  EXPECT_EQ(p.GetInt("SystemOptions_ShowRating", -1), 0);
  EXPECT_EQ(p.GetInt("SystemOptions_ShowExscore", -1), 1);
  EXPECT_EQ(p.GetInt("SystemOptions_UseMaxMinus", -1), 1);
  EXPECT_EQ(p.GetInt("SystemOptions_ResolutionP"), 720);
  EXPECT_EQ(p.GetInt("SystemOptions_TargetFrameRate"), 120);
  EXPECT_EQ(p.GetInt("SystemOptions_AntiAliasing"), 4);
  SystemOptions back;
  back.LoadFromPlayerPrefs();
  EXPECT_EQ(Describe(back), Describe(s));
  EXPECT_TRUE(back.HasSavedData());

  back.DeleteSavedData();
  EXPECT_FALSE(back.HasSavedData());
  // Reading the file again shows that the deletion reached the disk and not just the store in
  // memory.
  PrefsStore::UseFile(Data("prefs.json"));
  EXPECT_FALSE(PrefsStore::Instance().HasKey("SystemOptions_AntiAliasing"));

  // Resetting also saves: the keys are back, and ShowRating is stored as 1 instead of being left
  // out because it is the default.
  back.ResetToDefault();
  EXPECT_TRUE(back.HasSavedData());
  EXPECT_EQ(Describe(back), Describe(SystemOptions{}));
  EXPECT_EQ(PrefsStore::Instance().GetInt("SystemOptions_ShowRating", -1), 1);
}

TEST_F(SystemOptionsTest, ASaveThatCannotReachTheFileSaysSo) {
  // A plain file where the store's folder should be.
  std::ofstream(Data("blocked")) << "x";
  PrefsStore::UseFile(Data("blocked") / "prefs.json");
  SystemOptions s;
  s.main_language = "KR";
  // Only the flush fails. The value is still readable from the store below, so the choice holds
  // for the current run although it is not on disk.
  EXPECT_FALSE(s.SaveToPlayerPrefs());
  EXPECT_EQ(PrefsStore::Instance().GetString("SystemOptions_MainLanguage"), "KR");
  PrefsStore::UseFile(Data("prefs.json"));
}

// Each row stores raw values, loads them and compares the Describe text. Replacement works field
// by field: the TW row keeps its language, 720 and 120 while its flag value 2 reads as false, and
// the DE row loses everything and ends up as EN, 1080, 60 and 0.
TEST_F(SystemOptionsTest, StoredValuesTheDeviceCannotUseAreReplaced) {
  struct Case {
    const char* lang;
    int32_t flag, res, fps, aa;
    const char* want;
  };
  const Case cases[] = {
      {"JP", 1, 540, 90, 8, "JP abc=1 rating=1 ex=1 minus=1 res=540 fps=90 aa=8"},
      {"PT", 0, 1080, 60, 2, "PT abc=0 rating=0 ex=0 minus=0 res=1080 fps=60 aa=2"},
      // Flags are true only when stored as exactly 1.
      {"TW", 2, 720, 120, 0, "TW abc=0 rating=0 ex=0 minus=0 res=720 fps=120 aa=0"},
      {"DE", -1, 1440, 144, 16, "EN abc=0 rating=0 ex=0 minus=0 res=1080 fps=60 aa=0"},
      {"en", 1, 0, 0, 1, "EN abc=1 rating=1 ex=1 minus=1 res=1080 fps=60 aa=0"},
      {"", 1, -720, 30, -2, "EN abc=1 rating=1 ex=1 minus=1 res=1080 fps=60 aa=0"},
  };
  for (const Case& c : cases) {
    PrefsStore& p = PrefsStore::Instance();
    p.SetString("SystemOptions_MainLanguage", c.lang);
    // One raw number goes to all four flag keys, so a row tests the same reading rule on each of
    // them.
    for (const char* k : {"SystemOptions_MusicTitleInABC", "SystemOptions_ShowRating",
                          "SystemOptions_ShowExscore", "SystemOptions_UseMaxMinus"}) {
      p.SetInt(k, c.flag);
    }
    p.SetInt("SystemOptions_ResolutionP", c.res);
    p.SetInt("SystemOptions_TargetFrameRate", c.fps);
    p.SetInt("SystemOptions_AntiAliasing", c.aa);
    SystemOptions s;
    s.LoadFromPlayerPrefs();
    EXPECT_EQ(Describe(s), c.want) << c.lang;
  }
  // Saving never stores an unusable value either.
  SystemOptions s;
  // Both are replaced on the way into the store, with the same defaults that a load would give:
  // 999 becomes 1080 and XX becomes EN.
  s.resolution_p = 999;
  s.main_language = "XX";
  s.SaveToPlayerPrefs();
  EXPECT_EQ(PrefsStore::Instance().GetInt("SystemOptions_ResolutionP"), 1080);
  EXPECT_EQ(PrefsStore::Instance().GetString("SystemOptions_MainLanguage"), "EN");
}

TEST(Language, DeviceLocales) {
  struct Case {
    const char* locale;
    const char* code;
  };
  // The encoding after a dot makes no difference in these rows, and both _ and - separate parts.
  // The language part has to match whole, so jav is not taken for ja. Chinese is split by script
  // first and region second: zh_HK gives TW, but zh-Hans-HK gives CN. Languages without a code,
  // such as de and sr, fall back to EN.
  const Case cases[] = {
      {"de_DE.UTF-8", "EN"}, {"en_US", "EN"},      {"C", "EN"},           {"", "EN"},
      {"zh_CN.UTF-8", "CN"}, {"zh", "CN"},         {"zh-Hans-HK", "CN"},  {"zh_TW.UTF-8", "TW"},
      {"zh_HK", "TW"},       {"zh-Hant", "TW"},    {"fr_CA", "FR"},       {"ja_JP.UTF-8", "JP"},
      {"ko_KR", "KR"},       {"pt_BR", "PT"},      {"ru_RU.KOI8-R", "RU"}, {"es_MX", "ES"},
      {"vi_VN", "VI"},       {"sr_RS@latin", "EN"}, {"jav", "EN"},
  };
  for (const Case& c : cases) EXPECT_EQ(lx::LanguageCodeForLocale(c.locale), c.code) << c.locale;
  EXPECT_TRUE(lx::IsLanguageCode("KR"));
  EXPECT_FALSE(lx::IsLanguageCode("kr"));
}

TEST_F(SystemOptionsTest, StartLanguageIsChosenOnceThenStored) {
  EXPECT_EQ(lx::ChooseStartLanguage("zh_TW.UTF-8"), "TW");
  EXPECT_EQ(PrefsStore::Instance().GetString("SystemOptions_MainLanguage"), "TW");
  // Stored at once, on disk too.
  PrefsStore::UseFile(Data("prefs.json"));
  // The locale de_DE alone would give EN, so TW can only have come from the stored key.
  EXPECT_EQ(lx::ChooseStartLanguage("de_DE"), "TW");
  PrefsStore::Instance().SetString("SystemOptions_MainLanguage", "??");
  // An unusable stored code still keeps the locale from being asked: the result is the default EN
  // and not the JP that ja_JP would give.
  EXPECT_EQ(lx::ChooseStartLanguage("ja_JP"), "EN");
  PrefsStore::Instance().DeleteKey("SystemOptions_MainLanguage");
  EXPECT_EQ(lx::ChooseStartLanguage("de_DE"), "EN");
}

TEST_F(SystemOptionsTest, PrefsKeysAndDefaults) {
  struct Case {
    int32_t (*get)();
    void (*set)(int32_t);
    // Spelled out here so that a renamed key, which would cut players off from their stored
    // values, fails the test.
    const char* key;
    int32_t def;
  };
  const Case cases[] = {
      {lx::Prefs::DifficultyIndex, lx::Prefs::SetDifficultyIndex, "difficulty_index", 0},
      {lx::Prefs::SortingMode, lx::Prefs::SetSortingMode, "sorting_mode", 1},
      {lx::Prefs::SortingOrder, lx::Prefs::SetSortingOrder, "sorting_order", 0},
      {lx::Prefs::CollectionIndex, lx::Prefs::SetCollectionIndex, "collection_index", 0},
      {lx::Prefs::SongIndex, lx::Prefs::SetSongIndex, "song_index", 85},
      {lx::Prefs::UseGauge, lx::Prefs::SetUseGauge, "use_gauge_in_general", 0},
  };
  // The setters receive 41 to 46, none of them a default. Since each default is checked just
  // before its own setter runs, an earlier setter that wrote into a later key would be caught as
  // well.
  int32_t v = 40;
  for (const Case& c : cases) {
    EXPECT_EQ(c.get(), c.def) << c.key;
    c.set(++v);
    EXPECT_EQ(PrefsStore::Instance().GetInt(c.key, -1), v) << c.key;
    EXPECT_EQ(c.get(), v) << c.key;
  }
  // Setters do not flush.
  EXPECT_FALSE(lx::fs::Exists(Data("prefs.json")));
}

}  // namespace

namespace {

TEST_F(SystemOptionsTest, DesktopAdditionsAreTheirOwnKeys) {
  SystemOptions s;
  // Without a frame cap the effective rate is target_frame_rate, 60 by default. A usable cap takes
  // its place, as the 144 below shows.
  EXPECT_EQ(s.EffectiveFrameRate(), 60);
  s.target_frame_rate = 120;
  s.fullscreen = true;
  s.vsync = true;
  // As a target frame rate 144 is replaced by 60, as the DE row above shows, but as a cap it is
  // accepted. That is why the two rates need separate keys.
  s.frame_cap = 144;
  s.volume_music = 0.25f;
  // Zero is a real setting and must come back as zero, not be mistaken for a missing value.
  s.volume_menu = 0.0f;
  EXPECT_TRUE(s.SaveToPlayerPrefs());
  PrefsStore::UseFile(Data("prefs.json"));
  PrefsStore& p = PrefsStore::Instance();
  // The play's own key keeps a value the older readers understand.
  EXPECT_EQ(p.GetInt("SystemOptions_TargetFrameRate"), 120);
  EXPECT_EQ(p.GetInt("SystemOptions_FrameCap"), 144);
  EXPECT_EQ(p.GetInt("SystemOptions_Fullscreen"), 1);
  // 0.25 has an exact binary form, so an exact comparison is fair after the trip through the file.
  EXPECT_EQ(p.GetFloat("SystemOptions_VolumeMusic"), 0.25f);
  SystemOptions back;
  back.LoadFromPlayerPrefs();
  EXPECT_TRUE(back.fullscreen && back.vsync);
  EXPECT_EQ(back.EffectiveFrameRate(), 144);
  EXPECT_EQ(back.volume_music, 0.25f);
  EXPECT_EQ(back.volume_menu, 0.0f);
  EXPECT_EQ(back.volume_master, 1.0f);

  // What a device cannot use is replaced on reading.
  p.SetInt("SystemOptions_FrameCap", 7);
  // Volumes come back within 0 to 1: 3.0 is read as 1.0 and -1.0 as 0.0. The cap of 7 is not moved
  // to a nearby rate but dropped to 0, which means no cap.
  p.SetFloat("SystemOptions_VolumeMaster", 3.0f);
  p.SetFloat("SystemOptions_VolumeKeySound", -1.0f);
  back.LoadFromPlayerPrefs();
  EXPECT_EQ(back.frame_cap, 0);
  // With the cap gone the stored target of 120 counts again, not the default of 60.
  EXPECT_EQ(back.EffectiveFrameRate(), 120);
  EXPECT_EQ(back.volume_master, 1.0f);
  EXPECT_EQ(back.volume_keysound, 0.0f);

  back.DeleteSavedData();
  EXPECT_FALSE(p.HasKey("SystemOptions_VolumeMusic"));
  EXPECT_FALSE(p.HasKey("SystemOptions_FrameCap"));
}

TEST_F(SystemOptionsTest, PlayTimingOptionsAreTheirOwnKeysWithinBounds) {
  SystemOptions fresh;
  // Loading from an empty store checks the values used for absent keys, not just the initial
  // values of the fields.
  fresh.LoadFromPlayerPrefs();
  EXPECT_TRUE(fresh.vsync_in_play) << "on unless switched off";
  EXPECT_EQ(fresh.audio_offset_ms, 0);
  EXPECT_EQ(fresh.visual_offset_ms, 0);
  SystemOptions s;
  s.vsync_in_play = false;
  s.audio_offset_ms = 35;
  s.visual_offset_ms = -12;
  EXPECT_TRUE(s.SaveToPlayerPrefs());
  PrefsStore::UseFile(Data("prefs.json"));
  PrefsStore& p = PrefsStore::Instance();
  EXPECT_EQ(p.GetInt("SystemOptions_VSyncInPlay", -1), 0);
  EXPECT_EQ(p.GetInt("SystemOptions_AudioOffsetMs", -1), 35);
  EXPECT_EQ(p.GetInt("SystemOptions_VisualOffsetMs", -1), -12);
  SystemOptions back;
  back.LoadFromPlayerPrefs();
  EXPECT_FALSE(back.vsync_in_play);
  EXPECT_EQ(back.audio_offset_ms, 35);
  EXPECT_EQ(back.visual_offset_ms, -12);
  // Offsets are limited to 500 either way and not reset: 9000 becomes 500 and -9000 becomes -500,
  // where a reset would give 0.
  p.SetInt("SystemOptions_AudioOffsetMs", 9000);
  p.SetInt("SystemOptions_VisualOffsetMs", -9000);
  // Here 7 reads as true, unlike the flags in the table test above, where 2 reads as false.
  p.SetInt("SystemOptions_VSyncInPlay", 7);
  back.LoadFromPlayerPrefs();
  EXPECT_EQ(back.audio_offset_ms, 500);
  EXPECT_EQ(back.visual_offset_ms, -500);
  EXPECT_TRUE(back.vsync_in_play);
  back.DeleteSavedData();
  EXPECT_FALSE(p.HasKey("SystemOptions_AudioOffsetMs"));
  EXPECT_FALSE(p.HasKey("SystemOptions_VSyncInPlay"));
}

}  // namespace
