#include "frontend/scenes/play/play_input.h"

#include <gtest/gtest.h>

namespace lx {
namespace {

// Lane keys become fingers at the lane centres; bound by position they follow the key's place
// on the keyboard, not the letter the layout prints on it.
TEST(PlayInputKeys, BoundByPositionOnAnyLayout) {
  const std::array<float, 6> edges = {0, 100, 200, 300, 400, 500};
  const ScreenSize screen{500, 400};
  std::vector<TouchPoint> out;
  PlayInput by_key;
  Input in;
  in.KeyDown(KeyChar('d'));  // a US keyboard: letter d at place 7
  in.BeginFrame();
  by_key.Collect(in, {500, 400}, screen, edges, out);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].x, 50.0f);
  EXPECT_EQ(out[0].phase, TouchPhase::Began);

  // Lane 0 bound to place 20 (Q on a US keyboard, A on a French one).
  PlayInput by_place;
  by_place.SetLaneScancodes({20, 9, 44, 13, 14});
  Input fr;
  fr.KeyDown(KeyChar('a'), 20);
  fr.BeginFrame();
  by_place.Collect(fr, {500, 400}, screen, edges, out);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].x, 50.0f);
  fr.KeyUp(KeyChar('a'), 20);
  fr.KeyDown(KeyChar('q'), 4);  // the letter a US lane 0 would use: no lane of this player
  fr.BeginFrame();
  by_place.Collect(fr, {500, 400}, screen, edges, out);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].phase, TouchPhase::Ended);
}

}  // namespace
}  // namespace lx
