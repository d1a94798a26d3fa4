/*
 * Checks the rules that turn note values and channels into kinds, lanes, offsets, weights,
 * pictures and colours. The tests call the rules with literal values, so no chart or timeline is
 * built, and they share just one helper that turns two-character note names into numbers. The
 * table tests print the row's input on a failure, so a new row needs no message of its own.
 */
#include "gameplay/note_rules.h"

#include <gtest/gtest.h>

namespace {

using namespace lx;

// Reads two base-36 digits and packs them as 100 times the first plus the second, so A0 is 1000
// and ZY is 3534. The string must hold two characters, digits or capital letters.
int Code(const char* two) {
  auto v = [](char c) { return c <= '9' ? c - '0' : c - 'A' + 10; };
  return 100 * v(two[0]) + v(two[1]);
}

TEST(NoteRules, KindImpactPictureAndSetByValue) {
  struct Row {
    int value;
    int kind;
    bool impact;
    bool picture;
    int set;
  };
  const Row rows[] = {
      {1, kKindSingle, false, true, -1},       {2, kKindSingle, true, true, -1},
      {101, kKindSingle, false, true, 0},      {102, kKindJoint, false, true, 0},
      {103, kKindEnd, false, true, 0},         {213, kKindEnd, false, true, 11},
      {Code("A0"), kKindSingle, false, false, 0}, {Code("A1"), kKindJoint, false, true, 0},
      {Code("L9"), kKindJoint, false, true, 11},  {Code("AZ"), kKindEnd, false, false, 0},
      {Code("BA"), kKindBend, false, false, 1},   {Code("LY"), kKindBend, false, false, 11},
      {Code("M0"), kKindSingle, true, true, 0},   {Code("MA"), kKindJoint, false, true, 0},
      {Code("X0"), kKindSingle, true, true, 11},  {Code("XY"), kKindJoint, false, true, 11},
      {Code("Z1"), kKindTrace, false, true, -1},  {Code("ZY"), kKindTrace, false, true, -1},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(NoteKindOf(r.value), r.kind) << r.value;
    EXPECT_EQ(IsImpactValue(r.value), r.impact) << r.value;
    EXPECT_EQ(HasSkinPicture(r.value, 11), r.picture) << r.value;
    // A set of -1 in the table means the row has no slide set to check. The sets run from 0 to 11,
    // once for A to L and again for M to X, so L9 and X0 both belong to set 11.
    if (r.set >= 0) {
      EXPECT_EQ(SlideSetOf(r.value), r.set) << r.value;
    }
  }
  for (const char* bad : {"M1", "X9", "MZ", "Y0", "YZ", "Z0", "ZZ"})
    EXPECT_EQ(NoteKindOf(Code(bad)), kKindInvalid) << bad;
  EXPECT_FALSE(HasSkinPicture(1, 91));  // hidden notes never show a picture
}

// The units digit less one is the lane; the tens digit gives type and side, an even one being
// gravity. Channel 85 is thus type 3, gravity, lane 4.
TEST(NoteRules, ChannelGivesTypeSideAndLane) {
  struct Row {
    int channel;
    int type;
    bool gravity;
    int lane;
  };
  const Row rows[] = {{11, 0, false, 0}, {25, 0, true, 4}, {33, 1, false, 2}, {44, 1, true, 3},
                      {51, 2, false, 0}, {62, 2, true, 1}, {73, 3, false, 2}, {85, 3, true, 4},
                      {92, 4, false, 1}};
  for (const Row& r : rows) {
    EXPECT_EQ(NoteTypeOf(r.channel), r.type) << r.channel;
    EXPECT_EQ(IsGravityChannel(r.channel), r.gravity) << r.channel;
    EXPECT_EQ(LaneOfChannel(r.channel), r.lane) << r.channel;
  }
}

// Digits are centred on 5 and letters on M, and the ends of both ranges reach half the given
// width: A1 gives (1 - 5) / 8 * 340 = -170. Values without a position, such as 1 and AZ, give 0.
TEST(NoteRules, Offsets) {
  EXPECT_EQ(PositionExpansion(1, 340), 0.0f);
  EXPECT_EQ(PositionExpansion(Code("A5"), 340), 0.0f);
  EXPECT_EQ(PositionExpansion(Code("A1"), 340), -170.0f);
  EXPECT_EQ(PositionExpansion(Code("A9"), 340), 170.0f);
  EXPECT_EQ(PositionExpansion(Code("ZM"), 340), 0.0f);    // 22
  EXPECT_EQ(PositionExpansion(Code("MA"), 240), -120.0f);  // 10: (10 - 22) / 24
  EXPECT_EQ(PositionExpansion(Code("ZY"), 240), 120.0f);   // 34
  EXPECT_EQ(PositionExpansion(Code("AZ"), 340), 0.0f);
}

// Types 1 and 2 weigh nothing whatever their kind, and a bend weighs nothing on a scoring type
// either. A weight of 0 goes with counted being false, so such notes stay out of the note total
// too.
TEST(NoteRules, WeightsAndCounting) {
  struct Row {
    int type, kind;
    bool impact;
    int seg;
    bool counted;
  };
  const Row rows[] = {
      {0, kKindSingle, false, 4, true}, {0, kKindSingle, true, 8, true}, {3, kKindJoint, false, 2, true},
      {4, kKindEnd, false, 2, true},    {0, kKindTrace, false, 3, true}, {0, kKindTick, false, 2, true},
      {0, kKindBend, false, 0, false},  {1, kKindSingle, false, 0, false}, {2, kKindSingle, true, 0, false},
      {2, kKindTick, false, 0, false},
  };
  for (const Row& r : rows) {
    Weight w = ScoreSegmentPoint(r.type, r.kind, r.impact);
    EXPECT_EQ(w.seg_point, r.seg) << r.type << "/" << r.kind;
    EXPECT_EQ(w.counted, r.counted) << r.type << "/" << r.kind;
  }
}

TEST(NoteRules, MultiNoteMarking) {
  // Normal notes on lane 2 of both sides, a slide joint on lane 0 of both sides.
  const BitEntry both[] = {{1, 13}, {1, 23}, {102, 11}, {102, 21}};
  auto overlap = MultiNoteLanes(both, 4, 1);
  EXPECT_TRUE(overlap[2]);
  EXPECT_FALSE(overlap[0]);  // joints do not count
  EXPECT_FALSE(overlap[1]);
  auto split = MultiNoteLanes(both, 4, 2);
  for (bool f : split) EXPECT_TRUE(f);
  // Both notes lie on the plain side, so mode 2, which wants both sides, marks no lane. Mode 3 is
  // content with two notes on one side, but not when the count passed in stops it after the first.
  const BitEntry one_side[] = {{1, 11}, {1, 14}};
  for (bool f : MultiNoteLanes(one_side, 2, 2)) EXPECT_FALSE(f);
  for (bool f : MultiNoteLanes(one_side, 2, 3)) EXPECT_TRUE(f);
  for (bool f : MultiNoteLanes(one_side, 1, 3)) EXPECT_FALSE(f);
  for (bool f : MultiNoteLanes(both, 4, 0)) EXPECT_FALSE(f);
  const BitEntry inverse_and_mine[] = {{1, 73}, {1, 63}};  // inverse counts, mine does not
  EXPECT_FALSE(MultiNoteLanes(inverse_and_mine, 2, 1)[2]);
  // 73 is the plain side of an inverse note and 23 the gravity side of a normal one, so they
  // overlap on lane 2 although their types differ.
  const BitEntry inverse_pair[] = {{1, 73}, {1, 23}};
  EXPECT_TRUE(MultiNoteLanes(inverse_pair, 2, 1)[2]);
}

// Each kind owns three slots in a row, for types 0, 2 and 3: a mine's slide end is 6 + 1 = 7. A
// bend has no picture, hence -1.
TEST(NoteRules, PictureSlots) {
  EXPECT_EQ(PictureSlot(kKindSingle, 0), 0);
  EXPECT_EQ(PictureSlot(kKindSingle, 2), 1);
  EXPECT_EQ(PictureSlot(kKindSingle, 3), 2);
  EXPECT_EQ(PictureSlot(kKindJoint, 0), 3);
  EXPECT_EQ(PictureSlot(kKindEnd, 2), 7);
  EXPECT_EQ(PictureSlot(kKindTrace, 3), 11);
  EXPECT_EQ(PictureSlot(kKindBend, 0), -1);
  // A marked lane swaps the slot for 12, or for 13 on an inverse note, but just for single notes:
  // the joint below keeps slot 3.
  EXPECT_EQ(FinalPictureSlot(0, kKindSingle, 0, 13, true), 12);
  EXPECT_EQ(FinalPictureSlot(2, kKindSingle, 3, 73, true), 13);
  EXPECT_EQ(FinalPictureSlot(0, kKindSingle, 0, 13, false), 0);
  // A mine on a marked lane keeps its mine picture.
  EXPECT_EQ(FinalPictureSlot(1, kKindSingle, 2, 53, true), 1);
  EXPECT_EQ(FinalPictureSlot(3, kKindJoint, 0, 13, true), 3);
}

TEST(NoteRules, SlideColours) {
  auto def = SlideColors("#4CA2CC,#FF73EF,#55AA55");
  EXPECT_FLOAT_EQ(def[0].r, 0x4C / 255.0f);
  EXPECT_FLOAT_EQ(def[1].g, 0x73 / 255.0f);
  EXPECT_FLOAT_EQ(def[2].b, 0x55 / 255.0f);
  EXPECT_EQ(def[3], glm::vec4(0.0f));
  auto red = SlideColors("#FF0000");
  EXPECT_EQ(red[0], glm::vec4(1, 0, 0, 1));
  EXPECT_EQ(red[1], glm::vec4(0.0f));  // not given: stays transparent
  EXPECT_EQ(red[2], glm::vec4(0.0f));
  // A colour that does not parse turns into opaque grey, unlike one that is left out, which stays
  // transparent.
  auto bad = SlideColors("#GG0000,blue");
  glm::vec4 grey(128 / 255.0f, 128 / 255.0f, 128 / 255.0f, 1);
  EXPECT_EQ(bad[0], grey);
  EXPECT_EQ(bad[1], grey);
  auto four = SlideColors("#111,#222,#333,#444,#555");
  EXPECT_EQ(four[3], glm::vec4(0.0f));  // hidden slides are always transparent
  EXPECT_EQ(SlideRowColor(def, 0, false), def[0]);
  EXPECT_EQ(SlideRowColor(def, 1, true), def[1]);
  // An inverse slide takes the colour of the opposite side: gravity uses the first entry and plain
  // the second.
  EXPECT_EQ(SlideRowColor(def, 3, true), def[0]);
  EXPECT_EQ(SlideRowColor(def, 3, false), def[1]);
  EXPECT_EQ(SlideRowColor(def, 2, false), def[2]);
  EXPECT_EQ(SlideRowColor(def, 4, false), def[3]);
  EXPECT_EQ(ParseHtmlColor("#80FF0040"), glm::vec4(128 / 255.0f, 1, 0, 64 / 255.0f));
}

}  // namespace
