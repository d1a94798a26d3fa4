// Every file of the player-data fuzz corpus, read in a normal test run.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "playerdata_invariants.h"

namespace lx::test {
namespace {

TEST(PlayerDataFuzzCorpus, EveryInputReadsOrFailsCleanly) {
  const std::filesystem::path dir = std::filesystem::path(LX_SOURCE_DIR) / "tests/fuzz/corpus/playerdata";
  int files = 0, main_reads = 0, record_reads = 0, legacy_reads = 0, table_reads = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    if (!entry.is_regular_file()) continue;
    ++files;
    std::ifstream in(entry.path(), std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    const std::string text = s.str();
    EXPECT_EQ(CheckPlayerDataReaders(text), "") << entry.path();
    main_reads += Lx_UserMainDt::ReadJson(text).has_value();
    record_reads += Lx_UserRecordDt::ReadJson(text).has_value();
    legacy_reads += ConvertLegacyJson(text, FuzzCatalogue()).Status == LegacyCheckResult::Success;
    ScriptCodes t;
    table_reads += t.LoadText(text);
  }
  EXPECT_GE(files, 15);
  // The corpus reaches past the first checks of every reader, and holds inputs
  // that every reader refuses.
  EXPECT_GT(main_reads, 0);
  EXPECT_GT(record_reads, 0);
  EXPECT_GT(legacy_reads, 0);
  EXPECT_GT(table_reads, 0);
  EXPECT_LT(main_reads, files);
  EXPECT_LT(legacy_reads, files);
  EXPECT_LT(table_reads, files);
}

}  // namespace
}  // namespace lx::test
