/*
 * Checks how a chart launched by its path is given the title, artist, cover and level to show. One
 * test loads the real catalogue from the asset folder, looks up a table of chart paths and
 * compares what comes back with the song entry itself. The other writes a song file into a
 * temporary folder and asks for the charts beside it. Both lookups return an optional, so a path
 * that matches nothing gives an empty result.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "catalogue/song_dt.h"
#include "frontend/play_hand_off.h"
#include "platform/asset_path.h"
#include "test_support.h"

namespace lx {
namespace {

// The pointer leads into `songs` itself, so it holds only while that catalogue lives and its song
// list is left unchanged. Null when no folder name matches exactly.
const SongContent* SongIn(const Lx_SongDt& songs, const std::string& dir) {
  for (const SongContent& s : songs.Songs)
    if (s.dir_str == dir) return &s;
  return nullptr;
}

// A chart launched on its own shows the catalogue's song when it is one of its levels.
TEST(LaunchedChart, IsKnownByItsCatalogueLevelWhereverTheContentLies) {
  Lx_SongDt songs;
  ASSERT_TRUE(songs.GetSongData(AssetRootList({LX_ASSETS})).ok());
  const SongContent* tidal = SongIn(songs, "tidal_lattice");
  const SongContent* neon = SongIn(songs, "neon_tide");
  ASSERT_TRUE(tidal && neon);
  struct Case {
    std::string chart;
    const SongContent* song;  // none: not a catalogue level
    int dif;
  };
  // The number ending the file name is one above the slot: tidal_lattice7 is slot 6, neon_tide1 is
  // slot 0. The second row shows that neither letter case nor a missing .txt matters.
  const Case cases[] = {
      {"/any/copy/music/tidal_lattice/tidal_lattice7.txt", tidal, 6},
      {"music/Tidal_Lattice/TIDAL_LATTICE7", tidal, 6},
      {"/build/assets/music/neon_tide/neon_tide1.txt", neon, 0},
      {"/any/music/tidal_lattice/tidal_lattice9.txt", nullptr, 0},  // no such level
      {"/other/tidal_lattice/tidal_lattice7.txt", nullptr, 0},      // not under a music folder
      {"/any/music/neon_tide/tidal_lattice7.txt", nullptr, 0},
      {"tidal_lattice7.txt", nullptr, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.chart);
    const auto level = CatalogueLevelOfChart(songs, c.chart, false);
    // Checks hits and misses alike; past it an empty level means the row expected none, so the
    // skip below hides no failure.
    ASSERT_EQ(level.has_value(), c.song != nullptr);
    if (!level) continue;
    EXPECT_EQ(level->title, c.song->music_title);
    EXPECT_EQ(level->artist, c.song->artist);
    EXPECT_EQ(level->cover_path, "CoverImage/" + c.song->dir_str + "/cover");
    EXPECT_EQ(level->dif, c.dif);
    EXPECT_EQ(level->s_level, c.song->Level[size_t(c.dif)].s_level);
  }
  const auto abc = CatalogueLevelOfChart(songs, cases[0].chart, true);
  ASSERT_TRUE(abc);
  EXPECT_EQ(abc->title, tidal->music_title_in_abc);
}

// A player's song is known by the song file beside its chart.
TEST(LaunchedChart, IsKnownByThePlayersSongFileThatListsIt) {
  const auto dir = test::TempDir("launched_song");
  std::ofstream(dir / "song.json") << R"({"title": "Night Run", "artist": "Ada K", "cover": "art.png", "levels": [
      {"difficulty": "NORMAL", "chart": "n.txt", "level": "7"}, {"chart": "x.osu"}]})";
  const auto level = UserSongLevelOfChart(dir / "n.txt");
  ASSERT_TRUE(level);
  EXPECT_EQ(level->title, "Night Run");
  EXPECT_EQ(level->artist, "Ada K");
  EXPECT_EQ(level->cover_path, "art.png");
  // NORMAL takes slot 1, which leaves slot 0 free for the unnamed chart checked below.
  EXPECT_EQ(level->dif, 1);
  EXPECT_EQ(level->s_level, "7");
  const auto unnamed = UserSongLevelOfChart(dir / "x.osu");
  ASSERT_TRUE(unnamed);
  EXPECT_EQ(unnamed->dif, 0) << "no difficulty named: the first slot no named level takes";
  EXPECT_EQ(unnamed->s_level, "?");
  EXPECT_FALSE(UserSongLevelOfChart(dir / "other.txt")) << "a chart the song file does not list";
  EXPECT_FALSE(UserSongLevelOfChart(test::TempDir("no_song_file") / "n.txt"));
}

}  // namespace
}  // namespace lx
