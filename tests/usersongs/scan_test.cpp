// Reading players' song folders: what a song file says, what is derived without one, charts
// imported on the way, and every kind of broken folder listed with its reason.
#include <gtest/gtest.h>

#include "platform/fs.h"
#include "song_folder.h"
#include "usersongs/user_songs.h"

namespace lx::usersongs {
namespace {

using testing::NativeChart;
using testing::TempDir;
using testing::WriteFile;
using testing::WriteWav;

constexpr const char* kOsu = R"(osu file format v14
[General]
AudioFilename: audio.wav
Mode: 3
[Metadata]
Title:Harbour Lights
Artist:Quay
Creator:mapper
Version:Normal
[Difficulty]
CircleSize:5
OverallDifficulty:7
[TimingPoints]
1000,500,4,2,0,60,1,0
[HitObjects]
51,192,1000,1,0,0:0:0:0:
153,192,1500,1,8,0:0:0:0:
256,192,2000,128,0,2500:0:0:0:0:
)";

TEST(SongScan, TheSongFileNamesTheLevelsAndTheirTexts) {
  TempDir t("scan_sf");
  const auto f = t.dir / "songs" / "my song";
  WriteFile(f / "easy.txt", NativeChart(4));
  WriteFile(f / "hard.txt", NativeChart(8));
  WriteWav(f / "track.wav", 30);
  // ADVANCED comes before BASIC here, yet the checks below find BASIC first: levels are ordered by
  // difficulty, not by their place in the file.
  WriteFile(f / "song.json",
            R"({"title":"Night Drive","artist":"Me","genre":"Synth","bpm":"120","music":"track.wav",)"
            R"("preview_start":12.5,"levels":[{"difficulty":"ADVANCED","chart":"hard.txt","level":"9+",)"
            R"("designer":"me"},{"difficulty":"BASIC","chart":"easy.txt","level":"3"}]})");
  const FolderScan s = ScanSongFolder(f, t.dir / "cache");
  ASSERT_TRUE(s.song) << (s.broken ? s.broken->reason : "");
  const UserSong& u = *s.song;
  EXPECT_EQ(u.title, "Night Drive");
  EXPECT_EQ(u.artist, "Me");
  EXPECT_EQ(u.bpm, "120");
  EXPECT_FALSE(u.derived);
  EXPECT_DOUBLE_EQ(u.preview_start, 12.5);
  EXPECT_EQ(u.music.filename(), "track.wav");
  ASSERT_EQ(u.levels.size(), 2u);
  EXPECT_EQ(u.levels[0].dif, 0);
  EXPECT_EQ(u.levels[0].level_text, "3");
  // NativeChart writes four taps a bar, so 4 bars give 16 notes and the 8 bars of hard.txt give
  // 32.
  EXPECT_EQ(u.levels[0].note_count, 16);
  EXPECT_EQ(u.levels[1].dif, 2);
  // Level values are in tenths and a plus adds half a level: "9+" is 9 x 10 + 5 = 95.
  EXPECT_EQ(u.levels[1].level_value, 95);
  EXPECT_EQ(u.levels[1].designer, "me");
  EXPECT_EQ(u.levels[1].note_count, 32);
  EXPECT_EQ(u.levels[1].note_graph.size(), 41u);
  EXPECT_FALSE(u.levels[1].imported);
  EXPECT_EQ(u.levels[1].chart_path, f / "hard.txt");
  EXPECT_EQ(u.levels[1].chart_hash.size(), 64u);
  EXPECT_TRUE(u.key.size() == 13 && u.key[0] == 'U');
  // The same folder read again is the same song.
  EXPECT_EQ(ScanSongFolder(f, t.dir / "cache").song->key, u.key);
}

TEST(SongScan, WithoutASongFileEverythingIsDerivedFromChartsAndMusic) {
  TempDir t("scan_derive");
  const auto f = t.dir / "Derived";
  WriteFile(f / "b.txt", NativeChart(8, "#TITLE From Header\n#ARTIST Someone\n#LEVEL 6\n"));
  // No headers and 2 bars, so 8 notes against the 32 of b.txt: this one takes slot 0 although the
  // title and artist have to come from the other chart.
  WriteFile(f / "a.txt", NativeChart(2));
  // Shares the .txt ending with the charts but holds no chart lines; the count of two levels below
  // shows it is passed over.
  WriteFile(f / "readme.txt", "Thanks for playing!\n");
  WriteWav(f / "music.wav", 25);
  WriteWav(f / "cover.png.wav", 1);  // a short sound is not the music
  const FolderScan s = ScanSongFolder(f, t.dir / "cache");
  ASSERT_TRUE(s.song) << (s.broken ? s.broken->reason : "");
  const UserSong& u = *s.song;
  EXPECT_TRUE(u.derived);
  EXPECT_EQ(u.title, "From Header");
  EXPECT_EQ(u.artist, "Someone");
  EXPECT_EQ(u.bpm, "120");
  EXPECT_EQ(u.music.filename(), "music.wav");
  EXPECT_DOUBLE_EQ(u.preview_start, 10.0);  // 40 % into the music
  // Fewer notes take the lower slot.
  ASSERT_EQ(u.levels.size(), 2u);
  EXPECT_EQ(u.levels[0].chart_name, "a.txt");
  EXPECT_EQ(u.levels[0].level_text, "?");
  EXPECT_EQ(u.levels[1].chart_name, "b.txt");
  EXPECT_EQ(u.levels[1].dif, 1);
  EXPECT_EQ(u.levels[1].level_value, 60);
}

TEST(SongScan, ForeignChartsAreImportedIntoTheCacheWithTheirReport) {
  TempDir t("scan_import");
  const auto f = t.dir / "harbour";
  WriteFile(f / "harbour [Normal].osu", kOsu);
  WriteWav(f / "audio.wav", 30);
  const FolderScan s = ScanSongFolder(f, t.dir / "cache");
  ASSERT_TRUE(s.song) << (s.broken ? s.broken->reason : "");
  const UserSong& u = *s.song;
  EXPECT_EQ(u.title, "Harbour Lights");
  ASSERT_EQ(u.levels.size(), 1u);
  const UserLevel& l = u.levels[0];
  EXPECT_TRUE(l.imported);
  EXPECT_EQ(l.label, "Normal");
  EXPECT_EQ(l.designer, "mapper");
  EXPECT_EQ(l.note_count, 5);  // two taps, a hold's start and end, one tick between them
  // The converted chart is kept under the song's key, apart from the player's folder, and the hash
  // is taken from that converted text rather than from the .osu source.
  EXPECT_EQ(l.chart_path.parent_path(), t.dir / "cache" / u.key);
  const auto cached = fs::ReadText(l.chart_path);
  ASSERT_TRUE(cached);
  EXPECT_EQ(ChartHash(*cached), l.chart_hash);
  // Other notes may stand beside this one, so the loop looks for one exact match instead of fixing
  // the list's size or order.
  bool line_numbered = false;
  for (const auto& n : u.notes) line_numbered |= n == "harbour [Normal].osu:17: dropped: hit sounds (the game plays its own key sounds)";
  EXPECT_TRUE(line_numbered) << ::testing::PrintToString(u.notes);
}

TEST(SongScan, AKeySoundChartTakesTheFolderOneLongSoundAsItsMusic) {
  TempDir t("scan_bms");
  const auto f = t.dir / "keysounds";
  // Two different half-second sounds on channel 01 leave the chart with no single track to name as
  // music, so the folder has to supply one.
  WriteFile(f / "chart.bme", "#BPM 120\n#TITLE Keys\n#WAV01 a.wav\n#WAV02 b.wav\n#00101:0102\n#00211:01\n");
  WriteWav(f / "a.wav", 0.5);
  WriteWav(f / "b.wav", 0.5);
  const FolderScan without = ScanSongFolder(f, t.dir / "cache");
  ASSERT_TRUE(without.broken);
  EXPECT_NE(without.broken->reason.find("needs a music file"), std::string::npos) << without.broken->reason;
  WriteWav(f / "full mix.wav", 40);
  // The same cache folder is used again, so the earlier failure must not be remembered: the added
  // 40 second file has to be found.
  const FolderScan with = ScanSongFolder(f, t.dir / "cache");
  ASSERT_TRUE(with.song) << (with.broken ? with.broken->reason : "");
  EXPECT_EQ(with.song->music.filename(), "full mix.wav");
}

TEST(SongScan, BrokenFoldersAreListedWithTheirReason) {
  TempDir t("scan_broken");
  // make fills a folder that already exists, named after the case, and reason is a part of the
  // text that must be reported, so the wording around it can change freely.
  struct Case {
    const char* name;
    std::function<void(const std::filesystem::path&)> make;
    const char* reason;
  };
  const Case cases[] = {
      {"empty", [](auto&) {}, "the folder is empty"},
      {"no charts", [](auto& f) { WriteWav(f / "m.wav", 30); }, "no charts"},
      {"no music", [](auto& f) { WriteFile(f / "c.txt", NativeChart(2)); }, "no music"},
      {"bad song file", [](auto& f) { WriteFile(f / "song.json", "{\"title\": "); }, "song.json: not a JSON object"},
      {"missing music",
       [](auto& f) {
         WriteFile(f / "c.txt", NativeChart(2));
         WriteFile(f / "song.json", R"({"music":"gone.ogg"})");
       },
       "the music \"gone.ogg\" is not in the folder"},
      {"bad chart",
       [](auto& f) {
         WriteFile(f / "c.txt", "#BPM 120\n#00111:01\n#STOP01 x\n");
         WriteWav(f / "m.wav", 30);
       },
       "c.txt:3: error:"},
      {"not a sound",
       [](auto& f) {
         WriteFile(f / "c.txt", NativeChart(2));
         WriteFile(f / "m.ogg", "not really a sound");
       },
       "cannot be read as a sound"},
      {"seven keys",
       [](auto& f) {
         std::string osu = kOsu;
         osu.replace(osu.find("CircleSize:5"), 12, "CircleSize:7");
         WriteFile(f / "x.osu", osu);
         WriteWav(f / "audio.wav", 30);
       },
       "x.osu: a 7-key chart"},
  };
  for (const auto& c : cases) {
    const auto f = t.dir / c.name;
    // Made before the case runs, or the empty case would scan a folder that does not exist.
    std::filesystem::create_directories(f);
    c.make(f);
    const FolderScan s = ScanSongFolder(f, t.dir / "cache");
    EXPECT_FALSE(s.song) << c.name;
    ASSERT_TRUE(s.broken) << c.name;
    EXPECT_EQ(s.broken->folder, f);
    EXPECT_NE(s.broken->reason.find(c.reason), std::string::npos) << c.name << ": " << s.broken->reason;
  }
}

TEST(SongScan, ALevelThatCannotBeReadIsSkippedAndTheRestPlays) {
  TempDir t("scan_partial");
  const auto f = t.dir / "partial";
  WriteFile(f / "good.txt", NativeChart(2));
  WriteFile(f / "bad.txt", "#BPM 0\n#00111:01\n#00108:ZZ\n");
  WriteWav(f / "m.wav", 30);
  const FolderScan s = ScanSongFolder(f, t.dir / "cache");
  ASSERT_TRUE(s.song);
  ASSERT_EQ(s.song->levels.size(), 1u);
  EXPECT_EQ(s.song->levels[0].chart_name, "good.txt");
  ASSERT_EQ(s.song->notes.size(), 1u) << ::testing::PrintToString(s.song->notes);
  EXPECT_NE(s.song->notes[0].find("bad.txt:1: error: BPM"), std::string::npos) << s.song->notes[0];
  EXPECT_NE(s.song->notes[0].find("level skipped"), std::string::npos);
}

TEST(SongScan, RootsAreTheSongsFolderAndTheExtraFoldersOnce) {
  // Of five candidates three remain: the blank line is dropped, spaces are trimmed, and both
  // /music/a/ and /data/songs repeat a folder already listed. The data folder's own songs
  // directory comes first.
  const auto roots = SongRoots("/data", "/music/a\n\n  /music/b  \n/music/a/\n/data/songs\n");
  const std::vector<std::filesystem::path> want = {"/data/songs", "/music/a", "/music/b", "/music/a/"};
  // A trailing slash names the same folder.
  EXPECT_EQ(roots.size(), 3u) << ::testing::PrintToString(roots);
  EXPECT_EQ(roots[0], want[0]);
  EXPECT_EQ(roots[1], want[1]);
  EXPECT_EQ(roots[2], want[2]);

  TempDir t("roots");
  // b is created before a and directory iteration promises no order, so the expected a, b needs a
  // sort by name.
  std::filesystem::create_directories(t.dir / "r1" / "b");
  std::filesystem::create_directories(t.dir / "r1" / "a");
  WriteFile(t.dir / "r1" / "file.txt", "x");
  std::filesystem::create_directories(t.dir / "r2" / "c");
  // A root that does not exist adds nothing and does not end the listing, and the plain file in r1
  // is not taken for a folder.
  const auto folders = ListSongFolders({t.dir / "r1", t.dir / "missing", t.dir / "r2"});
  ASSERT_EQ(folders.size(), 3u);
  EXPECT_EQ(folders[0].filename(), "a");
  EXPECT_EQ(folders[1].filename(), "b");
  EXPECT_EQ(folders[2].filename(), "c");
}

}  // namespace
}  // namespace lx::usersongs
