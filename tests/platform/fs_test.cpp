#include "platform/fs.h"

#include <sys/stat.h>

#include <fstream>

#include "test_dir.h"

namespace {
using lx::testing::ScopedEnv;
using lx::testing::TestDir;

TEST(Fs, DataDirFollowsOverrideThenXdgThenHome) {
  TestDir t;
  const std::string root = t.path().string();
  struct Case {
    std::optional<std::string> data_dir, xdg;
    std::filesystem::path want;
  };
  const Case cases[] = {
      {root + "/own", root + "/xdg", t / "own"},
      {std::nullopt, root + "/xdg", t.path() / "xdg" / "lumavex"},
      // A relative XDG_DATA_HOME is invalid and ignored.
      {std::nullopt, "relative/xdg", t.path() / ".local/share/lumavex"},
      {"", "", t.path() / ".local/share/lumavex"},
  };
  for (const Case& c : cases) {
    ScopedEnv a("LUMAVEX_DATA_DIR", c.data_dir ? c.data_dir->c_str() : nullptr);
    ScopedEnv b("XDG_DATA_HOME", c.xdg ? c.xdg->c_str() : nullptr);
    ScopedEnv h("HOME", root.c_str());
    std::filesystem::path got = lx::fs::DataDir();
    EXPECT_EQ(got, c.want);
    EXPECT_TRUE(std::filesystem::is_directory(got)) << got;
  }
}

TEST(Fs, WriteThenReadRoundTripsBytesAndReplacesWholeFile) {
  TestDir t;
  auto file = t / "sub/dir/data.dat";  // missing parents are created
  std::string bytes("line1\nline2\r\n\0tail", 18);
  ASSERT_TRUE(lx::fs::WriteTextAtomic(file, bytes));
  EXPECT_EQ(lx::fs::ReadText(file), bytes);
  ASSERT_TRUE(lx::fs::WriteTextAtomic(file, "x"));
  EXPECT_EQ(lx::fs::ReadText(file), "x");
  // No temporary files are left behind.
  int entries = 0;
  for (auto& e : std::filesystem::directory_iterator(file.parent_path())) {
    (void)e;
    ++entries;
  }
  EXPECT_EQ(entries, 1);
  // Player data stays private to the user.
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 077, 0u);
}

TEST(Fs, FailedWriteKeepsOldContent) {
  TestDir t;
  auto file = t / "keep.dat";
  ASSERT_TRUE(lx::fs::WriteTextAtomic(file, "old"));
  // A folder that cannot be written: the temporary file cannot be created.
  ASSERT_EQ(::chmod(t.path().c_str(), 0500), 0);
  bool wrote = lx::fs::WriteTextAtomic(file, "new");
  ::chmod(t.path().c_str(), 0700);
  if (::geteuid() != 0) {
    EXPECT_FALSE(wrote);  // root ignores the permission
  }
  if (!wrote) {
    EXPECT_EQ(lx::fs::ReadText(file), "old");
  }
  // A folder where the file should be cannot be replaced by a file.
  std::filesystem::create_directories(t / "adir");
  EXPECT_FALSE(lx::fs::WriteTextAtomic(t / "adir", "x"));
  EXPECT_TRUE(std::filesystem::is_directory(t / "adir"));
}

TEST(Fs, ReadAndExistsOnMissingAndOddPaths) {
  TestDir t;
  EXPECT_FALSE(lx::fs::ReadText(t / "missing"));
  EXPECT_FALSE(lx::fs::Exists(t / "missing"));
  EXPECT_FALSE(lx::fs::ReadText(t.path()));  // a folder is not a text file
  EXPECT_TRUE(lx::fs::Exists(t.path()));
  std::ofstream(t / "empty").close();
  EXPECT_EQ(lx::fs::ReadText(t / "empty"), "");
}

TEST(Fs, KeepAsideNeverOverwritesAnEarlierDamagedFile) {
  TestDir t;
  auto file = t / "opts.dat";
  lx::fs::WriteTextAtomic(file, "first");
  EXPECT_EQ(lx::fs::KeepAside(file), t / "opts.dat.corrupt");
  lx::fs::WriteTextAtomic(file, "second");
  EXPECT_EQ(lx::fs::KeepAside(file), t / "opts.dat.corrupt.1");
  EXPECT_FALSE(lx::fs::Exists(file));
  EXPECT_EQ(lx::fs::ReadText(t / "opts.dat.corrupt"), "first");
  EXPECT_EQ(lx::fs::ReadText(t / "opts.dat.corrupt.1"), "second");
  EXPECT_FALSE(lx::fs::KeepAside(t / "missing"));
}

TEST(Fs, TempDirIsAWritableFolder) {
  auto dir = lx::fs::TempDir();
  EXPECT_TRUE(std::filesystem::is_directory(dir));
  auto file = dir / ("probe-" + std::to_string(::getpid()));
  EXPECT_TRUE(lx::fs::WriteTextAtomic(file, "ok"));
  std::filesystem::remove(file);
}

}  // namespace
