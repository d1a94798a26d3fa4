/*
 * Walks LaneKeyBinder through rebinding on a default record: Begin sets the waiting lane, Press
 * answers with a Result and stores the key on Bound, and the waiting lane and message follow each
 * step.
 */
#include "options/key_bindings.h"

#include <gtest/gtest.h>

namespace {

using lx::GamePlayOptions;
using lx::LaneKeyBinder;
using R = LaneKeyBinder::Result;

TEST(LaneKeys, RebindRefusesKeysOfOtherLanesAndEscape) {
  GamePlayOptions g;
  LaneKeyBinder b(g);
  EXPECT_EQ(b.Press(20), R::Ignored) << "no lane is waiting";
  b.Begin(0);
  EXPECT_EQ(b.message_key(), "keybind_press_key");
  EXPECT_EQ(b.Press(9), R::AlreadyBound);  // F plays lane 1
  EXPECT_EQ(b.conflict_lane(), 1);
  EXPECT_EQ(b.message_key(), "keybind_already_bound");
  EXPECT_EQ(g.lane_keys, GamePlayOptions::DefaultLaneKeys()) << "nothing changes";
  EXPECT_EQ(b.waiting(), 0) << "still waiting for another key";
  EXPECT_EQ(b.Press(7), R::Bound) << "its own key again is fine";
  // Bound ended the wait, so the lane must be started again before another key is taken.
  b.Begin(0);
  EXPECT_EQ(b.Press(20), R::Bound);
  EXPECT_EQ(g.lane_keys, (std::vector<int32_t>{20, 9, 44, 13, 14}));
  EXPECT_EQ(b.waiting(), -1);
  EXPECT_EQ(b.message_key(), "keybind_bound");
  EXPECT_EQ(b.message_lane(), 0);
  b.Begin(4);
  // Escape keeps the lane's old key and clears the message.
  EXPECT_EQ(b.Press(LaneKeyBinder::kEscape), R::Cancelled);
  EXPECT_EQ(g.lane_keys[4], 14);
  EXPECT_TRUE(b.message_key().empty());
  EXPECT_TRUE(GamePlayOptions::ValidLaneKeys(g.lane_keys));
  b.ResetDefaults();
  EXPECT_EQ(g.lane_keys, GamePlayOptions::DefaultLaneKeys());
}

}  // namespace
