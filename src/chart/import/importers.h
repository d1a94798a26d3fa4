#pragma once
// Charts from the two common five-key formats, turned into the game's own chart text: BMS
// with channels 11-15 (long notes, tempo changes, stops, random sections) and five-key
// mania charts in the .osu format (hit objects, hold notes, timing points). Pure functions of
// the text; the caller reads the files and decides where the music comes from.
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "chart/import/import_report.h"

namespace lx::chart_import {

enum class ImportFormat : int32_t { None = 0, Bms = 1, Osu = 2 };

// By the file name's extension, case ignored: .bms .bme .bml -> Bms, .osu -> Osu.
ImportFormat FormatOfFile(std::string_view file_name);

// Music time of chart bar 000 in the game: the play's clock reaches it this long after the
// music's first sample.
double ChartStartInMusic();

struct ChartMeta {
  std::string title;
  std::string subtitle;
  std::string artist;
  std::string genre;
  std::string designer;
  std::string label;       // the difficulty's own name ("Hard", "4K Insane")
  std::string level_text;  // as the chart gives it; empty: none
  int32_t difficulty = -1; // 0-4 when the chart names its slot
  std::string music_file;  // a file name as the chart gives it; empty: none
  std::string cover_file;
  double preview_seconds = -1;  // where the music's preview starts; negative: not given
  double bpm = 0;               // the tempo most of the chart runs at
};

struct ImportOptions {
  // A mixed track from elsewhere (the song file, or found beside the chart). It is taken to
  // start with the chart, and a chart that plays its music as key sounds then plays over it.
  std::string music_file;
};

struct ImportResult {
  std::string text;  // the game's chart; empty on failure
  ChartMeta meta;
  ImportReport report;
  int32_t notes = 0;  // notes and holds converted
  int32_t holds = 0;
  bool ok() const { return !text.empty() && !report.HasErrors(); }
};

ImportResult ImportBms(std::string_view text, const ImportOptions& options = {});
ImportResult ImportOsu(std::string_view text, const ImportOptions& options = {});
ImportResult ImportChart(ImportFormat format, std::string_view text, const ImportOptions& options = {});

// The header lines the importers write, as (name, value) pairs.
std::vector<std::pair<std::string, std::string>> ChartHeaderLines(const ChartMeta& meta);
// The header lines the importers write ahead of the chart ("#TITLE", "#ARTIST", ...), read
// back from any chart text; absent ones stay empty. The reader itself skips them.
ChartMeta ReadChartHeaders(std::string_view chart_text);

}  // namespace lx::chart_import
