/*
 * Turns folders of charts and music into playable songs. SongRoots and ListSongFolders give the
 * folders, and ScanSongFolder takes one through fixed steps: song file, charts, music and cover,
 * texts and key, levels. Charts travel as Candidate values: one that gets a reason drops out, and
 * the rest are placed in seven slots and become UserLevel values. Notes gather along the way and
 * end up in the song, while a folder with nothing to play ends as a BrokenFolder.
 */
#include "usersongs/user_songs.h"

#include <sndfile.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <map>
#include <set>

#include "chart/chart_system.h"
#include "chart/import/importers.h"
#include "gameplay/chart_figures.h"
#include "platform/asset_path.h"
#include "platform/digest.h"
#include "platform/fs.h"
#include "usersongs/song_file.h"

namespace lx::usersongs {

namespace {

namespace sfs = std::filesystem;
using chart_import::ImportFormat;

// Entries are in lower case because ExtOf lowers the extension before comparing. The order counts
// too: FindNamed tries substitute extensions from left to right.
const std::vector<std::string> kAudioExt = {".ogg", ".flac", ".wav", ".mp3"};
const std::vector<std::string> kPictureExt = {".png", ".jpg", ".jpeg"};
constexpr double kShortestMusic = 20.0;  // key sounds are shorter than a song

std::string Lower(std::string s) {
  // The cast matters: tolower is undefined for negative values, which a plain char can hold for
  // bytes outside ASCII.
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

std::string ExtOf(const sfs::path& p) { return Lower(p.extension().string()); }

bool HasExt(const sfs::path& p, const std::vector<std::string>& exts) {
  const std::string e = ExtOf(p);
  return std::find(exts.begin(), exts.end(), e) != exts.end();
}

std::vector<sfs::path> FilesIn(const sfs::path& folder) {
  std::vector<sfs::path> out;
  std::error_code ec;
  // The error_code forms keep a missing or unreadable folder from throwing; the list is then
  // empty, or ends at the entry where reading failed.
  for (sfs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code fec;
    if (it->is_regular_file(fec)) out.push_back(it->path());
  }
  // Directory order is unspecified, and later steps take the first match or the first chart, so
  // sorting keeps repeated scans of the same folder alike.
  std::sort(out.begin(), out.end());
  return out;
}

// A file a chart or song file names, in the folder: the name as written, then with case
// ignored, then (for sounds) the same stem with another sound extension, since charts often
// name the .wav of an .ogg they ship.
std::optional<sfs::path> FindNamed(const std::vector<sfs::path>& files, const std::string& name,
                                   const std::vector<std::string>& alt_exts) {
  // A name that IsSafeNamePart refuses is treated like a missing file, so names from charts and
  // song files are checked before any matching.
  if (name.empty() || !IsSafeNamePart(name)) return std::nullopt;
  for (const auto& f : files)
    if (f.filename().string() == name) return f;
  const std::string lower = Lower(name);
  for (const auto& f : files)
    if (Lower(f.filename().string()) == lower) return f;
  const std::string stem = Lower(sfs::path(name).stem().string());
  // Extensions are the outer loop, so their order decides and not the file order: for "tap.wav"
  // with tap.mp3 and tap.ogg in the folder, tap.ogg is taken. An empty alt_exts turns this step
  // off.
  for (const auto& ext : alt_exts)
    for (const auto& f : files)
      if (Lower(f.stem().string()) == stem && ExtOf(f) == ext) return f;
  return std::nullopt;
}

// Tells a chart from other .txt files, such as a readme, by its first character that is not white
// space; an empty or blank text is no chart.
bool LooksLikeChart(const std::string& text) {
  for (char c : text) {
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n') continue;
    return c == '#';
  }
  return false;
}

std::string BpmText(double bpm) {
  // Written as a negation so that NaN is turned away along with zero and negative tempos.
  if (!(bpm > 0)) return {};
  char buf[32];
  // Rounds to a tenth before choosing the format, so 150.04 becomes 150 and prints as "150", not
  // "150.0", while 128.46 prints as "128.5".
  const double r = std::nearbyint(bpm * 10) / 10;
  std::snprintf(buf, sizeof buf, r == std::floor(r) ? "%.0f" : "%.1f", r);
  return buf;
}

// One chart on its way to becoming a level. ChartCandidates sets the file, and ReadCandidate fills
// in the text, meta and figures, or the reason. `level` points into the levels of the SongFile
// that ScanSongFolder holds, so that vector must outlive the candidates and stay unchanged.
struct Candidate {
  sfs::path file;
  std::string text;  // the game's chart text
  bool imported = false;
  chart_import::ChartMeta meta;
  const SongFileLevel* level = nullptr;  // from the song file
  std::string reason;                    // why it cannot be played; empty: fine
  ChartFigures figures;
};

}  // namespace

const UserLevel* UserSong::LevelAt(int32_t dif) const {
  for (const auto& l : levels)
    if (l.dif == dif) return &l;
  return nullptr;
}

// Sounds of 0.5, 2 and 130 seconds give the 130-second one; add another of 95 seconds and there is
// no telling which is the mix, so none is returned. Files that MusicSeconds cannot read are passed
// over.
std::optional<sfs::path> FindMixedTrack(const sfs::path& folder) {
  std::vector<sfs::path> long_ones;
  std::error_code ec;
  for (const auto& f : FilesIn(sfs::absolute(folder, ec)))
    if (HasExt(f, kAudioExt))
      if (auto s = MusicSeconds(f); s && *s >= kShortestMusic) long_ones.push_back(f);
  if (long_ones.size() == 1) return long_ones.front();
  return std::nullopt;
}

FileImport ImportChartFile(const sfs::path& file, const std::optional<sfs::path>& given_music,
                           const std::optional<sfs::path>& mixed_track) {
  FileImport out;
  const std::string name = file.filename().string();
  const ImportFormat fmt = chart_import::FormatOfFile(name);
  const auto source = fs::ReadText(file);
  if (!source) {
    out.result.report.Error(0, "cannot be read");
    return out;
  }
  chart_import::ImportOptions opts;
  if (given_music) opts.music_file = given_music->filename().string();
  out.result = chart_import::ImportChart(fmt, *source, opts);
  // The second try is made only when the caller named no music, since a given file was already
  // passed to the first.
  if (!out.result.ok() && !given_music && mixed_track) {
    // The chart's music came as key sounds; the folder's one long sound is the mix.
    opts.music_file = mixed_track->filename().string();
    auto again = chart_import::ImportChart(fmt, *source, opts);
    // A failed second try is dropped, so the report still tells what went wrong with the chart as
    // it was written.
    if (again.ok()) out.result = std::move(again);
  }
  if (!out.result.ok()) return out;
  std::error_code ec;
  // Made absolute first because a bare file name has an empty parent path, which could not be
  // listed.
  const auto files = FilesIn(sfs::absolute(file, ec).parent_path());
  if (given_music)
    out.music = given_music;
  else
    out.music = FindNamed(files, out.result.meta.music_file, kAudioExt);
  if (!out.result.meta.cover_file.empty()) out.cover = FindNamed(files, out.result.meta.cover_file, kPictureExt);
  return out;
}

const UserSong* Library::Find(const std::string& key) const {
  for (const auto& s : songs)
    if (s.key == key) return &s;
  return nullptr;
}

std::string ChartHash(const std::string& text) { return ContentHash(text); }

std::optional<double> MusicSeconds(const sfs::path& file) {
  // libsndfile wants the format field zeroed before opening a file for reading, hence the braces.
  SF_INFO info{};
  SNDFILE* f = sf_open(file.c_str(), SFM_READ, &info);
  if (!f) return std::nullopt;
  sf_close(f);
  if (info.samplerate <= 0 || info.frames <= 0) return std::nullopt;
  // Frames count once for all channels, so 5292000 frames at 44100 Hz are 120 seconds in mono and
  // stereo alike.
  return static_cast<double>(info.frames) / info.samplerate;
}

std::vector<sfs::path> SongRoots(const sfs::path& data_dir, const std::string& extra) {
  std::vector<sfs::path> out{data_dir / "songs"};
  size_t i = 0;
  // The bound includes the end so that a last line without a newline is handled like the others;
  // an empty text gives one blank line, which is skipped.
  while (i <= extra.size()) {
    size_t j = extra.find('\n', i);
    if (j == std::string::npos) j = extra.size();
    std::string line = extra.substr(i, j - i);
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) line.pop_back();
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.erase(line.begin());
    if (!line.empty()) {
      sfs::path p = sfs::path(line).lexically_normal();
      // "/music/" keeps its trailing slash through lexically_normal and so has an empty file name;
      // taking the parent gives "/music", which the duplicate check can match. A root such as "/"
      // is left as it is.
      if (p.filename().empty() && p.has_parent_path() && p != p.root_path()) p = p.parent_path();
      if (std::find(out.begin(), out.end(), p) == out.end()) out.push_back(p);
    }
    i = j + 1;
  }
  return out;
}

sfs::path CacheRoot(const sfs::path& data_dir) { return data_dir / "usersongs" / "imported"; }

std::vector<sfs::path> ListSongFolders(const std::vector<sfs::path>& roots) {
  std::vector<sfs::path> out;
  for (const auto& root : roots) {
    std::vector<sfs::path> here;
    std::error_code ec;
    for (sfs::directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
      std::error_code dec;
      if (it->is_directory(dec)) here.push_back(it->path());
    }
    // Sorted within each root, so the roots keep the order the caller gave them.
    std::sort(here.begin(), here.end());
    out.insert(out.end(), here.begin(), here.end());
  }
  return out;
}

namespace {

// The charts the song file lists, else every chart in the folder (the game's own first).
std::vector<Candidate> ChartCandidates(const SongFile& sf, const std::vector<sfs::path>& files,
                                       std::vector<std::string>& notes) {
  std::vector<Candidate> cands;
  if (!sf.levels.empty()) {
    for (const auto& lv : sf.levels) {
      // No substitute extensions here: a listed chart has to match by its full name, apart from
      // case.
      auto f = FindNamed(files, lv.chart, {});
      if (!f) {
        notes.push_back(std::string(kSongFileName) + ": the chart \"" + lv.chart + "\" is not in the folder; level skipped");
        continue;
      }
      Candidate c;
      c.file = *f;
      // `lv` must stay a reference: the candidate keeps this address after the loop ends.
      c.level = &lv;
      cands.push_back(std::move(c));
    }
    return cands;
  }
  std::vector<Candidate> native, foreign;
  for (const auto& f : files) {
    if (ExtOf(f) == ".txt") {
      auto text = fs::ReadText(f);
      if (text && LooksLikeChart(*text)) {
        Candidate c;
        c.file = f;
        // Kept so that ReadCandidate need not read the file a second time.
        c.text = std::move(*text);
        native.push_back(std::move(c));
      }
    } else if (chart_import::FormatOfFile(f.filename().string()) != ImportFormat::None) {
      Candidate c;
      c.file = f;
      foreign.push_back(std::move(c));
    }
  }
  if (!native.empty() && !foreign.empty())
    notes.push_back("the folder holds the game's own charts: its other charts were not imported");
  // One chart of the game's own is enough to leave out the foreign ones; a song file that lists
  // its levels can still mix both, as it returns earlier.
  return native.empty() ? std::move(foreign) : std::move(native);
}

// Reads (or imports) one chart and measures it; a chart that cannot be played gets its reason.
void ReadCandidate(Candidate& c, const std::optional<sfs::path>& given_music, const std::optional<sfs::path>& lone_music,
                   std::vector<std::string>& notes) {
  const std::string name = c.file.filename().string();
  const ImportFormat fmt = chart_import::FormatOfFile(name);
  // None means no foreign format was recognised, so the file is read as the game's own chart text,
  // whatever its extension.
  if (fmt == ImportFormat::None) {
    // Charts found by looking through the folder already carry their text; those listed in the
    // song file are read here.
    if (c.text.empty()) {
      auto text = fs::ReadText(c.file);
      if (!text) {
        c.reason = name + ": cannot be read";
        return;
      }
      c.text = std::move(*text);
    }
    c.meta = chart_import::ReadChartHeaders(c.text);
  } else {
    FileImport fi = ImportChartFile(c.file, given_music, lone_music);
    auto& r = fi.result;
    {
      // Report lines become separate notes before the outcome is checked, so a failed import
      // leaves its messages too.
      const std::string text = r.report.Format(name);
      for (size_t i = 0, j; i < text.size(); i = j + 1) {
        j = text.find('\n', i);
        if (j == std::string::npos) j = text.size();
        if (j > i) notes.push_back(text.substr(i, j - i));
      }
    }
    if (!r.ok()) {
      // Only the first error becomes the reason; the others are already among the notes.
      const auto errs = r.report.Of(chart_import::ReportKind::Error);
      c.reason = name + ": " + (errs.empty() ? std::string("cannot be imported") : errs.front()->what);
      return;
    }
    // The name is replaced by that of the file really found, so a chart naming song.wav beside a
    // shipped song.ogg carries "song.ogg" on to PickMusic.
    if (fi.music) r.meta.music_file = fi.music->filename().string();
    c.text = std::move(r.text);
    c.meta = std::move(r.meta);
    c.imported = true;
  }
  ChartReadContext ctx;
  // FirstTexts uses the same fixed seed, so both readings of a chart start alike.
  ctx.seed = 0;
  const Lx_ChartSystem chart(c.text, std::move(ctx));
  if (!chart.ok()) {
    c.reason = name + (chart.error->line > 0 ? ":" + std::to_string(chart.error->line) : std::string()) +
               ": error: " + chart.error->reason;
    return;
  }
  c.figures = MeasureChart(chart);
  if (c.figures.note_count < 0) c.reason = name + ": cannot be played";
  else if (c.figures.note_count == 0) c.reason = name + ": has no notes";
}

// Song texts come from the first chart that has each; the tempo, failing that, from the first chart's start.
chart_import::ChartMeta FirstTexts(const std::vector<Candidate*>& good) {
  // Each field is filled on its own, so the title may come from one chart and the artist from
  // another. The list must not be empty, because the tempo fallback reads its front.
  chart_import::ChartMeta first;
  for (const auto* c : good) {
    auto take = [](std::string& into, const std::string& v) {
      if (into.empty()) into = v;
    };
    take(first.title, c->meta.title);
    take(first.artist, c->meta.artist);
    take(first.genre, c->meta.genre);
    if (!(first.bpm > 0)) first.bpm = c->meta.bpm;
    if (first.preview_seconds < 0) first.preview_seconds = c->meta.preview_seconds;
  }
  if (!(first.bpm > 0)) {
    ChartReadContext ctx;
    ctx.seed = 0;
    first.bpm = Lx_ChartSystem(good.front()->text, std::move(ctx)).bpm_on_start;
  }
  return first;
}

// The song file's music, a chart's, the mixed track beside key sounds, or the folder's only sound.
std::optional<sfs::path> PickMusic(const std::vector<sfs::path>& files, const std::optional<sfs::path>& given_music,
                                   const std::optional<sfs::path>& lone_music, const std::vector<Candidate*>& good) {
  std::optional<sfs::path> music = given_music;
  if (!music)
    for (const auto* c : good)
      if (!music && !c->meta.music_file.empty()) music = FindNamed(files, c->meta.music_file, kAudioExt);
  if (!music) music = lone_music;
  if (!music) {
    std::vector<sfs::path> sounds;
    for (const auto& f : files)
      if (HasExt(f, kAudioExt)) sounds.push_back(f);
    // A single sound is accepted here even when it is shorter than kShortestMusic, which
    // FindMixedTrack would have turned down.
    if (sounds.size() == 1) music = sounds.front();
  }
  return music;
}

// The song file's cover, a chart's, a picture named "cover", or the folder's only picture.
std::optional<sfs::path> PickCover(const std::vector<sfs::path>& files, const SongFile& sf, bool have_sf,
                                   const std::vector<Candidate*>& good, std::vector<std::string>& notes) {
  std::optional<sfs::path> cover;
  // A cover that is not found falls through to the other sources, whereas missing music named by
  // the song file breaks the folder.
  if (have_sf && !sf.cover.empty()) cover = FindNamed(files, sf.cover, {});
  for (const auto* c : good)
    if (!cover && !c->meta.cover_file.empty()) {
      cover = FindNamed(files, c->meta.cover_file, kPictureExt);
      if (!cover)
        notes.push_back(c->file.filename().string() + ": the cover \"" + c->meta.cover_file + "\" is not in the folder");
    }
  if (!cover)
    for (const auto& f : files)
      if (!cover && Lower(f.stem().string()) == "cover" && HasExt(f, kPictureExt)) cover = f;
  if (!cover) {
    std::vector<sfs::path> pictures;
    for (const auto& f : files)
      if (HasExt(f, kPictureExt)) pictures.push_back(f);
    if (pictures.size() == 1) cover = pictures.front();
  }
  return cover;
}

// The slots asked for first, the rest by note count into the free ones.
std::array<Candidate*, 7> AssignSlots(const std::vector<Candidate*>& good, std::vector<std::string>& notes) {
  std::array<Candidate*, 7> slots{};
  std::vector<Candidate*> rest;
  for (auto* c : good) {
    // For a chart listed in the song file only the difficulty given there counts, not the chart's
    // own; an empty or unknown name gives -1 and sends it to the rest.
    int32_t want = c->level ? DifficultyFromName(c->level->difficulty) : c->meta.difficulty;
    // The first to ask for a slot keeps it, and a later one asking for the same slot joins the
    // rest.
    if (want >= 0 && want < 7 && !slots[static_cast<size_t>(want)])
      slots[static_cast<size_t>(want)] = c;
    else
      rest.push_back(c);
  }
  // Fewest notes come first, so with slots 0 and 1 free, charts of 300 and 120 notes go to 1 and
  // 0. The stable sort keeps equal counts in their earlier order, and when slots run out the
  // charts with the most notes are left over.
  std::stable_sort(rest.begin(), rest.end(),
                   [](auto* a, auto* b) { return a->figures.note_count < b->figures.note_count; });
  for (auto* c : rest) {
    auto free = std::find(slots.begin(), slots.end(), nullptr);
    if (free == slots.end()) {
      notes.push_back(c->file.filename().string() + ": only seven levels fit a song; level skipped");
      continue;
    }
    *free = c;
  }
  return slots;
}

// The level in slot d; none when its imported chart cannot be saved to the cache.
std::optional<UserLevel> MakeLevel(const Candidate& c, int32_t d, const sfs::path& cache, std::vector<std::string>& notes) {
  UserLevel lv;
  lv.dif = d;
  lv.chart_name = c.file.filename().string();
  lv.imported = c.imported;
  const SongFileLevel* sl = c.level;
  lv.level_text = sl && !sl->level.empty() ? sl->level : !c.meta.level_text.empty() ? c.meta.level_text : "?";
  // A value in the song file wins over the text: "9+" alone gives 95, and "?" gives 0, which
  // stands for unknown.
  lv.level_value = sl && sl->level_value > 0 ? sl->level_value : LevelValueFromText(lv.level_text);
  lv.designer = sl && !sl->designer.empty() ? sl->designer : c.meta.designer;
  lv.label = sl && !sl->label.empty() ? sl->label : c.meta.label;
  lv.note_count = c.figures.note_count;
  lv.note_graph = c.figures.note_graph;
  // Taken from the text that is played, so for an import it covers the converted chart and not the
  // source file.
  lv.chart_hash = ChartHash(c.text);
  if (c.imported) {
    // File names count from one: slot 0 is saved as 1.txt and slot 6 as 7.txt.
    lv.chart_path = cache / (std::to_string(d + 1) + ".txt");
    const auto old = fs::ReadText(lv.chart_path);
    // An unchanged chart is not written again, so a rescan succeeds without touching the cache. If
    // a needed write fails, the level is dropped, as its path would lead to no chart or an
    // outdated one.
    if ((!old || *old != c.text) && !fs::WriteTextAtomic(lv.chart_path, c.text)) {
      notes.push_back(lv.chart_name + ": the imported chart could not be saved; level skipped");
      return std::nullopt;
    }
  } else {
    lv.chart_path = c.file;
  }
  return lv;
}

// The folder's song file, when it has one; why the folder is broken when it cannot be read.
std::optional<std::string> ReadFolderSongFile(const std::vector<sfs::path>& files, SongFile& sf, bool& have_sf) {
  // The case must match here, unlike in FindNamed: "Song.json" is not taken as the song file.
  auto it = std::find_if(files.begin(), files.end(), [](auto& f) { return f.filename() == kSongFileName; });
  // An empty result means no trouble, with or without a song file; have_sf tells those two apart
  // and is set only after the text has parsed.
  if (it == files.end()) return std::nullopt;
  const auto text = fs::ReadText(*it);
  if (!text) return std::string(kSongFileName) + ": cannot be read";
  auto parsed = ReadSongFile(*text);
  if (!parsed.ok()) return std::string(kSongFileName) + ": " + parsed.message();
  sf = parsed.take();
  have_sf = true;
  return std::nullopt;
}

// What the imports did stays readable beside the charts they made.
void WriteImportReport(const UserSong& s, const std::vector<std::string>& notes, const sfs::path& cache) {
  if (std::none_of(s.levels.begin(), s.levels.end(), [](const UserLevel& l) { return l.imported; })) return;
  std::string text;
  for (const auto& n : notes) text += n + "\n";
  const auto report = cache / "import-report.txt";
  // A missing report reads as no value, which differs from any text, so it is written even when
  // there are no notes.
  if (fs::ReadText(report) != text) fs::WriteTextAtomic(report, text);
}

}  // namespace

FolderScan ScanSongFolder(const sfs::path& folder, const sfs::path& cache_root) {
  FolderScan out;
  // Clears the song, so a result never holds both a song and a broken folder.
  auto broken = [&](std::string reason) {
    out.song.reset();
    out.broken = BrokenFolder{folder, std::move(reason)};
    return out;
  };
  const auto files = FilesIn(folder);
  if (files.empty()) return broken("the folder is empty");

  // 1. The song file, when there is one.
  SongFile sf;
  bool have_sf = false;
  if (auto why = ReadFolderSongFile(files, sf, have_sf)) return broken(*why);

  // 2. The charts.
  std::vector<std::string> notes;
  std::vector<Candidate> cands = ChartCandidates(sf, files, notes);
  if (cands.empty())
    return broken(sf.levels.empty() ? "no charts: put the song's charts (.txt, .bms, .bme, .bml or .osu) in the folder"
                                    : "none of the charts the song file lists is in the folder");

  // 3. Read or import each chart.
  std::optional<sfs::path> given_music =
      have_sf && !sf.music.empty() ? FindNamed(files, sf.music, kAudioExt) : std::nullopt;
  // Music named by the song file is binding: when it is absent the folder is broken and no other
  // sound is guessed.
  if (have_sf && !sf.music.empty() && !given_music)
    return broken(std::string(kSongFileName) + ": the music \"" + sf.music + "\" is not in the folder");
  // A folder of key sounds may still hold one mixed track.
  const std::optional<sfs::path> lone_music = FindMixedTrack(folder);
  for (auto& c : cands) ReadCandidate(c, given_music, lone_music, notes);
  for (const auto& c : cands)
    if (!c.reason.empty()) notes.push_back(c.reason + "; level skipped");
  std::vector<Candidate*> good;
  // These point into cands, which must not grow or be reordered from here on.
  for (auto& c : cands)
    if (c.reason.empty()) good.push_back(&c);
  if (good.empty()) return broken(cands.front().reason);
  const chart_import::ChartMeta first = FirstTexts(good);

  // 4. The music and the cover.
  const std::optional<sfs::path> music = PickMusic(files, given_music, lone_music, good);
  if (!music) return broken("no music: put the song's music (OGG, FLAC, WAV or MP3) in the folder");
  // The length is needed below to place the preview, so music that cannot be measured stops the
  // scan.
  const auto length = MusicSeconds(*music);
  if (!length) return broken("the music \"" + music->filename().string() + "\" cannot be read as a sound");
  const std::optional<sfs::path> cover = PickCover(files, sf, have_sf, good, notes);

  // 5. The song's texts and its key.
  UserSong s;
  s.folder = folder;
  s.derived = !have_sf;
  s.title = !sf.title.empty() ? sf.title : !first.title.empty() ? first.title : folder.filename().string();
  s.artist = !sf.artist.empty() ? sf.artist : first.artist;
  s.genre = !sf.genre.empty() ? sf.genre : first.genre;
  s.bpm = !sf.bpm.empty() ? sf.bpm : BpmText(first.bpm);
  s.music = *music;
  if (cover) s.cover = *cover;
  // Without a given start the preview begins at 40% of the music, rounded to a tenth: 125.3
  // seconds give 50.12, then 50.1.
  s.preview_start = sf.preview_start >= 0 ? sf.preview_start
                    : first.preview_seconds >= 0 ? first.preview_seconds
                                                 : std::nearbyint(*length * 0.4 * 10) / 10;
  // A start at or past the end, such as 200 in a track of 150 seconds, goes back to the beginning.
  if (s.preview_start >= *length) s.preview_start = 0;
  // The charts and the parent path are left out, so editing a chart or moving the folder to
  // another root keeps the key and its records. Renaming the folder or changing the title or
  // artist gives a new key, under which the old records are not found. The line breaks keep the
  // three parts from running together.
  s.key = "U" + ChartHash(folder.filename().string() + "\n" + s.title + "\n" + s.artist).substr(0, 12);

  // 6. The levels, by slot.
  const std::array<Candidate*, 7> slots = AssignSlots(good, notes);
  const sfs::path cache = cache_root / s.key;
  // Going up through the slots keeps the levels in order; a slot may be missing when it is empty
  // or its level could not be saved.
  for (int32_t d = 0; d < 7; ++d)
    if (const Candidate* c = slots[static_cast<size_t>(d)])
      if (auto lv = MakeLevel(*c, d, cache, notes)) s.levels.push_back(std::move(*lv));
  // At least one chart has a slot by now, so an empty list means that saving failed for each of
  // them, and the last note says so.
  if (s.levels.empty()) return broken(notes.empty() ? "no level can be played" : notes.back());
  // Has to come before the notes are moved into the song.
  WriteImportReport(s, notes, cache);
  s.notes = std::move(notes);
  out.song = std::move(s);
  return out;
}

}  // namespace lx::usersongs
