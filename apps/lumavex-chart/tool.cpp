/*
 * Gives the subcommands their file input, their script texts and their error lines. MappedFile
 * tries a memory mapping and falls back to a plain read, and keeps whichever storage its text()
 * view points into until it is destroyed. LoadScriptTable returns a function that reads the
 * language's table on first use through ReadScriptTable and shares it among its copies.
 */
#include "tool.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <map>
#include <memory>
#include <mutex>

#include <nlohmann/json.hpp>

#include "platform/asset_path.h"
#include "platform/fs.h"

namespace lx::chart_tool {

std::optional<std::string> ReadFile(const std::string& path) { return fs::ReadText(path); }

MappedFile::MappedFile(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;
  struct stat st {};
  // mmap refuses a length of 0, so an empty file, like one that is not regular, goes on to
  // ReadText below.
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
    // Populated at once: one call instead of a fault per page.
    void* p = ::mmap(nullptr, static_cast<size_t>(st.st_size), PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, 0);
    if (p != MAP_FAILED) {
      data_ = static_cast<const char*>(p);
      size_ = static_cast<size_t>(st.st_size);
      mapped_ = true;
      ok_ = true;
    }
  }
  ::close(fd);
  // The mapping outlives the descriptor closed above; the destructor releases it.
  if (ok_) return;
  if (auto text = fs::ReadText(path)) {
    copy_ = std::move(*text);
    data_ = copy_.data();
    size_ = copy_.size();
    ok_ = true;
  }
}

MappedFile::~MappedFile() {
  if (mapped_) ::munmap(const_cast<char*>(data_), size_);
}

namespace {

std::map<std::string, std::string, std::less<>> ReadScriptTable(const std::string& language) {
  std::map<std::string, std::string, std::less<>> table;
  // Language codes are two letters; anything else must not reach a path.
  const bool plain = language.size() == 2 && std::isalpha(static_cast<unsigned char>(language[0])) &&
                     std::isalpha(static_cast<unsigned char>(language[1]));
  if (!plain) return table;
  const auto text = AssetRootList::Default().ReadText("Databases/ScriptCodes/ScriptCodes_" + language);
  // Parsed without exceptions: broken JSON gives a discarded value, which is not an object, so the
  // table stays empty just as for a missing file.
  const auto j = text ? nlohmann::json::parse(*text, nullptr, false) : nlohmann::json();
  if (j.is_object() && j.contains("ScriptCodeSet") && j["ScriptCodeSet"].is_array()) {
    for (const auto& e : j["ScriptCodeSet"]) {
      if (e.is_object() && e.contains("key") && e["key"].is_string() && e.contains("script") &&
          e["script"].is_string())
        table[e["key"].get<std::string>()] = e["script"].get<std::string>();
    }
  }
  return table;
}

}  // namespace

ScriptLookup LoadScriptTable(const std::string& language) {
  // Read on the first "<SCRIPT>" text: most charts have none, and the table is large.
  struct Lazy {
    std::once_flag once;
    std::map<std::string, std::string, std::less<>> table;
  };
  // A once_flag can be neither copied nor moved, so it lives behind a shared pointer, and copies
  // of the lambda use the same flag and table.
  auto lazy = std::make_shared<Lazy>();
  return [lazy, language](std::string_view key) -> std::string {
    // An unreadable table is not tried again: it stays empty, and the key "A1" gives "key:A1" each
    // time.
    std::call_once(lazy->once, [&] { lazy->table = ReadScriptTable(language); });
    if (auto it = lazy->table.find(key); it != lazy->table.end()) return it->second;
    std::string missing = "key:";
    missing += key;
    return missing;
  };
}

std::string FormatError(std::string_view file, const ChartError& error) {
  std::string out(file);
  if (error.line > 0) {
    out += ':';
    out += std::to_string(error.line);
  }
  out += ": error: ";
  out += error.reason;
  return out;
}

}  // namespace lx::chart_tool
