/*
 * Tests which folder each kind of file belongs in and how files are written, replaced, moved and
 * set aside. The folder functions are steered through environment variables, so tests hold
 * ScopedEnv objects while they call them and point HOME at a throwaway TestDir to keep the real
 * home out of it. An empty path means that no folder could be determined. Much of the rest pins
 * that existing content survives a failed write, a second damaged file or a move that meets a
 * newer copy.
 */
#include "platform/fs.h"

#include <sys/stat.h>

#include <fstream>
#include <optional>
#include <set>

#include "test_dir.h"

namespace {
using lx::testing::ScopedEnv;
using lx::testing::TestDir;

// Returns the permission bits of the path itself, or -1 if it cannot be examined. Because lstat
// does not follow links, a link in the folder's place would show its own mode and not that of its
// target.
int Mode(const std::filesystem::path& p) {
  struct stat st {};
  return ::lstat(p.c_str(), &st) == 0 ? int(st.st_mode & 0777) : -1;
}

TEST(Fs, FoldersFollowTheOverrideThenXdgThenHome) {
  TestDir t;
  const std::string root = t.path().string();
  using Dir = std::filesystem::path (*)();
  struct Folder {
    const char* var;
    Dir dir;
    const char* under_home;
  };
  const Folder folders[] = {{"XDG_DATA_HOME", lx::fs::DataDir, ".local/share/lumavex"},
                            {"XDG_CONFIG_HOME", lx::fs::ConfigDir, ".config/lumavex"},
                            {"XDG_STATE_HOME", lx::fs::StateDir, ".local/state/lumavex"}};
  // An unset variable (nullopt) and one set to an empty string are separate inputs, and both must
  // count as no value. The field want holds a short word because the full path differs for each of
  // the three folders.
  struct Case {
    std::optional<std::string> data_dir, xdg;
    std::string want;  // "" for HOME's default, "own", "xdg"
  };
  const Case cases[] = {
      {root + "/own", root + "/xdg", "own"},  // one folder for all three
      {std::nullopt, root + "/xdg", "xdg"},
      {std::nullopt, "relative/xdg", ""},  // a relative XDG value is invalid and ignored
      {"", "", ""},
  };
  for (const Folder& f : folders) {
    for (const Case& c : cases) {
      // These live for one pass of the loop, so the variables are put back before the next row
      // sets its own.
      ScopedEnv a("LUMAVEX_DATA_DIR", c.data_dir ? c.data_dir->c_str() : nullptr);
      ScopedEnv b(f.var, c.xdg ? c.xdg->c_str() : nullptr);
      ScopedEnv h("HOME", root.c_str());
      const std::filesystem::path want =
          c.want == "own" ? t / "own" : c.want == "xdg" ? t / "xdg" / "lumavex" : t.path() / f.under_home;
      const std::filesystem::path got = f.dir();
      EXPECT_EQ(got, want) << f.var;
      // Asking for a folder also creates it, so callers can write there without a step of their
      // own.
      EXPECT_TRUE(std::filesystem::is_directory(got)) << got;
      EXPECT_EQ(lx::fs::FolderProblem(), "");
      // Cleared so that the next pass has to create its folder again; a leftover would satisfy the
      // is_directory check by itself.
      std::filesystem::remove_all(t / "own");
      std::filesystem::remove_all(t / "xdg");
    }
  }
  // The game's own folder is closed to others when it makes it.
  ScopedEnv a("LUMAVEX_DATA_DIR", nullptr), h("HOME", root.c_str());
  EXPECT_EQ(Mode(lx::fs::DataDir()), 0700);
  EXPECT_EQ(Mode(lx::fs::StateDir()), 0700);
}

TEST(Fs, WithoutAHomeTheFoldersAreNotGuessed) {
  // The XDG variables are unset along with HOME, since an absolute path in one of them would be
  // enough to place its folder.
  ScopedEnv a("LUMAVEX_DATA_DIR", nullptr), h("HOME", nullptr), d("XDG_DATA_HOME", nullptr),
      c("XDG_CONFIG_HOME", nullptr), s("XDG_STATE_HOME", nullptr);
  EXPECT_NE(lx::fs::FolderProblem(), "");
  EXPECT_EQ(lx::fs::DataDir(), "");
  EXPECT_EQ(lx::fs::ConfigDir(), "");
  EXPECT_EQ(lx::fs::PicturesDir(), "");
  // An explicit folder makes HOME unnecessary. This is the second ScopedEnv for the same variable,
  // and locals are destroyed in reverse order, so the outer one restores its value last.
  ScopedEnv own("LUMAVEX_DATA_DIR", "/nonexistent-but-said");
  EXPECT_EQ(lx::fs::FolderProblem(), "");
}

TEST(Fs, OptionsOfTheOldLayoutMoveToTheConfigFolderOnceAndNothingIsLost) {
  TestDir t;
  const std::string root = t.path().string();
  ScopedEnv a("LUMAVEX_DATA_DIR", nullptr), h("HOME", root.c_str()), d("XDG_DATA_HOME", nullptr),
      c("XDG_CONFIG_HOME", nullptr);
  // Three situations are set up below: two option files that exist only in the data folder and
  // must move, GamePlayOptions_p2.dat, which exists in both folders and must not, and two files
  // that are not options and must stay.
  const auto data = t / ".local/share/lumavex", config = t / ".config/lumavex";
  lx::fs::WriteTextAtomic(data / "prefs.json", R"({"SystemOptions_MainLanguage":"KR"})");
  lx::fs::WriteTextAtomic(data / "GamePlayOptions.dat", "p0");
  lx::fs::WriteTextAtomic(data / "GamePlayOptions_p2.dat", "p2");
  lx::fs::WriteTextAtomic(data / "locdtm.dat", "player");
  lx::fs::WriteTextAtomic(data / "cloud.sqlite", "db");
  lx::fs::WriteTextAtomic(config / "GamePlayOptions_p2.dat", "newer p2");

  const auto moved = lx::fs::MoveOldLayout();
  // Compared as a set, so the order in which files are moved is left open.
  EXPECT_EQ(std::set<std::string>(moved.begin(), moved.end()),
            (std::set<std::string>{"prefs.json", "GamePlayOptions.dat"}));
  EXPECT_EQ(lx::fs::ReadText(config / "prefs.json"), R"({"SystemOptions_MainLanguage":"KR"})");
  EXPECT_EQ(lx::fs::ReadText(config / "GamePlayOptions.dat"), "p0");
  EXPECT_FALSE(lx::fs::Exists(data / "prefs.json"));
  // The config folder's own copy wins; the old one stays where it was.
  EXPECT_EQ(lx::fs::ReadText(config / "GamePlayOptions_p2.dat"), "newer p2");
  EXPECT_EQ(lx::fs::ReadText(data / "GamePlayOptions_p2.dat"), "p2");
  // Player data stays in the data folder.
  EXPECT_EQ(lx::fs::ReadText(data / "locdtm.dat"), "player");
  EXPECT_FALSE(lx::fs::Exists(config / "locdtm.dat"));
  // The old p2 file is still in the data folder, but the copy in the config folder holds it back
  // on every run, so nothing is reported as moved.
  EXPECT_TRUE(lx::fs::MoveOldLayout().empty()) << "once";
  // With one folder for everything there is nothing to move.
  ScopedEnv own("LUMAVEX_DATA_DIR", data.c_str());
  lx::fs::WriteTextAtomic(data / "prefs.json", "{}");
  EXPECT_TRUE(lx::fs::MoveOldLayout().empty());
}

TEST(Fs, PicturesGoToTheDesktopsFolderUnderNamesNotTakenYet) {
  TestDir t;
  const std::string root = t.path().string();
  ScopedEnv h("HOME", root.c_str()), c("XDG_CONFIG_HOME", nullptr);
  // Without a user-dirs.dirs file the folder is Pictures under HOME. The call after the file is
  // written must give the new folder, so the first answer may not be remembered.
  EXPECT_EQ(lx::fs::PicturesDir(), t / "Pictures");
  lx::fs::WriteTextAtomic(t / ".config/user-dirs.dirs",
                          "# written by xdg-user-dirs-update\nXDG_DESKTOP_DIR=\"$HOME/Desktop\"\n"
                          "XDG_PICTURES_DIR=\"$HOME/Bilder\"\n");
  const auto dir = lx::fs::PicturesDir();
  // The leading $HOME in the entry is expanded, and the comment and the desktop entry before it
  // are passed over.
  EXPECT_EQ(dir, t / "Bilder");
  EXPECT_TRUE(std::filesystem::is_directory(dir));
  const auto first = lx::fs::UniqueName(dir, "lumavex-result", ".png");
  // The file has to exist before the next call. UniqueName looks for a name that is not taken, and
  // without this write the first one could still be free.
  lx::fs::WriteTextAtomic(first, "png");
  const auto second = lx::fs::UniqueName(dir, "lumavex-result", ".png");
  EXPECT_NE(first, second);
  EXPECT_EQ(first.parent_path(), dir);
  EXPECT_EQ(first.filename().string().rfind("lumavex-result-", 0), 0u);
  EXPECT_EQ(second.extension(), ".png");
  // The notice names the file from the home folder; a folder that only starts alike is not home.
  EXPECT_EQ(lx::fs::ShownPath(first), "~/Bilder/" + first.filename().string());
  EXPECT_EQ(lx::fs::ShownPath(t.path()), "~");
  EXPECT_EQ(lx::fs::ShownPath(root + "x/a.png"), root + "x/a.png");
  EXPECT_EQ(lx::fs::ShownPath("/elsewhere/a.png"), "/elsewhere/a.png");
}

TEST(Fs, WriteThenReadRoundTripsBytesAndReplacesWholeFile) {
  TestDir t;
  auto file = t / "sub/dir/data.dat";  // missing parents are created
  // The length is needed because of the NUL in the middle, where a plain literal would end. It
  // adds up as 6 for line1 and its newline, 7 for line2 with its two line-end characters, 1 for
  // the NUL and 4 for tail, 18 in all.
  std::string bytes("line1\nline2\r\n\0tail", 18);
  ASSERT_TRUE(lx::fs::WriteTextAtomic(file, bytes));
  EXPECT_EQ(lx::fs::ReadText(file), bytes);
  // One byte replaces eighteen, so anything left of the longer text would show that the file was
  // overwritten in place.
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
  // The mask covers the bits for group and others, all of which must be clear; the owner's bits
  // are not checked.
  EXPECT_EQ(st.st_mode & 077, 0u);
}

TEST(Fs, FailedWriteKeepsOldContent) {
  TestDir t;
  auto file = t / "keep.dat";
  ASSERT_TRUE(lx::fs::WriteTextAtomic(file, "old"));
  // A folder that cannot be written: the temporary file cannot be created.
  ASSERT_EQ(::chmod(t.path().c_str(), 0500), 0);
  // The result is only recorded here and checked after the folder is writable again, so a failed
  // check cannot leave the folder locked.
  bool wrote = lx::fs::WriteTextAtomic(file, "new");
  ::chmod(t.path().c_str(), 0700);
  if (::geteuid() != 0) {
    EXPECT_FALSE(wrote);  // root ignores the permission
  }
  // When run as root the write may succeed and the content is then new. The old content is
  // promised only when the write reports failure.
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
  // Exists answers for folders as well as files, so a true result does not mean that ReadText will
  // return something.
  EXPECT_TRUE(lx::fs::Exists(t.path()));
  std::ofstream(t / "empty").close();
  // An empty file gives an empty string while a missing one gives no value, so callers can tell
  // the two apart.
  EXPECT_EQ(lx::fs::ReadText(t / "empty"), "");
}

TEST(Fs, KeepAsideNeverOverwritesAnEarlierDamagedFile) {
  TestDir t;
  auto file = t / "opts.dat";
  lx::fs::WriteTextAtomic(file, "first");
  EXPECT_EQ(lx::fs::KeepAside(file), t / "opts.dat.corrupt");
  lx::fs::WriteTextAtomic(file, "second");
  // The plain .corrupt name is taken by the first file, so a number is added and both damaged
  // copies remain.
  EXPECT_EQ(lx::fs::KeepAside(file), t / "opts.dat.corrupt.1");
  // The file is moved and not copied, which leaves its name free for a new one.
  EXPECT_FALSE(lx::fs::Exists(file));
  EXPECT_EQ(lx::fs::ReadText(t / "opts.dat.corrupt"), "first");
  EXPECT_EQ(lx::fs::ReadText(t / "opts.dat.corrupt.1"), "second");
  EXPECT_FALSE(lx::fs::KeepAside(t / "missing"));
}

TEST(Fs, TempDirIsPrivateAndNeverAFolderOthersCouldHaveMade) {
  TestDir t;
  // Checks the folder's mode and then its use, by writing a file into it. A failed ASSERT leaves
  // only this lambda, so the calling test goes on.
  const auto check_private = [](const std::filesystem::path& dir) {
    ASSERT_FALSE(dir.empty());
    EXPECT_EQ(Mode(dir), 0700) << dir;
    // The process id keeps test runs that share a folder from removing each other's file.
    const auto file = dir / ("probe-" + std::to_string(::getpid()));
    EXPECT_TRUE(lx::fs::WriteTextAtomic(file, "ok"));
    std::filesystem::remove(file);
  };
  {
    // A runtime folder that is ours and closed: the game's folder goes inside it.
    std::filesystem::create_directories(t / "run");
    // Set explicitly, because create_directories leaves the mode to the umask, and a runtime
    // folder open to others would be turned down.
    std::filesystem::permissions(t / "run", std::filesystem::perms::owner_all);
    ScopedEnv r("XDG_RUNTIME_DIR", (t / "run").c_str());
    EXPECT_EQ(lx::fs::TempDir(), t / "run/lumavex");
    check_private(lx::fs::TempDir());
  }
  // Each row opens one of the two levels and closes the other, showing that either one is reason
  // enough to go elsewhere.
  const struct {
    const char* what;
    std::filesystem::perms run, inner;
  } unsafe[] = {
      {"an open runtime folder", std::filesystem::perms::all, std::filesystem::perms::owner_all},
      {"an open folder of ours inside it", std::filesystem::perms::owner_all, std::filesystem::perms::all},
  };
  for (const auto& u : unsafe) {
    const auto run = t / "unsafe";
    std::filesystem::remove_all(run);
    std::filesystem::create_directories(run / "lumavex");
    std::filesystem::permissions(run / "lumavex", u.inner);
    std::filesystem::permissions(run, u.run);
    ScopedEnv r("XDG_RUNTIME_DIR", run.c_str());
    const auto dir = lx::fs::TempDir();
    // The folder has to lie outside the runtime folder altogether; tightening the modes and using
    // it after all would fail here.
    EXPECT_NE(dir.parent_path(), run) << u.what;
    check_private(dir);
  }
  ScopedEnv r("XDG_RUNTIME_DIR", nullptr);
  const auto a = lx::fs::TempDir();
  EXPECT_EQ(a.filename().string().rfind("lumavex-", 0), 0u);
  EXPECT_NE(a.filename(), "lumavex-" + std::to_string(::getuid())) << "not a name others can guess";
  // The name cannot be worked out again from the user id, so the first answer has to be
  // remembered, or each call would use a different folder.
  EXPECT_EQ(lx::fs::TempDir(), a) << "one folder for the whole run";
  check_private(a);
}

}  // namespace
