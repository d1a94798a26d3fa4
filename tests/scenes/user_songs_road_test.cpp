// Players' own songs through the whole game, headless: imported at start, played with
// auto-play, recorded apart from the built-in songs, the import report naming what was
// dropped.
#include <gtest/gtest.h>
#include <sndfile.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <vector>

#include "gameplay/replay_file.h"
#include "platform/fs.h"
#include "playerdata/local_user_dt_system.h"
#include "usersongs/user_song_records.h"
#include "usersongs/user_songs.h"

namespace lx {
namespace {

namespace fsys = std::filesystem;

// A quiet sine: enough music for the charts to play over.
void WriteMusic(const fsys::path& p, double seconds, int format) {
  SF_INFO info{};
  info.samplerate = 44100;
  info.channels = 1;
  info.format = format;
  SNDFILE* f = sf_open(p.c_str(), SFM_WRITE, &info);
  ASSERT_NE(f, nullptr) << sf_strerror(nullptr);
  std::vector<float> s(static_cast<size_t>(seconds * info.samplerate));
  for (size_t i = 0; i < s.size(); ++i) s[i] = 0.05f * std::sin(static_cast<float>(i) * 0.03f);
  sf_write_float(f, s.data(), static_cast<sf_count_t>(s.size()));
  sf_close(f);
}

TEST(UserSongsRoadTest, ImportedChartsPlayKeepTheirRecordsAndShowTheirReport) {
  const fsys::path dir = fsys::temp_directory_path() / ("lx_usersongs_road_" + std::to_string(::getpid()));
  fsys::remove_all(dir);
  const fsys::path songs = dir / "songs";
  fsys::create_directories(songs);
  fsys::copy(LX_TEST_DATA "/usersongs", songs, fsys::copy_options::recursive);
  // The BMS names "mix.ogg"; a .wav of the same name stands in for it. The .osu names an MP3.
  WriteMusic(songs / "lanterns" / "mix.wav", 20, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
  WriteMusic(songs / "kite" / "audio.mp3", 14, SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III);

  const std::string cmd = "cd '" + dir.string() + "' && LUMAVEX_DATA_DIR='" + dir.string() + "' '" LX_GAME_BINARY
                          "' --headless --size 1280x720 --fps 20 --script '" LX_SCENE_SCRIPTS
                          "/user_songs.script' > run.log 2>&1";
  const int st = std::system(cmd.c_str());
  ASSERT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0) << "see " << (dir / "run.log");

  // The same folders as the game read them.
  const auto bms = usersongs::ScanSongFolder(songs / "lanterns", dir / "scratch");
  const auto osu = usersongs::ScanSongFolder(songs / "kite", dir / "scratch");
  ASSERT_TRUE(bms.song && osu.song);

  // Both plays went to the player-song records, perfect, once each.
  const auto records = usersongs::UserSongRecords::Load(dir);
  struct Want {
    const usersongs::UserSong& song;
    int32_t dif;
  };
  for (const Want& w : {Want{*osu.song, 0}, Want{*bms.song, 1}}) {
    const LevelRecord* r = records.Find(w.song.key, w.dif);
    ASSERT_NE(r, nullptr) << w.song.title;
    EXPECT_EQ(r->trial_count, 1) << w.song.title;
    EXPECT_EQ(r->clear_lamp, 5) << w.song.title;
    EXPECT_FLOAT_EQ(r->best_score, 1000000.0f) << w.song.title;
    EXPECT_EQ(r->ex_score_max_minus, 0) << w.song.title;
  }
  // ... and never to the built-in records the cloud keeps.
  LocalUserDtSystem::SetFolder(dir);
  const Lx_UserRecordDt builtin = LocalUserDtSystem::LoadLocalUserRecordDt();
  for (const auto& [key, song] : builtin.gamePlayRecord.songs) EXPECT_NE(key[0], 'U') << key;
  for (const auto& p : builtin.pendingSyncs) EXPECT_NE(p.songId[0], 'U') << p.songId;
  LocalUserDtSystem::SetFolder({});

  // The import report beside each imported chart names every feature the game dropped.
  struct Report {
    const usersongs::UserSong& song;
    std::vector<std::string> dropped;
  };
  const Report reports[] = {
      {*bms.song,
       {"lanterns.bms:9: dropped: judgment rank", "lanterns.bms:10: dropped: gauge total",
        "lanterns.bms:13: dropped: background pictures", "lanterns.bms:20: dropped: background animation",
        "lanterns.bms:21: dropped: key sounds of notes", "lanterns.bms:25: dropped: scratch notes (channel 16) x4",
        "lanterns.bms:37: dropped: keys 6 and 7 (channels 18, 19) x2"}},
      {*osu.song,
       {"kite [Normal].osu:17: dropped: health drain", "kite [Normal].osu:19: dropped: judgment windows",
        "kite [Normal].osu:24: dropped: background video", "kite [Normal].osu:26: dropped: storyboard x2",
        "kite [Normal].osu:31: dropped: kiai time", "kite [Normal].osu:38: dropped: hit sounds"}},
  };
  for (const auto& rep : reports) {
    const auto text = fs::ReadText(usersongs::CacheRoot(dir) / rep.song.key / "import-report.txt");
    ASSERT_TRUE(text) << rep.song.title;
    size_t dropped_lines = 0;
    for (size_t i = text->find(": dropped: "); i != std::string::npos; i = text->find(": dropped: ", i + 1))
      ++dropped_lines;
    EXPECT_EQ(dropped_lines, rep.dropped.size()) << *text;
    for (const auto& d : rep.dropped) EXPECT_NE(text->find(d), std::string::npos) << d << "\n" << *text;
  }
  for (const char* shot : {"import-report.png", "result-osu.png", "collection.png"})
    EXPECT_TRUE(fs::Exists(dir / shot)) << shot;

  // Each play left its replay, and the game's judge, run again on it, gives the same outcome.
  const auto replays = ReplayShelf{dir / "replays"}.List();
  EXPECT_EQ(replays.size(), 2u);
  for (const auto& file : replays) {
    const auto text = fs::ReadText(file);
    ASSERT_TRUE(text) << file;
    const Result<PlayRecording> read = ReadReplay(*text);
    ASSERT_TRUE(read.ok()) << file << ": " << read.message();
    fsys::path chart;
    for (const auto* song : {&*bms.song, &*osu.song}) {
      const auto f = usersongs::CacheRoot(dir) / song->key / fsys::path(read.value().chart).filename();
      if (fs::Exists(f)) chart = f;
    }
    ASSERT_FALSE(chart.empty()) << read.value().chart;
    const std::string judge = "'" LX_CHART_TOOL "' play --replay '" + file.string() + "' '" + chart.string() + "' > '" +
                              (dir / "rejudged.json").string() + "' 2>&1";
    const int rc = std::system(judge.c_str());
    EXPECT_TRUE(WIFEXITED(rc) && WEXITSTATUS(rc) == 0) << fs::ReadText(dir / "rejudged.json").value_or("");
    EXPECT_EQ(fs::ReadText(dir / "rejudged.json").value_or(""), read.value().outcome.ToJson().dump() + "\n");
  }
  fsys::remove_all(dir);
}

// A play watched back through the game, headless: from the result screen and from music
// selection's replays, with the music; each watching comes to the recorded outcome and keeps
// nothing (one record, one replay). A practice loop left from its pause keeps nothing either.
// LUMAVEX_TEST_LANGUAGE picks the language (screenshots to look at); LX_KEEP_ROAD keeps the folder.
TEST(UserSongsRoadTest, WatchedPlaysComeToTheirOutcomeAndKeepNothing) {
  const fsys::path dir = fsys::temp_directory_path() / ("lx_watch_road_" + std::to_string(::getpid()));
  fsys::remove_all(dir);
  const fsys::path songs = dir / "songs";
  fsys::create_directories(songs);
  fsys::copy(LX_TEST_DATA "/usersongs/kite", songs / "kite", fsys::copy_options::recursive);
  WriteMusic(songs / "kite" / "audio.mp3", 14, SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III);
  if (const char* lang = std::getenv("LUMAVEX_TEST_LANGUAGE"))
    std::ofstream(dir / "prefs.json") << R"({"SystemOptions_MainLanguage":")" << lang << R"("})";

  const std::string cmd = "cd '" + dir.string() + "' && LUMAVEX_DATA_DIR='" + dir.string() + "' '" LX_GAME_BINARY
                          "' --headless --size 1280x720 --fps 20 --script '" LX_SCENE_SCRIPTS
                          "/watch_replay.script' > run.log 2>&1";
  const int st = std::system(cmd.c_str());
  ASSERT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0) << "see " << (dir / "run.log");

