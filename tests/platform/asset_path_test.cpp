#include "platform/asset_path.h"

#include "platform/fs.h"
#include "test_dir.h"

namespace {
using lx::testing::ScopedEnv;
using lx::testing::TestDir;

TEST(AssetPath, DefaultRootsAreSourceThenGenerated) {
  ScopedEnv env("LUMAVEX_ASSETS_DIR", nullptr);
  auto roots = lx::AssetRoots();
  ASSERT_EQ(roots.size(), 2u);
  EXPECT_EQ(roots[0], std::filesystem::path(LX_SOURCE_DIR) / "assets");
  EXPECT_EQ(roots[1].filename(), "assets");
}

TEST(AssetPath, OverrideListIsSearchedInOrderWithExtensionsInOrder) {
  TestDir t;
  lx::fs::WriteTextAtomic(t / "a/Databases/SongData.json", "a");
  lx::fs::WriteTextAtomic(t / "b/Databases/SongData.json", "b");
  lx::fs::WriteTextAtomic(t / "b/music/x/x1.txt", "chart");
  lx::fs::WriteTextAtomic(t / "b/sfx/hit.wav", "wav");
  lx::fs::WriteTextAtomic(t / "a/sfx/hit.ogg", "ogg");
  std::filesystem::create_directories(t / "a/music/x/x1.json");  // a folder is not a file
  std::string list = (t / "a").string() + "::" + (t / "b").string();
  ScopedEnv env("LUMAVEX_ASSETS_DIR", list.c_str());
  ASSERT_EQ(lx::AssetRoots().size(), 2u);

  EXPECT_EQ(lx::FindAsset("Databases/SongData", {".json"}), t / "a/Databases/SongData.json");
  EXPECT_EQ(lx::FindAsset("music/x/x1", {".json", ".txt"}), t / "b/music/x/x1.txt");
  // Within one root the first listed extension wins; the first root wins over both.
  EXPECT_EQ(lx::FindAsset("sfx/hit", {".wav", ".ogg"}), t / "a/sfx/hit.ogg");
  EXPECT_EQ(lx::FindAsset("sfx/hit.wav", {}), t / "b/sfx/hit.wav");
  EXPECT_FALSE(lx::FindAsset("Databases/Missing", {".json"}));
  EXPECT_FALSE(lx::FindAsset("databases/songdata", {".json"}));  // case matters
}

TEST(AssetPath, KeysCannotLeaveTheRoots) {
  TestDir t;
  lx::fs::WriteTextAtomic(t / "secret.json", "s");
  lx::fs::WriteTextAtomic(t / "root/ok.json", "ok");
  std::string root = (t / "root").string();
  ScopedEnv env("LUMAVEX_ASSETS_DIR", root.c_str());
  EXPECT_TRUE(lx::FindAsset("ok", {".json"}));
  const char* bad[] = {"../secret", "/etc/passwd", "a/../../secret", "", "a//b", "./ok", "a\\b"};
  for (const char* k : bad) {
    EXPECT_FALSE(lx::IsSafeAssetKey(k)) << k;
    EXPECT_FALSE(lx::FindAsset(k, {".json", ""})) << k;
  }
  EXPECT_FALSE(lx::IsSafeAssetKey(std::string_view("ok\0x", 4)));
  EXPECT_TRUE(lx::IsSafeAssetKey("Databases/ScriptCodes/ScriptCodes_EN"));
}

}  // namespace
