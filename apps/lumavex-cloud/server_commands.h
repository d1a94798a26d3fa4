#pragma once
// lumavex-cloud's commands over the network server's database.
#include <functional>
#include <string>
#include <vector>

namespace lx::cloudtool {

// A libpq connection string ("host=... dbname=..." or "postgresql://...") rather than a file.
bool IsConnectionString(const std::string& db);
// args: a well-formed command. Exit code.
int RunServerCommands(const std::string& conninfo, const std::vector<std::string>& args,
                      const std::function<std::string()>& read_password);

}  // namespace lx::cloudtool
