#include "tool.h"

#include <cctype>
#include <map>
#include <memory>

#include <nlohmann/json.hpp>

#include "platform/asset_path.h"
#include "platform/fs.h"

namespace lx::chart_tool {

std::optional<std::string> ReadFile(const std::string& path) { return fs::ReadText(path); }

ScriptLookup LoadScriptTable(const std::string& language) {
  auto table = std::make_shared<std::map<std::string, std::string, std::less<>>>();
  // Language codes are two letters; anything else must not reach a path.
  const bool plain = language.size() == 2 && std::isalpha(static_cast<unsigned char>(language[0])) &&
                     std::isalpha(static_cast<unsigned char>(language[1]));
  if (plain) {
    const auto text = AssetRootList::Default().ReadText("Databases/ScriptCodes/ScriptCodes_" + language);
    const auto j = text ? nlohmann::json::parse(*text, nullptr, false) : nlohmann::json();
    if (j.is_object() && j.contains("ScriptCodeSet") && j["ScriptCodeSet"].is_array()) {
      for (const auto& e : j["ScriptCodeSet"]) {
        if (e.is_object() && e.contains("key") && e["key"].is_string() && e.contains("script") &&
            e["script"].is_string())
          (*table)[e["key"].get<std::string>()] = e["script"].get<std::string>();
      }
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
