/*
 * Loads script tables from the test data folder through ScriptCodes and checks key lookup, the
 * fallback to English and placeholder filling. The fixture sets the assets folder before a test
 * body runs, so tables asked for by language or by path are looked up there. Each load replaces
 * what the object held, which some tests prove by loading twice into one object. Loads that are
 * meant to fail run with stderr captured. FillPlaceholders takes plain strings and needs no table,
 * so its test stands outside the fixture.
 */
#include "catalogue/text_table.h"

#include "../platform/test_dir.h"

namespace {
using lx::ScriptCodes;
using lx::testing::ScopedEnv;

// The fixture tables stand in for the shipped ones.
class TextTableTest : public ::testing::Test {
 protected:
  // GoogleTest builds a new fixture for each test, so the variable is set before the body makes
  // its first load.
  ScopedEnv env_{"LUMAVEX_ASSETS_DIR", LX_TEST_DATA "/text"};
};

TEST_F(TextTableTest, LoadsALanguageAndLooksUpKeys) {
  ScriptCodes s;
  ASSERT_TRUE(s.GetScriptCodeData("EN"));
  EXPECT_EQ(s.language(), "EN");
  EXPECT_EQ(s.ScriptCodeSet.size(), 3u);
  EXPECT_EQ(s.GetScriptValue("btntext_yes"), "Yes");
  EXPECT_EQ(s.GetScriptValue("popup_welcome"), "Welcome, {username}!\nYou have {count} new items.");
  EXPECT_EQ(s.GetScriptValue("no_such_key"), "key:no_such_key");
  EXPECT_EQ(s.GetScriptValue("no_such_key", false), "key:no_such_key");
  EXPECT_EQ(s.GetScriptValue("no_such_key", true), "???");
  EXPECT_EQ(s.GetScriptValue("btntext_yes", true), "Yes");
}

TEST_F(TextTableTest, LaterDuplicateWinsAndASecondLoadDiscardsTheFirst) {
  ScriptCodes s;
  ASSERT_TRUE(s.GetScriptCodeData("KR"));
  EXPECT_EQ(s.GetScriptValue("headtxt_error"), "오류");
  EXPECT_EQ(s.GetScriptValue("only_in_kr"), "<color=#FF0000>빨강</color>");
  EXPECT_EQ(s.ScriptCodeSet.size(), 6u);  // the list keeps every entry in file order
  EXPECT_EQ(s.ScriptCodeSet[1].script, "첫 번째");
  EXPECT_EQ(s.GetScriptValue("numeric_script"), "");  // wrongly typed text reads as empty

  // The same object is loaded again on purpose. If the old entries stayed, the KR-only key would
  // still be found and the list would hold 6 + 3 entries.
  ASSERT_TRUE(s.GetScriptCodeData("EN"));
  EXPECT_FALSE(s.HasKey("only_in_kr"));
  EXPECT_EQ(s.GetScriptValue("only_in_kr"), "key:only_in_kr");
  EXPECT_EQ(s.ScriptCodeSet.size(), 3u);
}

TEST_F(TextTableTest, MissingOrDamagedTableFallsBackToEnglish) {
  // JP has no file, RU is truncated, FR has the wrong shape, the others are not codes.
  for (const char* lang : {"JP", "RU", "FR", "", "../EN", "E/N", "xx"}) {
    SCOPED_TRACE(lang);
    ScriptCodes s;
    // GoogleTest allows one stderr capture at a time, so each round must end its own before the
    // next begins.
    testing::internal::CaptureStderr();
    // False means the requested language did not load, not that the object is empty: the English
    // entries are in place afterwards.
    EXPECT_FALSE(s.GetScriptCodeData(lang));
    std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("[ScriptCodes] GetScriptCodeData - Failed: no table for "),
              std::string::npos)
        << log;
    EXPECT_EQ(s.language(), "EN");
    EXPECT_EQ(s.GetScriptValue("btntext_yes"), "Yes");
  }
}

TEST_F(TextTableTest, NoTableAtAllGivesKeysBack) {
  // Replaces the fixture's value, so the English fallback finds no file either and the language
  // name stays empty.
  ScopedEnv empty("LUMAVEX_ASSETS_DIR", LX_TEST_DATA "/no-such-root");
  ScriptCodes s;
  testing::internal::CaptureStderr();
  EXPECT_FALSE(s.GetScriptCodeData("KR"));
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(s.language(), "");
  EXPECT_TRUE(s.Scripts.empty());
  EXPECT_EQ(s.GetScriptValue("btntext_yes"), "key:btntext_yes");
}

TEST_F(TextTableTest, DialogueTablesAndDirectPaths) {
  ScriptCodes d;
  EXPECT_TRUE(d.GetDialogueCodeData("EN"));
  EXPECT_EQ(d.GetScriptValue("dlg_tutorial_0001"), "Hello there.");
  testing::internal::CaptureStderr();
  EXPECT_FALSE(d.GetDialogueCodeData("VI"));  // falls back to the English dialogue table
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(d.GetScriptValue("dlg_tutorial_0001"), "Hello there.");

  ScriptCodes s;
  // A direct path is given without an extension and has no English fallback, so the failed JP load
  // below leaves the table empty.
  EXPECT_TRUE(s.GetScriptData("Databases/ScriptCodes/ScriptCodes_KR"));
  testing::internal::CaptureStderr();
  EXPECT_FALSE(s.GetScriptData("Databases/ScriptCodes/ScriptCodes_JP"));
  testing::internal::GetCapturedStderr();
  EXPECT_TRUE(s.Scripts.empty());  // a failed load still discards the old entries
  // An empty array is a valid table with no entries, while an object in its place is the wrong
  // shape.
  EXPECT_TRUE(s.LoadText(R"({"ScriptCodeSet":[]})"));
  EXPECT_FALSE(s.LoadText(R"({"ScriptCodeSet":{}})"));
}

TEST(FillPlaceholders, ReplacesLiterallyInOnePass) {
  struct Case {
    const char* text;
    std::vector<lx::Placeholder> values;
    const char* want;
  };
  // In "{0}/{1} {0}" the first token becomes "{1}" and the scan moves past it, so only the "{1}"
  // of the source text turns into 9. The empty token in the last case must match nowhere, since it
  // would otherwise fit at every position.
  const Case cases[] = {
      {"Welcome, {username}! {count} items", {{"{username}", "Mina"}, {"{count}", "3"}},
       "Welcome, Mina! 3 items"},
      // What a player typed is never scanned again, nor taken as a format.
      {"Hi {username}, {count} left", {{"{username}", "{count}%s%n{0}"}, {"{count}", "2"}},
       "Hi {count}%s%n{0}, 2 left"},
      {"{0}/{1} {0}", {{"{0}", "{1}"}, {"{1}", "9"}}, "{1}/9 {1}"},
      {"100% done {x", {{"{x}", "no"}}, "100% done {x"},
      {"{a}{a}{a}", {{"{a}", ""}}, ""},
      {"no placeholders", {}, "no placeholders"},
      {"{ab} {a}", {{"{a}", "short"}, {"{ab}", "long"}}, "long short"},
      {"유저 {username} 님", {{"{username}", "하늘"}}, "유저 하늘 님"},
      {"empty name {}", {{"", "never"}}, "empty name {}"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(lx::FillPlaceholders(c.text, c.values), c.want) << c.text;
  }
  EXPECT_EQ(lx::FillPlaceholders("x{num}", {{"{num}", "3"}}), "x3");
}

}  // namespace
