#pragma once
// What an import did with the lines of a chart from another game: what it converted, what it
// dropped, what it had to bend and what stopped it. Repeated findings of one kind are kept as
// one entry with their count and the first few line numbers.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace lx::chart_import {

enum class ReportKind : int32_t { Converted = 0, Dropped = 1, Changed = 2, Error = 3 };

struct ReportEntry {
  ReportKind kind = ReportKind::Converted;
  std::string what;         // "scratch notes (channel 16)"
  int32_t count = 0;        // how many times it was met
  std::vector<int32_t> lines;  // first few line numbers (0: the whole file)
  bool more_lines = false;     // it was met on further lines too
};

class ImportReport {
 public:
  static constexpr size_t kLinesKept = 5;

  // Counts one more `what` of `kind` at `line`; entries keep the order they were first met.
  void Add(ReportKind kind, int32_t line, std::string_view what, int32_t count = 1);
  void Converted(int32_t line, std::string_view what, int32_t count = 1) { Add(ReportKind::Converted, line, what, count); }
  void Dropped(int32_t line, std::string_view what, int32_t count = 1) { Add(ReportKind::Dropped, line, what, count); }
  void Changed(int32_t line, std::string_view what, int32_t count = 1) { Add(ReportKind::Changed, line, what, count); }
  void Error(int32_t line, std::string_view what) { Add(ReportKind::Error, line, what, 1); }

  bool HasErrors() const;
  const std::vector<ReportEntry>& entries() const { return entries_; }
  // The entries of one kind.
  std::vector<const ReportEntry*> Of(ReportKind kind) const;

  // One line per entry: "FILE:LINE: dropped: scratch notes (channel 16) x34 (lines 12, 14, 20, ...)".
  std::string Format(std::string_view file) const;
  static std::string FormatEntry(std::string_view file, const ReportEntry& e);

 private:
  std::vector<ReportEntry> entries_;
};

const char* ReportKindName(ReportKind kind);

}  // namespace lx::chart_import
