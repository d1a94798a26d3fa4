/*
 * Merges import findings into entries keyed by kind and text, then renders them as text lines. Add
 * builds the entries that the queries and Format read; Format orders pointers to them and leaves
 * each line's wording to FormatEntry.
 */
#include "chart/import/import_report.h"

#include <algorithm>

namespace lx::chart_import {

const char* ReportKindName(ReportKind kind) {
  switch (kind) {
    case ReportKind::Converted: return "converted";
    case ReportKind::Dropped: return "dropped";
    case ReportKind::Changed: return "changed";
    case ReportKind::Error: return "error";
  }
  return "?";
}

void ImportReport::Add(ReportKind kind, int32_t line, std::string_view what, int32_t count) {
  // A zero or negative count leaves no entry behind, not even an empty one.
  if (count <= 0) return;
  auto it = std::find_if(entries_.begin(), entries_.end(),
                         [&](const ReportEntry& e) { return e.kind == kind && e.what == what; });
  if (it == entries_.end()) {
    entries_.push_back(ReportEntry{kind, std::string(what), 0, {}});
    // push_back may have reallocated, so the iterator is taken afresh; the new entry's count
    // starts at 0 and is raised below.
    it = entries_.end() - 1;
  }
  it->count += count;
  if (std::find(it->lines.begin(), it->lines.end(), line) != it->lines.end()) return;
  if (it->lines.size() < kLinesKept)
    it->lines.push_back(line);
  else
    it->more_lines = true;
}

bool ImportReport::HasErrors() const {
  return std::any_of(entries_.begin(), entries_.end(), [](const ReportEntry& e) { return e.kind == ReportKind::Error; });
}

// The pointers lead into entries_, so a later Add that appends an entry can leave them dangling.
std::vector<const ReportEntry*> ImportReport::Of(ReportKind kind) const {
  std::vector<const ReportEntry*> out;
  for (const auto& e : entries_)
    if (e.kind == kind) out.push_back(&e);
  return out;
}

std::string ImportReport::FormatEntry(std::string_view file, const ReportEntry& e) {
  std::string s(file);
  const int32_t first = e.lines.empty() ? 0 : e.lines.front();
  if (first > 0) s += ":" + std::to_string(first);
  s += ": ";
  s += ReportKindName(e.kind);
  s += ": " + e.what;
  if (e.count > 1) s += " x" + std::to_string(e.count);
  if (e.lines.size() > 1) {
    s += " (lines";
    for (size_t i = 0; i < e.lines.size(); ++i) s += (i ? ", " : " ") + std::to_string(e.lines[i]);
    if (e.more_lines) s += ", ...";
    s += ")";
  }
  return s;
}

std::string ImportReport::Format(std::string_view file) const {
  // In file order; findings about the whole file first.
  std::vector<const ReportEntry*> sorted;
  for (const auto& e : entries_) sorted.push_back(&e);
  // The key is the line met first, not the smallest; stability keeps ties in the order they were
  // added.
  std::stable_sort(sorted.begin(), sorted.end(), [](const ReportEntry* a, const ReportEntry* b) {
    return (a->lines.empty() ? 0 : a->lines.front()) < (b->lines.empty() ? 0 : b->lines.front());
  });
  std::string out;
  for (const auto* e : sorted) out += FormatEntry(file, *e) + "\n";
  return out;
}

}  // namespace lx::chart_import
