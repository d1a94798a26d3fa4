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
