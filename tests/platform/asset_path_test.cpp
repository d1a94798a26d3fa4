/*
 * Tests how a resource name becomes a file: the roots are tried in order, and within each root the
 * given extensions are tried in order. The roots come from LUMAVEX_ASSETS_DIR when it is set,
 * otherwise from the content beside the binary or the two folders given to ForCommittedDir.
 * ScopedEnv controls the variable, so each list has to be built while the wanted value is in
 * force. Both Find and FindExactCase also have to refuse names that could lead outside a root.
 */
#include "platform/asset_path.h"

#include "platform/fs.h"
#include "test_dir.h"

namespace {
using lx::AssetRootList;
using lx::testing::ScopedEnv;
using lx::testing::TestDir;

TEST(AssetPath, WithoutTheVariableTheContentBesideTheBinaryIsTheOneRoot) {
  // Unsets the variable, so a value in the developer's shell cannot change the roots.
  ScopedEnv env("LUMAVEX_ASSETS_DIR", nullptr);
  const auto roots = lx::AssetRoots();
  // Test binaries run from the build tree's bin/: its staged share/lumavex, as installed.
  ASSERT_EQ(roots.size(), 1u);
  EXPECT_EQ(roots[0], std::filesystem::path(LX_STAGED_ASSETS_DIR));
  // The source tree must not stand in for the staged copy, or a file missing from the installed
  // layout would go unnoticed.
  EXPECT_NE(roots[0], std::filesystem::path(LX_SOURCE_DIR) / "assets");
  EXPECT_TRUE(AssetRootList::Default().Find("Databases/SongData", {".json"}));
  EXPECT_TRUE(AssetRootList::Default().Find("music/neon_tide/neon_tide", {".ogg"}));
  EXPECT_EQ(AssetRootList::ForCommittedDir("/c", "/g").Roots(), (std::vector<std::filesystem::path>{"/c", "/g"}));
}

TEST(AssetPath, OverrideListIsSearchedInOrderWithExtensionsInOrder) {
  TestDir t;
  lx::fs::WriteTextAtomic(t / "a/Databases/SongData.json", "a");
  lx::fs::WriteTextAtomic(t / "b/Databases/SongData.json", "b");
  lx::fs::WriteTextAtomic(t / "b/music/x/x1.txt", "chart");
  lx::fs::WriteTextAtomic(t / "b/sfx/hit.wav", "wav");
  lx::fs::WriteTextAtomic(t / "a/sfx/hit.ogg", "ogg");
  std::filesystem::create_directories(t / "a/music/x/x1.json");  // a folder is not a file
  // The doubled colon leaves an empty entry in the list. It must be skipped, giving two roots and
  // not three.
  std::string list = (t / "a").string() + "::" + (t / "b").string();
  ScopedEnv env("LUMAVEX_ASSETS_DIR", list.c_str());
  const AssetRootList roots = AssetRootList::Default();
  ASSERT_EQ(roots.Roots().size(), 2u);

  EXPECT_EQ(roots.Find("Databases/SongData", {".json"}), t / "a/Databases/SongData.json");
  EXPECT_EQ(roots.ReadText("Databases/SongData"), "a");
  EXPECT_EQ(roots.Find("music/x/x1", {".json", ".txt"}), t / "b/music/x/x1.txt");
  EXPECT_EQ(roots.ReadText("music/x/x1"), "chart");
  // Within one root the first listed extension wins; the first root wins over both.
  EXPECT_EQ(roots.Find("sfx/hit", {".wav", ".ogg"}), t / "a/sfx/hit.ogg");
  // An empty extension takes the name as it stands. Only b holds hit.wav, so the search passes
  // over root a.
  EXPECT_EQ(roots.Find("sfx/hit.wav", {""}), t / "b/sfx/hit.wav");
  EXPECT_FALSE(roots.Find("Databases/Missing", {".json"}));
  EXPECT_FALSE(roots.ReadText("Databases/Missing"));
  // The variable wins over the content tool's folders too.
  EXPECT_EQ(AssetRootList::ForCommittedDir(t / "c", t / "g").Roots(), roots.Roots());
}

TEST(AssetPath, TheContentCheckSeesCaseThatADiskMightForgive) {
  TestDir t;
  lx::fs::WriteTextAtomic(t / "CoverImage/abc/Cover.png", "png");
  const AssetRootList roots({t.path()});
  EXPECT_TRUE(roots.FindExactCase("CoverImage/abc/Cover", {".png"}));
  // Wrong case fails in the file name here and in a folder name on the next line, so every part of
  // the path is compared.
  EXPECT_FALSE(roots.FindExactCase("CoverImage/abc/cover", {".png"}));
  EXPECT_FALSE(roots.FindExactCase("coverimage/abc/Cover", {".png"}));
  EXPECT_FALSE(lx::ExistsExactCase(t.path(), "CoverImage/abc"));  // a folder is not a file
}

TEST(AssetPath, NamesCannotLeaveTheRootsOrSurpriseAFileSystem) {
  TestDir t;
  // This file lies just outside the root, so ../secret would reach it if the name were simply
  // joined on. The a:b.json file below is real too, so refusing either name cannot be put down to
  // a missing file.
  lx::fs::WriteTextAtomic(t / "secret.json", "s");
  lx::fs::WriteTextAtomic(t / "root/ok.json", "ok");
  lx::fs::WriteTextAtomic(t / "root/a:b.json", "colon");
  const AssetRootList roots({t / "root"});
  EXPECT_TRUE(roots.Find("ok", {".json"}));
  // The last entry gives its length, 4, to keep the NUL and the x after it. Without the length it
  // would end at ok, which is a good name.
  const std::string_view bad[] = {"../secret", "/etc/passwd", "a/../../secret", "", "a//b", "./ok", "a\\b",
                                  "ok/", "a:b", "C:/x", "a\tb", "a\nb", std::string_view("ok\0x", 4)};
  for (std::string_view k : bad) {
    EXPECT_FALSE(lx::IsSafeResourcePath(k)) << k;
    // The empty extension is listed as well, so that names which need no suffix, such as
    // /etc/passwd, are tried unchanged.
    EXPECT_FALSE(roots.Find(k, {".json", ""})) << k;
    EXPECT_FALSE(roots.FindExactCase(k, {".json", ""})) << k;
  }
  for (std::string_view ok : {"Databases/ScriptCodes/ScriptCodes_EN", "music/lumen_drift/lumen_drift1",
                              "Lx_Image/a b/c.d"})
    EXPECT_TRUE(lx::IsSafeResourcePath(ok)) << ok;
  // A name part is a single component, so x/y is refused here although slashes are fine in a path.
  for (std::string_view part : {"x/y", "..", ".", "", "a:b", "a\\b"}) EXPECT_FALSE(lx::IsSafeNamePart(part)) << part;
}

}  // namespace
