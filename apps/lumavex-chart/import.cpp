// lumavex-chart import FILE OUTDIR [--music FILE] [--difficulty NAME]
// Turns a BMS or five-key .osu chart into a song folder the game plays: the chart in the
// game's format, its music and cover beside it, and a song file naming them. Importing more
// charts of the same song into the same folder adds levels. The report says, line by line,
// what was converted, what was dropped and what had to change.
#include <cstdio>
#include <filesystem>
#include <string>

#include "chart/import/importers.h"
#include "platform/asset_path.h"
#include "platform/cli.h"
#include "platform/fs.h"
#include "tool.h"
#include "usersongs/song_file.h"
#include "usersongs/user_songs.h"

namespace {

namespace sfs = std::filesystem;
using namespace lx;

constexpr const char* kDifficulties[] = {"BASIC", "NORMAL", "ADVANCED", "ABYSS", "MIRAGE", "BOUNDLESS", "PARALLEL"};

// Copies `from` into `dir` under its own name unless it is already there.
bool CopyInto(const sfs::path& from, const sfs::path& dir, std::string* error) {
  std::error_code ec;
  const sfs::path to = dir / from.filename();
  if (sfs::exists(to, ec) && sfs::equivalent(from, to, ec)) return true;
  sfs::copy_file(from, to, sfs::copy_options::overwrite_existing, ec);
  if (ec) *error = ec.message();
  return !ec;
}

}  // namespace

