/*
 * Checks the text of log lines and where they go. Without a log file they reach stderr; after
 * StartLogFile they go to the file, and to stderr as well only in verbose mode. StopLogFile ends
 * that state, which is shared by the whole process, so a test that starts a file must stop it
 * again.
 */
#include "platform/log.h"

#include <gtest/gtest.h>

TEST(Log, LinesCarryTheComponentTagAndOutcome) {
  testing::internal::CaptureStderr();
  lx::LogCompleted("AuthManager", "ChangePasswordAsync");
  lx::LogFailed("DataSyncManager", "GetJsonAsync", "timeout");
  std::string out = testing::internal::GetCapturedStderr();
  EXPECT_EQ(out,
            "[AuthManager] ChangePasswordAsync - Completed\n"
            "[DataSyncManager] GetJsonAsync - Failed: timeout\n");
}

#include "platform/fs.h"
#include "test_dir.h"

TEST(Log, AFileRunKeepsStderrQuietUnlessVerboseAndRotatesBigLogs) {
  lx::testing::TestDir t;
  const auto file = t / "lumavex.log";
  ASSERT_TRUE(lx::StartLogFile(file, false));
  testing::internal::CaptureStderr();
  lx::LogFailed("Sdl", "OpenAudio", "no device");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  // The file is started again without a stop in between, and the line logged before must still be
  // in it.
  ASSERT_TRUE(lx::StartLogFile(file, true));
  testing::internal::CaptureStderr();
  lx::LogInfo("Init", "Resolution Set: 1280x720");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "[Init] Resolution Set: 1280x720\n");
  lx::StopLogFile();
  const std::string text = lx::fs::ReadText(file).value_or("");
  // Each line with its time before it, appended across starts.
  EXPECT_NE(text.find(" [Sdl] OpenAudio - Failed: no device\n"), std::string::npos) << text;
  EXPECT_NE(text.find(" [Init] Resolution Set: 1280x720\n"), std::string::npos) << text;

  // Past 1 MiB the log starts over and the old ones move down: .1, .2, .3, then gone.
  for (int round = 0; round < 5; ++round) {
    // Each round fills the file with its own letter, 'a' to 'e', at exactly 1 MiB, so the first
    // letter of an old log tells which round it came from. After five rounds .1 holds e, .2 d and
    // .3 c.
    lx::fs::WriteTextAtomic(file, std::string(1 << 20, 'a' + round));
    ASSERT_TRUE(lx::StartLogFile(file, false));
    lx::LogInfo("Round", std::to_string(round));
    lx::StopLogFile();
  }
  EXPECT_LT(std::filesystem::file_size(file), 100u);
  EXPECT_EQ(lx::fs::ReadText(t / "lumavex.log.1").value_or("?")[0], 'e');
  EXPECT_EQ(lx::fs::ReadText(t / "lumavex.log.3").value_or("?")[0], 'c');
  EXPECT_FALSE(lx::fs::Exists(t / "lumavex.log.4"));
  // Without a file the lines go to stderr, as tools and tests want.
  testing::internal::CaptureStderr();
  lx::LogCompleted("Tool", "Run");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "[Tool] Run - Completed\n");
}
