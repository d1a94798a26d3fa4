/*
 * Checks a store of typed preferences that is kept in memory and written to a JSON file. Values
 * are set and read back on one store, then through a second store opened on the same file, which
 * shows what has reached the disk. Flush writes the changes, and destroying a store writes what is
 * left. The last tests use the shared Instance, whose file comes from an environment variable or
 * from UseFile, and they end with ResetInstance so that no later test inherits it.
 */
#include "platform/prefs_store.h"

#include "platform/fs.h"
#include "test_dir.h"

namespace {
using lx::PrefsStore;
using lx::testing::TestDir;

TEST(PrefsStore, TypedValuesWithDefaults) {
  TestDir t;
  PrefsStore s(t / "prefs.json");
  EXPECT_EQ(s.GetInt("song_index", 85), 85);
  EXPECT_EQ(s.GetFloat("CustomSlideRange", 2.0f), 2.0f);
  EXPECT_EQ(s.GetString("SystemOptions_MainLanguage", "N/A"), "N/A");
  EXPECT_FALSE(s.HasKey("song_index"));

  s.SetInt("song_index", 3);
  s.SetFloat("KS_vol", 0.1f);
  s.SetString("loginemail", "a@b.c");
  EXPECT_TRUE(s.HasKey("song_index"));
  EXPECT_EQ(s.GetInt("song_index", 85), 3);
  EXPECT_EQ(s.GetFloat("KS_vol", 0.5f), 0.1f);
  EXPECT_EQ(s.GetString("loginemail"), "a@b.c");

  // A key read as another type gives the caller's default; setting another type replaces it.
  EXPECT_EQ(s.GetFloat("song_index", -1.0f), -1.0f);
  EXPECT_EQ(s.GetString("song_index", "none"), "none");
  EXPECT_EQ(s.GetInt("KS_vol", 7), 7);
  // Setting a string drops the integer under the same key, so GetInt falls back to 85 again.
  s.SetString("song_index", "x");
  EXPECT_EQ(s.GetInt("song_index", 85), 85);
  EXPECT_EQ(s.GetString("song_index"), "x");

  s.DeleteKey("song_index");
  EXPECT_FALSE(s.HasKey("song_index"));
  // Deleting a key that does not exist is allowed and does nothing.
  s.DeleteKey("never_set");
  s.DeleteAll();
  EXPECT_FALSE(s.HasKey("KS_vol"));
}

TEST(PrefsStore, FlushSurvivesARestartAndUnflushedChangesAreNotOnDisk) {
  TestDir t;
  auto file = t / "prefs.json";
  {
    PrefsStore s(file);
    s.SetInt("difficulty_index", 4);
    s.SetInt("negative", -2147483647 - 1);
    s.SetFloat("sync_time", -0.0125f);
    s.SetFloat("whole", 2.0f);
    s.SetString("KS_type", "T-01 \"quoted\" ユーザー");
    ASSERT_TRUE(s.Flush());
    // Set after the flush, so it is in memory only until s is destroyed at the end of this block.
    s.SetInt("late", 1);
    // Declared after s and so destroyed before it; the write made by s, which includes "late",
    // comes last.
    PrefsStore other(file);  // what another run would see now
    EXPECT_FALSE(other.HasKey("late"));
    EXPECT_EQ(other.GetInt("difficulty_index"), 4);
  }
  PrefsStore s(file);
  EXPECT_EQ(s.GetInt("difficulty_index"), 4);
  EXPECT_EQ(s.GetInt("negative"), -2147483647 - 1);
  EXPECT_EQ(s.GetFloat("sync_time"), -0.0125f);
  EXPECT_EQ(s.GetFloat("whole"), 2.0f);
  EXPECT_EQ(s.GetInt("whole", 9), 9);  // a float stays a float across the restart
  EXPECT_EQ(s.GetString("KS_type"), "T-01 \"quoted\" ユーザー");
  // Destruction flushes what was left, as quitting the application does.
  EXPECT_EQ(s.GetInt("late"), 1);
  // Deleting and flushing removes the key from disk too.
  s.DeleteKey("late");
  ASSERT_TRUE(s.Flush());
  EXPECT_FALSE(PrefsStore(file).HasKey("late"));
}

TEST(PrefsStore, DamagedFileIsKeptAsideAndStoreStartsEmpty) {
  TestDir t;
  auto file = t / "prefs.json";
  // Text that is cut off, a list and a lone string: the last two are valid JSON but not an object,
  // and count as damaged too.
  for (const char* bad : {"{\"a\":1", "[1,2]", "\"text\""}) {
    ASSERT_TRUE(lx::fs::WriteTextAtomic(file, bad));
    {
      PrefsStore s(file);
      EXPECT_FALSE(s.HasKey("a"));
      EXPECT_EQ(s.GetInt("a", 5), 5);
      EXPECT_FALSE(lx::fs::Exists(file));  // not overwritten until a flush
    }
  }
  // The first damaged text is still in the plain .corrupt file and the third in .corrupt.2, so
  // later copies take new names instead of overwriting earlier ones.
  EXPECT_EQ(lx::fs::ReadText(t / "prefs.json.corrupt"), "{\"a\":1");
  EXPECT_EQ(lx::fs::ReadText(t / "prefs.json.corrupt.2"), "\"text\"");
  // Values that are not preferences are dropped, the rest kept.
  ASSERT_TRUE(lx::fs::WriteTextAtomic(file, R"({"ok":1,"n":null,"arr":[1],"big":4294967296})"));
  PrefsStore s(file);
  EXPECT_EQ(s.GetInt("ok"), 1);
  EXPECT_FALSE(s.HasKey("n"));
  EXPECT_FALSE(s.HasKey("arr"));
  // 4294967296 is 2^32, beyond int32_t, so it is dropped rather than cut down to 0.
  EXPECT_FALSE(s.HasKey("big"));
}

TEST(PrefsStore, InstanceLivesInTheDataFolderAndCanBeRedirected) {
  TestDir t;
  lx::testing::ScopedEnv env("LUMAVEX_DATA_DIR", (t / "data").c_str());
  // The variable has to be set before this reset, so that the next Instance call opens its file in
  // the test folder.
  PrefsStore::ResetInstance();
  PrefsStore::Instance().SetInt("ban_auto_login", 0);
  ASSERT_TRUE(PrefsStore::Instance().Flush());
  EXPECT_EQ(PrefsStore::Instance().file(), t / "data" / "prefs.json");
  EXPECT_TRUE(lx::fs::Exists(t / "data" / "prefs.json"));

  PrefsStore::UseFile(t / "elsewhere.json");
  EXPECT_FALSE(PrefsStore::Instance().HasKey("ban_auto_login"));
  PrefsStore::ResetInstance();
  // The stored 0 differs from the default 1, which proves that the first file was read again.
  EXPECT_EQ(PrefsStore::Instance().GetInt("ban_auto_login", 1), 0);
  // Runs before env and t are destroyed, so the shared store is gone before its folder is.
  PrefsStore::ResetInstance();
}

}  // namespace

namespace {
TEST(PrefsStore, RedirectingToTheSameFileKeepsUnflushedChanges) {
  lx::testing::TestDir t;
  PrefsStore::UseFile(t / "p.json");
  PrefsStore::Instance().SetInt("sorting_mode", 3);
  // Nothing was flushed by hand; the value 3 has to survive the second call.
  PrefsStore::UseFile(t / "p.json");
  EXPECT_EQ(PrefsStore::Instance().GetInt("sorting_mode"), 3);
  PrefsStore::ResetInstance();
}
}  // namespace