int Run_import(const lx::chart_tool::Args& args) {
  std::vector<std::string> files;
  std::string music_arg, difficulty_arg;
  cli::Parser p("lumavex-chart import",
                "Imports a BMS (.bms, .bme, .bml) or five-key .osu chart into the song folder OUTDIR and "
                "reports, line by line, what was converted and what was dropped.");
  p.Option("music", "FILE", "the song's mixed music, for charts that ship none", cli::Store(&music_arg))
      .Option("difficulty", "NAME", "the level's slot: BASIC, NORMAL, ADVANCED, ABYSS, MIRAGE, BOUNDLESS or PARALLEL",
              cli::Store(&difficulty_arg));
  p.Positionals("FILE OUTDIR", &files, 2, 2);
  p.Exit(cli::kExitFailed, "the chart could not be imported, or the folder not written");
  if (auto code = p.Parse(args)) return *code;
  const sfs::path file = files[0], out = files[1];
  int32_t want_dif = -1;
  if (!difficulty_arg.empty()) {
    want_dif = usersongs::DifficultyFromName(difficulty_arg);
    if (want_dif < 0) return p.Fail("--difficulty: not a difficulty: " + difficulty_arg);
  }
  if (chart_import::FormatOfFile(file.filename().string()) == chart_import::ImportFormat::None)
    return p.Fail("not a chart the game imports (.bms, .bme, .bml or .osu): " + file.string());
  std::optional<sfs::path> music;
  if (!music_arg.empty()) {
    if (!usersongs::MusicSeconds(music_arg)) {
      std::fprintf(stderr, "%s: error: not a sound the game reads (OGG, FLAC, WAV or MP3)\n", music_arg.c_str());
      return cli::kExitFailed;
    }
    music = sfs::path(music_arg);
  }

  usersongs::FileImport fi = usersongs::ImportChartFile(file, music, usersongs::FindMixedTrack(file.parent_path()));
  std::fputs(fi.result.report.Format(file.string()).c_str(), stdout);
  if (!fi.result.ok()) {
    std::fprintf(stderr, "%s: error: the chart was not imported\n", file.c_str());
    return cli::kExitFailed;
  }
  if (!fi.music) {
    std::fprintf(stderr, "%s: error: needs a music file: \"%s\" is not beside the chart; name one with --music FILE\n",
                 file.c_str(), fi.result.meta.music_file.c_str());
    return cli::kExitFailed;
  }

  // The song file: the folder's own when it has one, so that charts of one song gather.
  usersongs::SongFile sf;
  const sfs::path song_file = out / usersongs::kSongFileName;
  if (auto text = fs::ReadText(song_file)) {
    auto read = usersongs::ReadSongFile(*text);
    if (!read.ok()) {
      std::fprintf(stderr, "%s: error: %s\n", song_file.c_str(), read.message().c_str());
      return cli::kExitFailed;
    }
    sf = read.take();
  }
  const auto& m = fi.result.meta;
  auto take = [](std::string& into, const std::string& v) {
    if (into.empty()) into = v;
  };
  take(sf.title, m.title.empty() ? file.stem().string() : m.title);
  take(sf.artist, m.artist);
  take(sf.genre, m.genre);
  if (sf.bpm.empty() && m.bpm > 0) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%g", std::nearbyint(m.bpm * 10) / 10);
    sf.bpm = buf;
  }
  // One song plays one music: charts timed against another file belong in a folder of their own.
  if (!sf.music.empty() && sf.music != fi.music->filename().string()) {
    std::fprintf(stderr, "%s: error: the song there plays \"%s\", this chart \"%s\"; import it into a folder of its own\n",
                 out.c_str(), sf.music.c_str(), fi.music->filename().c_str());
    return cli::kExitFailed;
  }
  sf.music = fi.music->filename().string();
  if (fi.cover) take(sf.cover, fi.cover->filename().string());
  if (sf.preview_start < 0 && m.preview_seconds >= 0) sf.preview_start = m.preview_seconds;

  // Named after the whole source name, so that "song.osu" and "song.bme" stay two levels.
  std::string chart_name = file.filename().string() + ".txt";
  if (!IsSafeNamePart(chart_name)) chart_name = "chart.txt";
  std::vector<bool> taken(7, false);
  for (const auto& l : sf.levels)
    if (l.chart != chart_name)
      if (int32_t d = usersongs::DifficultyFromName(l.difficulty); d >= 0) taken[static_cast<size_t>(d)] = true;
  int32_t dif = want_dif >= 0 ? want_dif : m.difficulty;
  if (dif < 0 || taken[static_cast<size_t>(dif)]) {
    if (want_dif >= 0) {
      std::fprintf(stderr, "%s: error: the folder already has a %s level\n", out.c_str(), kDifficulties[want_dif]);
      return cli::kExitFailed;
    }
    dif = -1;
    for (int32_t d = 0; d < 7 && dif < 0; ++d)
      if (!taken[static_cast<size_t>(d)]) dif = d;
    if (dif < 0) {
      std::fprintf(stderr, "%s: error: the folder already has seven levels\n", out.c_str());
      return cli::kExitFailed;
    }
  }
  usersongs::SongFileLevel level;
  level.difficulty = kDifficulties[dif];
  level.chart = chart_name;
  level.level = m.level_text;
  level.designer = m.designer;
  level.label = m.label;
  std::erase_if(sf.levels, [&](const usersongs::SongFileLevel& l) { return l.chart == chart_name; });
  sf.levels.push_back(level);

  std::string err;
  std::error_code ec;
  sfs::create_directories(out, ec);
  if (!fs::WriteTextAtomic(out / chart_name, fi.result.text) || !CopyInto(*fi.music, out, &err) ||
      (fi.cover && !CopyInto(*fi.cover, out, &err)) ||
      !fs::WriteTextAtomic(song_file, usersongs::WriteSongFile(sf))) {
    std::fprintf(stderr, "%s: error: the song folder could not be written%s%s\n", out.c_str(), err.empty() ? "" : ": ",
                 err.c_str());
    return cli::kExitFailed;
  }
  // The folder is read back as the game reads it.
  const auto scan = usersongs::ScanSongFolder(out, out / ".unused-cache");
  if (!scan.song) {
    std::fprintf(stderr, "%s: error: the game cannot play the folder: %s\n", out.c_str(),
                 scan.broken ? scan.broken->reason.c_str() : "?");
    return cli::kExitFailed;
  }
  const usersongs::UserLevel* lv = scan.song->LevelAt(dif);
  const int notes = lv ? lv->note_count : 0;
  std::printf("%s: \"%s\", %s level from %s, %d note%s\n", out.c_str(), scan.song->title.c_str(), kDifficulties[dif],
              chart_name.c_str(), notes, notes == 1 ? "" : "s");
  for (const auto& n : scan.song->notes)
    if (n.rfind(chart_name, 0) != 0) std::printf("%s: %s\n", out.c_str(), n.c_str());
  return cli::kExitOk;
}
