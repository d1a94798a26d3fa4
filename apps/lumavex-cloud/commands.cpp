/*
 * Holds what the cloud tool's commands share: strict number parsing, error output, the change of
 * the server info record and the printing of an account. ChangeServerInfo knows no store: the
 * caller passes in the record it read and a function that writes, so the same editing rules apply
 * to whichever backend calls it.
 */
#include "commands.h"

#include <charconv>
#include <cstdio>

#include "platform/cloud/common/tree_codec.h"

namespace lx::cloudtool {

using cloud::Json;

// from_chars skips no spaces and takes no plus sign, so " 5" and "+5" are refused, as is
// 9223372036854775808, one above the largest 64-bit value.
std::optional<long long> Integer(const std::string& s) {
  long long v = 0;
  const char* end = s.data() + s.size();
  auto [p, ec] = std::from_chars(s.data(), end, v);
  if (s.empty() || ec != std::errc() || p != end) return std::nullopt;
  return v;
}

int Fail(const std::string& what) {
  std::fprintf(stderr, "lumavex-cloud: %s\n", what.c_str());
  return 1;
}

// Indexes args without testing its length, so the caller must already have matched the number of
// words to the action.
int ChangeServerInfo(const std::vector<std::string>& args, const cloud::Result<Json>& current,
                     const std::function<cloud::Done(const Json&)>& write) {
  Json info;
  if (args[1] == "set") {
    if (cloud::Done checked = cloud::CheckText(args[2], 1); !checked.ok()) return Fail(checked.message());
    info = Json::parse(args[2], nullptr, false);
    if (info.is_discarded() || !info.is_object()) return Fail("not a JSON object");
  } else {
    info = current.ok() && current.value().is_object() ? current.value() : Json::object();
    // Adds only what is missing, so a change of the maintenance state keeps the stored versions,
    // and the other way round.
    if (!info.contains("serverState")) info["serverState"] = {{"underMaintenance", false}, {"expectedEndTime", -1}};
    if (!info.contains("versionInfo"))
      info["versionInfo"] = {{"androidRecommended", "0.0.0"}, {"androidRequired", "0.0.0"},
                             {"iosRecommended", "0.0.0"}, {"iosRequired", "0.0.0"}};
    if (args[1] == "maintenance") {
      info["serverState"]["underMaintenance"] = args[2] == "on";
      // Without END_MS the stored end time stays as it was, or -1 in a fresh record.
      if (args.size() == 4) {
        auto end = Integer(args[3]);
        if (!end) return Fail("END_MS must be whole milliseconds since 1970 (negative: unknown)");
        info["serverState"]["expectedEndTime"] = *end;
      }
    } else {
      info["versionInfo"]["androidRequired"] = args[2];
      info["versionInfo"]["androidRecommended"] = args[3];
    }
  }
  auto w = write(info);
  if (!w.ok()) return Fail(w.message());
  std::printf("%s\n", info.dump().c_str());
  return 0;
}

void PrintAccount(const std::string& uid, const std::string& email, bool anonymous, bool verified,
                  const std::vector<std::string>& providers) {
  std::string list;
  for (const auto& p : providers) list += (list.empty() ? "" : ",") + p;
  // A dash fills the columns for a missing mail address or a state that does not apply, so they
  // are not blank between the tabs.
  std::printf("%s\t%s\t%s\t%s\t%s\n", uid.c_str(), email.empty() ? "-" : email.c_str(), anonymous ? "guest" : "-",
              verified ? "verified" : "-", list.c_str());
}

}  // namespace lx::cloudtool
