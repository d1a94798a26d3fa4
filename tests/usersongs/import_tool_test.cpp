// lumavex-chart import: a chart from another game becomes a song folder the game plays, with
// the report on stdout; charts of one song gather as its levels.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>

#include "platform/fs.h"
#include "song_folder.h"
#include "usersongs/song_file.h"
#include "usersongs/user_songs.h"

#ifdef LX_CHART_TOOL
namespace lx::usersongs {
namespace {

using testing::TempDir;
using testing::WriteFile;
using testing::WriteWav;

struct ToolRun {
  int code = -1;
  std::string out;
};

// Runs the tool through the shell and collects what it prints, with stderr folded into stdout so
// error texts can be searched too. The arguments are pasted in unescaped, so callers put single
// quotes around each path themselves.
ToolRun Import(const std::string& args) {
  ToolRun r;
  const std::string cmd = "'" LX_CHART_TOOL "' import " + args + " 2>&1";
  FILE* p = ::popen(cmd.c_str(), "r");
  std::array<char, 4096> buf{};
  while (size_t n = std::fread(buf.data(), 1, buf.size(), p)) r.out.append(buf.data(), n);
  // pclose returns a wait status, not the exit code, so the code has to be unpacked; a tool killed
  // by a signal counts as -1, which no expected code matches.
  const int st = ::pclose(p);
  r.code = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return r;
}

constexpr const char* kToolOsu =
    "osu file format v14\n[General]\nAudioFilename: tune.wav\nMode: 3\n[Metadata]\nTitle:Tide\nArtist:Sea\n"
    "Version:Hard\n[Difficulty]\nCircleSize:5\n[TimingPoints]\n1000,500,4,2,0,60,1,0\n[HitObjects]\n"
    "51,192,1000,1,0,0:0:0:0:\n153,192,1500,1,2,0:0:0:0:\n";

TEST(ImportCommand, WritesAPlayableFolderAndGathersLevelsOfOneSong) {
  TempDir t("import_cmd");
  WriteFile(t.dir / "src" / "tide.osu", kToolOsu);
  WriteWav(t.dir / "src" / "tune.wav", 25);
  // The same song as a BMS chart, its background track named .ogg but shipped as .wav.
  WriteFile(t.dir / "src" / "tide.bme", "#BPM 120\n#TITLE Tide\n#DIFFICULTY 1\n#WAV01 tune.ogg\n#00001:01\n#00211:01\n");
  const std::string out = (t.dir / "Tide").string();

  ToolRun a = Import("'" + (t.dir / "src" / "tide.osu").string() + "' '" + out + "'");
  ASSERT_EQ(a.code, 0) << a.out;
  EXPECT_NE(a.out.find("tide.osu:15: dropped: hit sounds (the game plays its own key sounds)"), std::string::npos) << a.out;
  EXPECT_NE(a.out.find("\"Tide\", BASIC level from tide.osu.txt, 2 notes"), std::string::npos) << a.out;

  // The BMS chart names slot 0 (BASIC), already taken: it gets the next free one.
  ToolRun b = Import("'" + (t.dir / "src" / "tide.bme").string() + "' '" + out + "'");
  ASSERT_EQ(b.code, 0) << b.out;
  EXPECT_NE(b.out.find("NORMAL level from tide.bme.txt, 1 note"), std::string::npos) << b.out;

  // The result is checked twice, first song.json on its own and then the whole folder through the
  // song scanner, so the tool's output must satisfy both.
  const auto sf = ReadSongFile(*fs::ReadText(t.dir / "Tide" / "song.json"));
  ASSERT_TRUE(sf.ok()) << sf.message();
  EXPECT_EQ(sf.value().music, "tune.wav");
  EXPECT_TRUE(fs::Exists(t.dir / "Tide" / "tune.wav"));
  ASSERT_EQ(sf.value().levels.size(), 2u);
  const FolderScan scan = ScanSongFolder(t.dir / "Tide", t.dir / "cache");
  ASSERT_TRUE(scan.song) << scan.broken->reason;
  EXPECT_EQ(scan.song->title, "Tide");
  EXPECT_EQ(scan.song->levels.size(), 2u);
  // Importing the same chart again replaces its level.
  ASSERT_EQ(Import("'" + (t.dir / "src" / "tide.osu").string() + "' '" + out + "'").code, 0);
  EXPECT_EQ(ReadSongFile(*fs::ReadText(t.dir / "Tide" / "song.json")).value().levels.size(), 2u);
}

TEST(ImportCommand, FailuresSayWhatIsMissing) {
  TempDir t("import_fail");
  // Channel 01 holds two different key sounds, 01 and 02, so no single file can serve as the
  // music; that pair is also the x2 in the report below. Neither WAV is written.
  WriteFile(t.dir / "keys.bms", "#BPM 120\n#WAV01 a.wav\n#WAV02 b.wav\n#00101:0102\n#00211:01\n");
  WriteFile(t.dir / "lost.osu", kToolOsu);
  WriteWav(t.dir / "mix.flac.wav", 30);
  struct Case {
    std::string args;
    int code;
    const char* says;
  };
  const std::string d = t.dir.string();
  // Exit code 1 goes with a chart that was recognised but lacks usable music, 2 with an argument
  // that is itself refused. Each case has its own output folder, so one cannot affect the next.
  const Case cases[] = {
      {"'" + d + "/keys.bms' '" + d + "/o1' --music '" + d + "/nothing.ogg'", 1, "not a sound the game reads"},
      {"'" + d + "/lost.osu' '" + d + "/o2'", 1, "needs a music file: \"tune.wav\" is not beside the chart"},
      {"'" + d + "/x.txt' '" + d + "/o3'", 2, "not a chart the game imports"},
      {"'" + d + "/lost.osu' '" + d + "/o4' --difficulty HARDEST", 2, "not a difficulty"},
  };
  for (const auto& c : cases) {
    const ToolRun r = Import(c.args);
    EXPECT_EQ(r.code, c.code) << c.args << "\n" << r.out;
    EXPECT_NE(r.out.find(c.says), std::string::npos) << c.args << "\n" << r.out;
  }
  // Given the mix, the key-sound chart imports.
  const ToolRun ok = Import("'" + d + "/keys.bms' '" + d + "/o5' --music '" + d + "/mix.flac.wav' --difficulty MIRAGE");
  ASSERT_EQ(ok.code, 0) << ok.out;
  EXPECT_NE(ok.out.find("keys.bms:4: dropped: background key sounds (channel 01): the music file plays instead x2"),
            std::string::npos)
      << ok.out;
  EXPECT_NE(ok.out.find("MIRAGE level from keys.bms.txt"), std::string::npos) << ok.out;
}

}  // namespace
}  // namespace lx::usersongs
#endif
