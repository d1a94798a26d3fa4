/*
 * Pins how the gameplay options record is stored: its JSON text, the file name for each preset,
 * and what a load does with absent, partial, wrongly typed, damaged or unusable input. Most tests
 * put a file into the test's own data folder, load it into a record and compare single fields or
 * the whole JSON dump, which covers all stored fields at once. The derived opt_note_speed is
 * expected to be recomputed on load, on save and by the setters. The key sound test at the end
 * needs no folder.
 */
#include "options/gameplay_options.h"

#include "options_fixture.h"

namespace {
using lx::GamePlayOptions;
namespace fs = lx::fs;

class GamePlayOptionsTest : public lx::testing::OptionsTest {};

TEST_F(GamePlayOptionsTest, DefaultsAndStoredFormOfAFreshRecord) {
  GamePlayOptions g;
  // The text pins key order and number format as well as values: floats keep a decimal point (5.0)
  // and integers have none, so a new, renamed or moved field must change this string too.
  EXPECT_EQ(lx::json::Dump(g),
            R"({"note_speed":2.5,"note_sync":0.0,"opt_note_speed":5.0,"noteskin":0,)"
            R"("noteskin_large_size":false,"noteskin_tilted":true,)"
            R"("noteskin_colorcodes":"#4CA2CC,#FF73EF,#55AA55","background":1,)"
            R"("background_darken":0.0,"lane_gear_skin":0,"combo_skin":0,"acc_skin":0,)"
            R"("keysound_type":0,"keysound_type_grv":100,"keysound_type_tck":200,)"
            R"("keysound_vol":0.5,"combo_y_pos":400,"acc_y_pos":160,"hitline_y_pos":0,)"
            R"("lane_angle":43.0,"lane_width":170,"lane_mid_expand":0,"optimized_accel":true,)"
            R"("multinote":1,"fastslow":0,"pause_lock":false,"lane_keys":[7,9,44,13,14],)"
            R"("constant_scroll":false,"hit_error_bar":0})");
  // A fresh installation has no file: loading says so and keeps the defaults.
  EXPECT_FALSE(g.LoadLocalGamePlayOptions());
  // False tells the caller that no file was read; the record is still complete and usable.
  EXPECT_EQ(lx::json::Dump(g), lx::json::Dump(GamePlayOptions{}));
  EXPECT_FALSE(fs::Exists(Data("GamePlayOptions.dat")));  // nothing created by a load
  // SetDefaultValues matches the constructor.
  g.note_speed = 9;
  // A string is disturbed as well as a number, so a reset that covered only the numeric fields
  // would show up in the dump.
  g.noteskin_colorcodes.clear();
  g.SetDefaultValues();
  EXPECT_EQ(lx::json::Dump(g), lx::json::Dump(GamePlayOptions{}));
}

TEST_F(GamePlayOptionsTest, PresetFileNames) {
  struct Case {
    int preset;
    const char* name;
  };
  // Preset 0 uses the bare name; the others get a suffix with the number unpadded, so 12 becomes
  // _p12.
  for (Case c : {Case{0, "GamePlayOptions.dat"}, Case{1, "GamePlayOptions_p1.dat"},
                 Case{3, "GamePlayOptions_p3.dat"}, Case{12, "GamePlayOptions_p12.dat"}}) {
    EXPECT_EQ(GamePlayOptions::FileName(c.preset), c.name);
    GamePlayOptions g;
    // Each file gets its own noteskin, preset + 1, which is never the default 0. The reads below
    // can then tell the files apart: preset 3 gives 4 and preset 0 gives 1.
    g.noteskin = c.preset + 1;
    ASSERT_TRUE(g.SaveLocalGamePlayOptions(c.preset));
    EXPECT_TRUE(fs::Exists(Data(c.name))) << c.name;
  }
  // Each preset reads back its own file.
  GamePlayOptions g;
  ASSERT_TRUE(g.LoadLocalGamePlayOptions(3));
  EXPECT_EQ(g.noteskin, 4);
  // Without an argument the load takes preset 0.
  ASSERT_TRUE(g.LoadLocalGamePlayOptions());
  EXPECT_EQ(g.noteskin, 1);
}

TEST_F(GamePlayOptionsTest, NegativePresetTouchesNothing) {
  GamePlayOptions g;
  g.note_speed = 4.0f;
  EXPECT_FALSE(g.SaveLocalGamePlayOptions(-1));
  // The preference file is the one name allowed here, so a save that mapped -1 to some file name
  // would be caught.
  for (auto& e : std::filesystem::directory_iterator(dir_.path())) {
    EXPECT_EQ(e.path().filename(), "prefs.json") << "unexpected file " << e.path();
  }
  // A good file for preset 0 is in place, so a load that treated -1 as 0 would succeed and
  // overwrite the 4.0. A refused preset leaves the record alone, unlike a damaged file, which
  // resets it to the defaults.
  Install("full.dat", "GamePlayOptions.dat");
  EXPECT_FALSE(g.LoadLocalGamePlayOptions(-1));
  EXPECT_EQ(g.note_speed, 4.0f);
}

TEST_F(GamePlayOptionsTest, RoundTripKeepsEveryFieldExactly) {
  Install("full.dat", "GamePlayOptions_p2.dat");
  GamePlayOptions g;
  ASSERT_TRUE(g.LoadLocalGamePlayOptions(2));
  // This is the float just below 3. Exact equality shows that neither parsing nor writing rounds
  // it up to 3.0.
  EXPECT_EQ(g.note_speed, 2.9999998f);
  EXPECT_EQ(g.note_sync, -0.0125f);
  EXPECT_EQ(g.noteskin, 3);
  EXPECT_TRUE(g.noteskin_large_size);
  EXPECT_FALSE(g.noteskin_tilted);
  EXPECT_EQ(g.noteskin_colorcodes, "#112233,#445566");
  EXPECT_EQ(g.background_darken, 0.35f);
  EXPECT_EQ(g.keysound_vol, 0.0f);
  EXPECT_EQ(g.hitline_y_pos, -30);
  EXPECT_EQ(g.lane_angle, 41.7f);
  EXPECT_EQ(g.lane_mid_expand, 12);  // no widget edits it, the file's value is kept
  EXPECT_FALSE(g.optimized_accel);
  EXPECT_EQ(g.multinote, 3);
  EXPECT_EQ(g.fastslow, 2);
  EXPECT_TRUE(g.pause_lock);
  EXPECT_EQ(g.lane_keys, (std::vector<int32_t>{4, 22, 7, 9, 10}));
  EXPECT_TRUE(g.constant_scroll);
  EXPECT_EQ(g.hit_error_bar, 2);
  // The stored opt_note_speed (1.0) is not trusted: it follows speed and acceleration.
  EXPECT_EQ(g.opt_note_speed, 2.9999998f);

  ASSERT_TRUE(g.SaveLocalGamePlayOptions(0));
  // Written as one line, same text as the fixture apart from the derived speed.
  std::string want = Fixture("full.dat");
  // 20 is the length of the replaced text, "opt_note_speed":1.0 with its quotes. Acceleration is
  // off in this file, so the derived speed equals note_speed without doubling.
  want.replace(want.find("\"opt_note_speed\":1.0"), 20, "\"opt_note_speed\":2.9999998");
  EXPECT_EQ(fs::ReadText(Data("GamePlayOptions.dat")), want);
  GamePlayOptions back;
  ASSERT_TRUE(back.LoadLocalGamePlayOptions(0));
  EXPECT_EQ(lx::json::Dump(back), lx::json::Dump(g));
}

TEST_F(GamePlayOptionsTest, PartialAndWronglyTypedFilesKeepDefaultsForTheRest) {
  Install("partial.dat", "GamePlayOptions.dat");
  GamePlayOptions g;
  g.noteskin = 7;  // a value already in the record is replaced by the new record's default
  ASSERT_TRUE(g.LoadLocalGamePlayOptions());
  GamePlayOptions want;
  want.note_speed = 3.2f;
  want.lane_angle = 40.5f;
  want.pause_lock = true;
  // The fields above were assigned directly, which leaves the derived speed stale. With
  // acceleration on by default it becomes 3.2 * 2 = 6.4.
  want.RecomputeOptNoteSpeed();
  EXPECT_EQ(lx::json::Dump(g), lx::json::Dump(want));
  EXPECT_EQ(g.opt_note_speed, 6.4f);

  Install("wrong_types.dat", "GamePlayOptions.dat");
  // A file that parses as an object counts as loaded even if the result is plain defaults. The
  // record is reused, so the 3.2 from the previous load must be gone as well.
  ASSERT_TRUE(g.LoadLocalGamePlayOptions());
  EXPECT_EQ(lx::json::Dump(g), lx::json::Dump(GamePlayOptions{}));
}

TEST_F(GamePlayOptionsTest, DamagedFileIsKeptAsideAndDefaultsUsed) {
  int round = 0;
  for (const char* fixture : {"truncated.dat", "binary.dat", "not_an_object.dat"}) {
    SCOPED_TRACE(fixture);
    Install(fixture, "GamePlayOptions.dat");
    GamePlayOptions g;
    // A value other than the default shows that a damaged file resets the record instead of
    // leaving it as it was.
    g.note_speed = 8.0f;
    EXPECT_FALSE(g.LoadLocalGamePlayOptions());
    EXPECT_EQ(lx::json::Dump(g), lx::json::Dump(GamePlayOptions{}));
    // The folder is shared by all rounds, so names must not collide: the first file ends in
    // .corrupt, the next in .corrupt.1, then .corrupt.2.
    std::string aside = "GamePlayOptions.dat.corrupt" + (round ? "." + std::to_string(round) : "");
    EXPECT_EQ(fs::ReadText(Data(aside)), Fixture(fixture));
    EXPECT_FALSE(fs::Exists(Data("GamePlayOptions.dat")));
    ++round;
  }
  // The next save writes a fresh file; the damaged ones stay.
  GamePlayOptions g;
  ASSERT_TRUE(g.SaveLocalGamePlayOptions());
  EXPECT_TRUE(g.LoadLocalGamePlayOptions());
  EXPECT_EQ(fs::ReadText(Data("GamePlayOptions.dat.corrupt")), Fixture("truncated.dat"));
}

TEST_F(GamePlayOptionsTest, UnusableSpeedsAndNonFiniteValuesAreRejected) {
  struct Case {
    const char* text;
    float speed, opt_speed, sync;
  };
  // The opt_speed column is twice the speed unless the row turns acceleration off. In the second
  // row -3.0 is refused, but the valid false beside it is kept, so the result is 2.5 and not 5.0.
  const Case cases[] = {
      {R"({"note_speed":0})", 2.5f, 5.0f, 0.0f},
      {R"({"note_speed":-3.0,"optimized_accel":false})", 2.5f, 2.5f, 0.0f},
      {R"({"note_speed":1e39})", 2.5f, 5.0f, 0.0f},  // beyond float range: infinite
      {R"({"note_speed":1e-46})", 2.5f, 5.0f, 0.0f},  // underflows to zero
      {R"({"note_speed":null,"note_sync":-1e40})", 2.5f, 5.0f, 0.0f},
      {R"({"note_speed":0.5,"optimized_accel":false,"note_sync":0.02})", 0.5f, 0.5f, 0.02f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    ASSERT_TRUE(fs::WriteTextAtomic(Data("GamePlayOptions.dat"), c.text));
    GamePlayOptions g;
    // Unusable numbers are replaced field by field; the load itself still succeeds.
    EXPECT_TRUE(g.LoadLocalGamePlayOptions());
    EXPECT_EQ(g.note_speed, c.speed);
    EXPECT_EQ(g.opt_note_speed, c.opt_speed);
    EXPECT_EQ(g.note_sync, c.sync);
  }
}

TEST_F(GamePlayOptionsTest, LaneKeysThatCannotPlayFallBackToTheDefaults) {
  struct Case {
    const char* text;
    std::vector<int32_t> keys;
  };
  const std::vector<int32_t> def = GamePlayOptions::DefaultLaneKeys();
  // One bad key rejects the whole list: the usable keys beside it are not kept.
  const Case cases[] = {
      {R"({"lane_keys":[4,22,7,9,10]})", {4, 22, 7, 9, 10}},
      {R"({"lane_keys":[4,4,7,9,10]})", def},     // one key for two lanes
      {R"({"lane_keys":[4,22,7,9]})", def},       // a lane without a key
      {R"({"lane_keys":[41,22,7,9,10]})", def},   // Escape pauses
      {R"({"lane_keys":[4,22,7,9,9000]})", def},  // no such key
      {R"({"lane_keys":"d f"})", def},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    ASSERT_TRUE(fs::WriteTextAtomic(Data("GamePlayOptions.dat"), c.text));
    GamePlayOptions g;
    g.LoadLocalGamePlayOptions();
    EXPECT_EQ(g.lane_keys, c.keys);
  }
}

TEST_F(GamePlayOptionsTest, OptNoteSpeedFollowsSpeedAndAcceleration) {
  GamePlayOptions g;
  g.SetOptimizedAccel(false);
  // The setters recompute the derived speed themselves: 3.0 with acceleration off, 6.0 once it is
  // on.
  g.SetNoteSpeed(3.0f);
  EXPECT_EQ(g.opt_note_speed, 3.0f);
  g.SetOptimizedAccel(true);
  EXPECT_EQ(g.opt_note_speed, 6.0f);
  // A record saved with a stale derived value is written consistent.
  g.note_speed = 1.5f;
  // The direct assignment left opt_note_speed at 6.0; saving must write 1.5 * 2 = 3.0.
  ASSERT_TRUE(g.SaveLocalGamePlayOptions());
  GamePlayOptions back;
  ASSERT_TRUE(back.LoadLocalGamePlayOptions());
  EXPECT_EQ(back.opt_note_speed, 3.0f);
  // Loading recomputes the value too, so only the raw text proves that the save wrote it
  // correctly.
  EXPECT_NE(fs::ReadText(Data("GamePlayOptions.dat"))->find("\"opt_note_speed\":3.0"),
            std::string::npos);
}

TEST(KeySound, ResourcePathsByFamily) {
  struct Case {
    int32_t key;
    const char* path;
  };
  // The hundreds pick the family: 1 is Grav, 2 is Tick, anything else falls back to Note. The
  // number is the signed remainder, so -99 keeps its sign while 300 and -100 both end in 0.
  const Case cases[] = {
      {0, "Audio/KeySounds/KS_Note_0"},    {3, "Audio/KeySounds/KS_Note_3"},
      {99, "Audio/KeySounds/KS_Note_99"},  {-99, "Audio/KeySounds/KS_Note_-99"},
      {100, "Audio/KeySounds/KS_Grav_0"},  {101, "Audio/KeySounds/KS_Grav_1"},
      {200, "Audio/KeySounds/KS_Tick_0"},  {299, "Audio/KeySounds/KS_Tick_99"},
      {300, "Audio/KeySounds/KS_Note_0"},  {-100, "Audio/KeySounds/KS_Note_0"},
  };
  for (const Case& c : cases) EXPECT_EQ(lx::KeySoundResourcePath(c.key), c.path) << c.key;
}

}  // namespace