  // Both watchings ran to their end and came to the outcome recorded.
  const std::string log = fs::ReadText(dir / "lumavex.log").value_or("");
  size_t watched = 0;
  for (size_t i = log.find("WatchReplay - Completed"); i != std::string::npos; i = log.find("WatchReplay - Completed", i + 1))
    ++watched;
  EXPECT_EQ(watched, 2u) << "see " << (dir / "lumavex.log");
  EXPECT_EQ(log.find("WatchReplay - Failed"), std::string::npos);

  // One play, one record, one replay: watching twice and practising kept nothing.
  const auto osu = usersongs::ScanSongFolder(songs / "kite", dir / "scratch");
  ASSERT_TRUE(osu.song);
  const auto records = usersongs::UserSongRecords::Load(dir);
  const LevelRecord* r = records.Find(osu.song->key, 0);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->trial_count, 1);
  EXPECT_FLOAT_EQ(r->best_score, 1000000.0f);
  const auto replays = ReplayShelf{dir / "replays"}.List();
  EXPECT_EQ(replays.size(), 1u);
  for (const char* shot : {"result.png", "watching.png", "result-again.png", "replays.png", "watch-paused.png"})
    EXPECT_TRUE(fs::Exists(dir / shot)) << shot;
  if (!HasFailure() && !std::getenv("LX_KEEP_ROAD")) fsys::remove_all(dir);
}

}  // namespace
}  // namespace lx
