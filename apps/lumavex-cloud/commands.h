#pragma once
// What lumavex-cloud does the same way for both backends.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/cloud/json_value.h"
#include "platform/cloud/result.h"

namespace lx::cloudtool {

// A whole decimal integer and nothing else ("1e3", "", "12x" are refused).
std::optional<long long> Integer(const std::string& s);
int Fail(const std::string& what);
// "serverinfo set|maintenance|versions ...": the record changed from `current`
// and written through `write`; printed when written. Exit code.
int ChangeServerInfo(const std::vector<std::string>& args, const cloud::Result<cloud::Json>& current,
                     const std::function<cloud::Done(const cloud::Json&)>& write);
void PrintAccount(const std::string& uid, const std::string& email, bool anonymous, bool verified,
                  const std::vector<std::string>& providers);

}  // namespace lx::cloudtool
