/*
 * Checks JSON writing and reading of plain structs with two sample records, one nested in the
 * other as a list element and as an optional. A record is dumped to text, parsed into a fresh
 * object and compared as text and by chosen fields, while single floats go through DumpJson,
 * ParseJson and FromJson. The reading tests set two modes side by side: Parse keeps defaults where
 * a value does not fit, and ParseStrict fails with a reason. Expected texts rest on the member
 * defaults of the sample structs, so changing a default changes them too.
 */
#include "platform/json_record.h"

#include <cmath>
#include <cstring>
#include <random>

#include <gtest/gtest.h>

namespace demo {

// The gap between 0 and 7 shows that an enum is written as its number, not its position: B comes
// out as 7.
enum class Kind : int32_t { A = 0, B = 7 };

struct Inner {
  int32_t n = 1;
  std::string s = "in";
};
LX_JSON_RECORD(Inner, n, s)

struct Record {
  float speed = 2.5f;
  int32_t count = 3;
  bool flag = true;
  std::string name = "def";
  double precise = 0.25;
  int64_t stamp = 0;
  Kind kind = Kind::A;
  std::vector<float> floats;
  std::vector<Inner> inners;
  std::optional<Inner> maybe;
  std::map<std::string, int32_t> counts;
};
// The order of names here sets the order of keys in the dumped text, which the tests compare as a
// whole string.
LX_JSON_RECORD(Record, speed, count, flag, name, precise, stamp, kind, floats, inners, maybe,
               counts)

}  // namespace demo

