#pragma once
// The files of one fuzz corpus folder, read whole, for the corpus tests.
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace lx::test {

inline std::vector<std::pair<std::filesystem::path, std::string>> ReadCorpus(const char* name) {
  const std::filesystem::path dir = std::filesystem::path(LX_SOURCE_DIR) / "tests/fuzz/corpus" / name;
  std::vector<std::pair<std::filesystem::path, std::string>> out;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    if (!entry.is_regular_file()) continue;
    std::ifstream in(entry.path(), std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    out.emplace_back(entry.path(), s.str());
  }
  return out;
}

}  // namespace lx::test
