#include "tool.h"

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>

#include <nlohmann/json.hpp>

namespace lx::chart_tool {

std::optional<std::string> ReadFile(const std::string& path) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) return std::nullopt;
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream s;
  s << in.rdbuf();
  if (in.bad()) return std::nullopt;
  return std::move(s).str();
}

namespace {

std::vector<std::filesystem::path> AssetRoots() {
  std::vector<std::filesystem::path> roots;
  if (const char* env = std::getenv("LUMAVEX_ASSETS_DIR"); env && *env) {
    std::string_view list(env);
    while (!list.empty()) {
      const size_t colon = list.find(':');
      const std::string_view one = list.substr(0, colon);
      if (!one.empty()) roots.emplace_back(std::string(one));
      if (colon == std::string_view::npos) break;
      list.remove_prefix(colon + 1);
    }
    return roots;
  }
  roots.emplace_back(std::filesystem::path(LX_SOURCE_DIR) / "assets");
  return roots;
}

}  // namespace

ScriptLookup LoadScriptTable(const std::string& language) {
  auto table = std::make_shared<std::map<std::string, std::string, std::less<>>>();
  // Language codes are two letters; anything else must not reach a path.
  const bool plain = language.size() == 2 && std::isalpha(static_cast<unsigned char>(language[0])) &&
                     std::isalpha(static_cast<unsigned char>(language[1]));
  if (plain) {
    for (const auto& root : AssetRoots()) {
      const auto text = ReadFile((root / "Databases/ScriptCodes" / ("ScriptCodes_" + language + ".json")).string());
      if (!text) continue;
      const auto j = nlohmann::json::parse(*text, nullptr, false);
      if (j.is_discarded() || !j.contains("ScriptCodeSet") || !j["ScriptCodeSet"].is_array()) break;
      for (const auto& e : j["ScriptCodeSet"]) {
        if (e.is_object() && e.contains("key") && e["key"].is_string() && e.contains("script") &&
            e["script"].is_string())
          (*table)[e["key"].get<std::string>()] = e["script"].get<std::string>();
      }
      break;
    }
  }
  return [table](std::string_view key) -> std::string {
    if (auto it = table->find(key); it != table->end()) return it->second;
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
