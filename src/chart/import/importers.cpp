/*
 * Picks an importer by file extension and carries chart metadata to and from "#NAME value" lines.
 * ImportChart passes the text to the BMS or .osu importer and returns its result unchanged.
 * ChartHeaderLines and ReadChartHeaders mirror each other, so a field added to one needs its twin
 * in the other. The tempo is the exception: it is read back here but not among the lines built
 * here, because the chart writer puts out "#BPM" itself.
 */
#include "chart/import/importers.h"

#include <cstdio>

#include "chart/chart_cons.h"
#include "chart/import/import_text.h"

namespace lx::chart_import {

namespace {
constexpr const char* kDifficultyNames[] = {"BASIC", "NORMAL", "ADVANCED", "ABYSS", "MIRAGE"};
}

ImportFormat FormatOfFile(std::string_view name) {
  const size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) return ImportFormat::None;
  // Only what follows the last dot counts, so "song.v2.osu" is still Osu.
  const std::string ext = detail::Upper(name.substr(dot + 1));
  if (ext == "BMS" || ext == "BME" || ext == "BML") return ImportFormat::Bms;
  if (ext == "OSU") return ImportFormat::Osu;
  return ImportFormat::None;
}

double ChartStartInMusic() {
  return static_cast<double>(Cons::MUSICSTANDBY) - static_cast<double>(Cons::NOTESTANDBY);
}

ImportResult ImportChart(ImportFormat format, std::string_view text, const ImportOptions& options) {
  switch (format) {
    case ImportFormat::Bms: return ImportBms(text, options);
    case ImportFormat::Osu: return ImportOsu(text, options);
    case ImportFormat::None: break;
  }
  // The text stays empty and the report holds an error, so ok() is false.
  ImportResult r;
  r.report.Error(0, "not a chart format the game can import (.bms, .bme, .bml or .osu)");
  return r;
}

std::vector<std::pair<std::string, std::string>> ChartHeaderLines(const ChartMeta& m) {
  std::vector<std::pair<std::string, std::string>> out;
  auto add = [&](const char* name, const std::string& v) {
    const std::string clean = detail::CleanText(v);
    // Values that are empty after cleaning get no line, which reads back as the field's default.
    if (!clean.empty()) out.emplace_back(name, clean);
  };
  add("TITLE", m.title);
  add("SUBTITLE", m.subtitle);
  add("ARTIST", m.artist);
  add("GENRE", m.genre);
  add("DESIGNER", m.designer);
  add("LABEL", m.label);
  add("LEVEL", m.level_text);
  if (m.difficulty >= 0 && m.difficulty < 5) add("DIFFICULTY", kDifficultyNames[m.difficulty]);
  add("MUSIC", m.music_file);
  add("COVER", m.cover_file);
  // Zero is a real preview position and is written; only negative values mean none.
  if (m.preview_seconds >= 0) add("PREVIEW", detail::FloatString(m.preview_seconds));
  return out;
}

ChartMeta ReadChartHeaders(std::string_view text) {
  ChartMeta m;
  for (const auto& l : detail::SplitLines(text)) {
    if (l.text.size() < 2 || l.text.front() != '#') continue;
    const std::string_view t = l.text.substr(1);
    const size_t sp = t.find(' ');
    // Data lines such as "#00111:01" have no space and drop out here. A key definition like
    // "#BPM01 150" passes, but its name "BPM01" matches no field. If a header occurs twice, the
    // later one wins.
    if (sp == std::string_view::npos) continue;
    const std::string name = detail::Upper(t.substr(0, sp));
    const std::string value = detail::CleanText(t.substr(sp + 1));
    if (name == "TITLE") m.title = value;
    else if (name == "SUBTITLE") m.subtitle = value;
    else if (name == "ARTIST") m.artist = value;
    else if (name == "GENRE") m.genre = value;
    else if (name == "DESIGNER") m.designer = value;
    else if (name == "LABEL") m.label = value;
    else if (name == "LEVEL") m.level_text = value;
    else if (name == "MUSIC") m.music_file = value;
    else if (name == "COVER") m.cover_file = value;
    else if (name == "PREVIEW") m.preview_seconds = detail::ToDouble(value).value_or(-1);
    else if (name == "BPM") m.bpm = detail::ToDouble(value).value_or(0);
    else if (name == "DIFFICULTY") {
      // A name outside the table leaves the difficulty as it was, -1 by default.
      for (int i = 0; i < 5; ++i)
        if (detail::EqualsNoCase(value, kDifficultyNames[i])) m.difficulty = i;
    }
  }
  return m;
}

}  // namespace lx::chart_import
