// Every file of the player-data fuzz corpus, read in a normal test run.
#include <gtest/gtest.h>

#include "corpus_files.h"
#include "playerdata_invariants.h"

namespace lx::test {
namespace {

TEST(PlayerDataFuzzCorpus, EveryInputReadsOrFailsCleanly) {
  int files = 0, main_reads = 0, record_reads = 0, legacy_reads = 0, table_reads = 0;
  for (const auto& [path, text] : ReadCorpus("playerdata")) {
    ++files;
    EXPECT_EQ(CheckPlayerDataReaders(text), "") << path;
    main_reads += Lx_UserMainDt::ReadJson(text).ok();
    record_reads += Lx_UserRecordDt::ReadJson(text).ok();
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
