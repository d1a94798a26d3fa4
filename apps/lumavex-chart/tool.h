#pragma once
// Shared pieces of the lumavex-chart subcommands.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "chart/chart_system.h"

namespace lx::chart_tool {

// Arguments after the subcommand name.
using Args = std::vector<std::string>;

// The whole file, or nothing when it cannot be read.
std::optional<std::string> ReadFile(const std::string& path);

// A file mapped whole into memory, for reading large charts without copying them.
class MappedFile {
 public:
  // ok() is false when the file cannot be opened or is not a regular file.
  explicit MappedFile(const std::string& path);
  ~MappedFile();
  MappedFile(const MappedFile&) = delete;
  MappedFile& operator=(const MappedFile&) = delete;
  bool ok() const { return ok_; }
  std::string_view text() const { return {data_, size_}; }

 private:
  bool ok_ = false;
  const char* data_ = nullptr;
  size_t size_ = 0;
  bool mapped_ = false;
  std::string copy_;  // when the file cannot be mapped (a pipe, say)
};

// Looks "<SCRIPT>" keys up in the story-script table of `language` under the
// asset roots; an absent table gives the table's "key:" texts.
ScriptLookup LoadScriptTable(const std::string& language);

// "FILE:LINE: error: reason" (no line part for whole-chart errors).
std::string FormatError(std::string_view file, const ChartError& error);

}  // namespace lx::chart_tool

// Every subcommand: returns the process exit code (0 fine, 1 failure, 2 usage).
#define LX_DECLARE_SUBCOMMAND(name, usage) int Run_##name(const lx::chart_tool::Args& args);