namespace {
using lx::json::Dump;
using lx::json::Parse;

TEST(JsonRecord, WritesFieldsInDeclarationOrderOnOneLine) {
  demo::Record r;
  r.speed = 0.1f;
  r.floats = {1.0f, 0.3f};
  r.inners = {demo::Inner{}};
  r.kind = demo::Kind::B;
  r.stamp = 1700000000123;
  r.counts = {{"x", 2}};
  EXPECT_EQ(Dump(r),
            R"({"speed":0.1,"count":3,"flag":true,"name":"def","precise":0.25,)"
            R"("stamp":1700000000123,"kind":7,"floats":[1.0,0.3],"inners":[{"n":1,"s":"in"}],)"
            R"("maybe":null,"counts":{"x":2}})");
}

TEST(JsonRecord, RoundTripKeepsEveryValue) {
  demo::Record r;
  r.speed = -1.0e-7f;
  // The lowest int32_t is built by subtraction because 2147483648 alone does not fit in an int.
  r.count = -2147483647 - 1;
  r.flag = false;
  r.name = "quote \" slash \\ and \n and {count} %s";
  r.precise = 0.1;
  r.stamp = -5;
  r.kind = demo::Kind::B;
  // The largest float, the smallest normal one and the smallest subnormal: the ends of the range,
  // where too few digits or a narrow reader would show.
  r.floats = {3.4028235e38f, 1.17549435e-38f, 1.4e-45f};
  r.inners = {{5, "a"}, {6, "b"}};
  r.maybe = demo::Inner{9, "z"};
  r.counts = {{"k1", 1}, {"k2", -1}};
  demo::Record back;
  // This is neither the default nor the value in r, so a name left unread would be noticed.
  back.name = "other";
  ASSERT_TRUE(Parse(Dump(r), back));
  EXPECT_EQ(Dump(back), Dump(r));
  // Equal texts could hide a loss made in both dumps, so some fields are also compared directly.
  EXPECT_EQ(back.speed, r.speed);
  EXPECT_EQ(back.floats, r.floats);
  EXPECT_EQ(back.name, r.name);
  ASSERT_TRUE(back.maybe);
  EXPECT_EQ(back.maybe->s, "z");
}

TEST(JsonRecord, FloatsReadBackExactlyFromShortestText) {
  struct Case {
    float in;
    const char* text;
  };
  const Case cases[] = {{0.1f, "0.1"}, {2.5f, "2.5"}, {43.0f, "43.0"}, {0.0125f, "0.0125"},
                        {2.9999998f, "2.9999998"}, {-0.004f, "-0.004"}, {1e20f, "1e+20"}};
  for (const Case& c : cases) {
    EXPECT_EQ(lx::json::DumpJson(lx::json::FloatValue(c.in)), c.text);
  }
  // Every float class: random bit patterns must come back bit for bit.
  std::mt19937 rng(12345);
  // The generator has a fixed seed, so a failing pattern comes up again on the next run.
  for (int i = 0; i < 200000; ++i) {
    uint32_t bits = rng();
    float f;
    std::memcpy(&f, &bits, sizeof f);
    // NaN and the infinities have no JSON number to be read back from.
    if (!std::isfinite(f)) continue;
    std::string text = lx::json::DumpJson(lx::json::FloatValue(f));
    auto j = lx::json::ParseJson(text);
    ASSERT_TRUE(j);
    float back = 0;
    ASSERT_TRUE(lx::json::FromJson(*j, back));
    uint32_t back_bits;
    std::memcpy(&back_bits, &back, sizeof back);
    // Comparing bits catches a lost sign on zero, which == would miss because -0.0 equals 0.0.
    ASSERT_EQ(back_bits, bits) << text;
  }
  EXPECT_TRUE(lx::json::FloatValue(std::nanf("")).is_null());
}

TEST(JsonRecord, ReadingIsLenient) {
  struct Case {
    const char* text;
    const char* want;  // Dump of the record read into defaults
  };
  const std::string defaults = Dump(demo::Record{});
  // Lists and maps treat a bad value differently. A list element that does not fit still takes its
  // place with default content, so three inners stay three and -1e300 becomes 0.0, while a map
  // entry that does not fit is left out, so only "b" remains.
  const Case cases[] = {
      // Absent keys keep defaults; unknown keys are ignored.
      {R"({"count":9,"unknown":[1,2]})",
       R"({"speed":2.5,"count":9,"flag":true,"name":"def","precise":0.25,"stamp":0,"kind":0,)"
       R"("floats":[],"inners":[],"maybe":null,"counts":{}})"},
      // Wrong types keep defaults; integers accept whole floats only, within range.
      {R"({"speed":"fast","count":4.5,"flag":1,"name":7,"stamp":12.0,"kind":"B","floats":{}})",
       R"({"speed":2.5,"count":3,"flag":true,"name":"def","precise":0.25,"stamp":12,"kind":0,)"
       R"("floats":[],"inners":[],"maybe":null,"counts":{}})"},
      {R"({"count":2147483648,"speed":7,"inners":[{"n":"x"},5,{"s":"t"}],"counts":{"a":"x","b":2}})",
       R"({"speed":7.0,"count":3,"flag":true,"name":"def","precise":0.25,"stamp":0,"kind":0,)"
       R"("floats":[],"inners":[{"n":1,"s":"in"},{"n":1,"s":"in"},{"n":1,"s":"t"}],)"
       R"("maybe":null,"counts":{"b":2}})"},
      // A float beyond the float range keeps the default rather than turning infinite
      // (which would write back as null); the largest float itself reads.
      {R"({"speed":1e39,"floats":[3.4028235e38,-1e300]})",
       R"({"speed":2.5,"count":3,"flag":true,"name":"def","precise":0.25,"stamp":0,"kind":0,)"
       R"("floats":[3.4028235e+38,0.0],"inners":[],"maybe":null,"counts":{}})"},
      {R"({"count":null,"maybe":{"n":4}})",
       R"({"speed":2.5,"count":3,"flag":true,"name":"def","precise":0.25,"stamp":0,"kind":0,)"
       R"("floats":[],"inners":[],"maybe":{"n":4,"s":"in"},"counts":{}})"},
  };
  for (const Case& c : cases) {
    demo::Record r;
    EXPECT_TRUE(Parse(c.text, r)) << c.text;
    EXPECT_EQ(Dump(r), c.want) << c.text;
  }
  // Not JSON, or not an object: false and the record is untouched.
  for (const char* bad : {"", "{", "[1]", "12", "{\"count\":1,}", "\xff"}) {
    // A count of 42 is not the default 3, so a failed read that reset the record would be caught
    // as well as one that wrote to it.
    demo::Record r;
    r.count = 42;
    EXPECT_FALSE(Parse(bad, r)) << bad;
    EXPECT_EQ(r.count, 42);
  }
}

// The same records read strictly: the values the lenient read skips fail the whole read,
// and the reason names the key; what the lenient read takes, the strict read takes too.
TEST(JsonRecord, ReadingStrictlyRefusesWhatLenientReadingSkips) {
  struct Case {
    const char* text;
    const char* key;  // named in the reason; nullptr: the read succeeds
  };
  // The key is the innermost one that has a name: a bad member inside a list element gives "n",
  // but an element that is not an object has no key of its own and gives the list's, "inners". A
  // null is accepted here and keeps the default, as in the lenient read.
  const Case cases[] = {
      {R"({"count":9,"unknown":[1,2]})", nullptr},
      {R"({"count":null,"stamp":12.0,"maybe":{"n":4},"counts":{"b":2}})", nullptr},
      {R"({"speed":"fast"})", "speed"},
      {R"({"count":4.5})", "count"},
      {R"({"count":2147483648})", "count"},
      {R"({"flag":1})", "flag"},
      {R"({"name":7})", "name"},
      {R"({"kind":"B"})", "kind"},
      {R"({"speed":1e39})", "speed"},
      {R"({"floats":{}})", "floats"},
      {R"({"floats":[1,"x"]})", "floats"},
      {R"({"inners":[{"n":"x"}]})", "n"},
      {R"({"inners":[5]})", "inners"},
      {R"({"maybe":{"s":1}})", "s"},
      {R"({"counts":{"a":"x"}})", "a"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    demo::Record strict, lenient;
    const lx::Done read = lx::json::ParseStrict(c.text, strict);
    EXPECT_EQ(read.ok(), c.key == nullptr) << read.message();
    ASSERT_TRUE(Parse(c.text, lenient));
    if (read.ok()) {
      EXPECT_EQ(Dump(strict), Dump(lenient));
    } else {
      EXPECT_EQ(read.code(), lx::ErrorCode::kInvalidArgument);
      // The "for " prefix matters because a bare "n" or "s" would be found in almost any message.
      EXPECT_NE(read.message().find(std::string("for ") + c.key), std::string::npos) << read.message();
    }
  }
  demo::Record r;
  for (const char* bad : {"", "{", "[1]", "12"}) EXPECT_TRUE(lx::json::ParseStrict(bad, r).failed()) << bad;
}

TEST(JsonRecord, InvalidUtf8IsReplacedInsteadOfThrowing) {
  demo::Record r;
  // The byte 0xFF cannot occur in valid UTF-8.
  r.name = "bad\xff";
  std::string text = Dump(r);
  demo::Record back;
  ASSERT_TRUE(Parse(text, back));
  // These three bytes are U+FFFD, the replacement character; one bad byte becomes one of them.
  EXPECT_EQ(back.name, "bad\xEF\xBF\xBD");
}

}  // namespace
