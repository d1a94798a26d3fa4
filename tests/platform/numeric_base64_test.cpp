/*
 * Checks rounding to integers with ties going to the even neighbour, and Base64 in both
 * directions. Rounding is tried through the float, double and 64-bit forms, including ties,
 * overflow and NaN. The Base64 tests use fixed pairs, all byte values, text with line breaks, and
 * damaged text that must give no result.
 */
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "platform/base64.h"
#include "platform/numeric.h"

namespace {

TEST(RoundHalfEven, HalvesGoToTheEvenNeighbour) {
  struct Case {
    double in;
    int32_t want;
  };
  const Case cases[] = {
      {0.5, 0},   {1.5, 2},   {2.5, 2},   {-0.5, 0}, {-1.5, -2}, {-2.5, -2},
      {12.5, 12}, {13.5, 14}, {2.4999, 2}, {2.5001, 3}, {-4.0, -4}, {0.0, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(lx::RoundHalfEven(c.in), c.want) << c.in;
    // The cast picks the float overload; 2.4999 and 2.5001 stay on their own side of the tie in
    // float too.
    EXPECT_EQ(lx::RoundHalfEven(static_cast<float>(c.in)), c.want) << c.in;
    EXPECT_EQ(lx::RoundHalfEven64(c.in), c.want) << c.in;
  }
}

TEST(RoundHalfEven, FloatArgumentIsRoundedInSinglePrecision) {
  // 0.0125f * 1000 is 12.5 exactly in float, but 12.500000186... in double.
  float ms = 0.0125f * 1000.0f;
  EXPECT_EQ(lx::RoundHalfEven(ms), 12);
  EXPECT_EQ(lx::RoundHalfEven(static_cast<double>(0.0125f) * 1000.0), 13);
}

TEST(RoundHalfEven, OutOfRangeSaturatesAndNanIsZero) {
  const float inf = std::numeric_limits<float>::infinity();
  EXPECT_EQ(lx::RoundHalfEven(inf), std::numeric_limits<int32_t>::max());
  EXPECT_EQ(lx::RoundHalfEven(-inf), std::numeric_limits<int32_t>::min());
  EXPECT_EQ(lx::RoundHalfEven(3e9), std::numeric_limits<int32_t>::max());
  EXPECT_EQ(lx::RoundHalfEven(-3e9), std::numeric_limits<int32_t>::min());
  EXPECT_EQ(lx::RoundHalfEven(std::nanf("")), 0);
  EXPECT_EQ(lx::RoundHalfEven64(1e300), std::numeric_limits<int64_t>::max());
  // At this size a double still holds the .5 exactly, so this is a true tie, and it goes up to the
  // even 1700000000124.
  EXPECT_EQ(lx::RoundHalfEven64(1700000000123.5), 1700000000124);
}

TEST(Base64, KnownVectorsRoundTrip) {
  struct Case {
    std::string plain, coded;
  };
  // The last plain text is given its length of 4 because a bare literal would end at the leading
  // zero byte.
  const Case cases[] = {
      {"", ""},           {"f", "Zg=="},         {"fo", "Zm8="},
      {"foo", "Zm9v"},    {"foob", "Zm9vYg=="},  {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
      {std::string("\x00\xff\xfe\x80", 4), "AP/+gA=="},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(lx::Base64Encode(c.plain), c.coded);
    EXPECT_EQ(lx::Base64Decode(c.coded), c.plain) << c.coded;
  }
  std::string all;
  for (int i = 0; i < 256; ++i) all += static_cast<char>(i);
  EXPECT_EQ(lx::Base64Decode(lx::Base64Encode(all)), all);
}

TEST(Base64, DecodeSkipsWhitespaceAndRejectsDamage) {
  EXPECT_EQ(lx::Base64Decode("Zm9v\r\nYmFy\n"), "foobar");
  // In order: a short group, a foreign character, padding inside a group, too much padding,
  // padding first, a group of nothing but padding, data after padding, and a byte above 127, which
  // is negative where char is signed.
  const char* bad[] = {"Zm9", "Zm9v!", "Zm=v", "Z===", "=Zm9", "Zm9v====", "Zg==Zg==", "Zm\x80v"};
  for (const char* b : bad) EXPECT_FALSE(lx::Base64Decode(b)) << b;
}

}  // namespace
