/*
 * Checks clip playback on nodes: a clip's keyed tracks are given to a node's animator, and Update
 * moves time by hand so the values can be worked out. A track's path picks its target, an empty
 * one meaning the node itself. The last test drives animators through an app's frames instead.
 */
#include <gtest/gtest.h>

#include "fixture.h"
#include "platform/eng/animation.h"

namespace lx {
namespace {

TEST(Animation, PlaysFromTheStartAndFinishes) {
  Node n;
  auto& child = n.Add<Node>("Glow");
  AnimationClip c("pop", 1.0f);
  c.Track("", AnimProperty::Scale).Key(0, glm::vec3(0)).Key(1, glm::vec3(2));
  c.Track("Glow", AnimProperty::Alpha).Key(0, 1.f).Key(0.5f, 0.f);
  c.Track("Glow", AnimProperty::Active).Key(0, 1.f).Key(0.75f, 0.f);
  n.Anim().Add(c);
  ASSERT_TRUE(n.Anim().Play("pop"));
  EXPECT_TRUE(n.Anim().IsPlaying());
  EXPECT_EQ(n.scale, glm::vec3(0));
  // A quarter of the way, scale is 2 * 0.25 = 0.5; alpha's keys end at 0.5 s, so it is already
  // halfway from 1 to 0.
  n.Anim().Update(0.25);
  EXPECT_NEAR(n.scale.x, 0.5f, 1e-6);
  EXPECT_NEAR(child.alpha, 0.5f, 1e-6);
  EXPECT_TRUE(child.Active());
  n.Anim().Update(0.5);
  EXPECT_FALSE(child.Active());  // steps, never blends
  n.Anim().Update(1.0);
  EXPECT_FALSE(n.Anim().IsPlaying());
  EXPECT_TRUE(n.Anim().Finished());
  EXPECT_EQ(n.scale, glm::vec3(2));
  EXPECT_FALSE(n.Anim().Play("missing"));
}

TEST(Animation, JumpingToTheEndAppliesTheLastValues) {
  Node n;
  AnimationClip c("fade", 2.0f);
  c.Track("", AnimProperty::Color).Key(0, glm::vec4(1, 1, 1, 1)).Key(2, glm::vec4(1, 0, 0, 0));
  n.Anim().Add(c);
  n.Anim().PlayAtEnd("fade");
  EXPECT_FALSE(n.Anim().IsPlaying());
  EXPECT_TRUE(n.Anim().Finished());
  EXPECT_EQ(n.color, Color(1, 0, 0, 0));
  EXPECT_FLOAT_EQ(n.Anim().NormalizedTime(), 1.f);
}

TEST(Animation, LoopsWrapAround) {
  Node n;
  AnimationClip c("spin", 1.0f, true);
  c.Track("", AnimProperty::Position).Key(0, glm::vec3(0)).Key(1, glm::vec3(10, 0, 0));
  n.Anim().Add(c);
  n.Anim().Play("spin");
  // In a looping clip of 1 s, 1.25 s wraps to 0.25 s, so x is 10 * 0.25 = 2.5.
  n.Anim().Update(1.25);
  EXPECT_TRUE(n.Anim().IsPlaying());
  EXPECT_NEAR(n.position.x, 2.5f, 1e-5);
}

TEST(Animation, ReadFromJson) {
  const auto j = nlohmann::json::parse(R"({"name": "shutter_close", "tracks": [
      {"path": "", "property": "position", "keys": [[0, 0, 1080], [1.2, 0, 0]]},
      {"path": "", "property": "active", "keys": [[0, 1]]}]})");
  auto c = AnimationClip::FromJson(j);
  ASSERT_TRUE(c);
  EXPECT_EQ(c->name, "shutter_close");
  // The JSON gives no length, so it comes from the last key, 1.2 s; at 0.6 s y is then half of
  // 1080.
  EXPECT_FLOAT_EQ(c->length, 1.2f);
  Node n;
  n.Anim().Add(*c);
  n.Anim().Play("shutter_close");
  n.Anim().Update(0.6);
  EXPECT_NEAR(n.position.y, 540.f, 1e-3);
  // Wrong types are read as absent, never thrown at the caller.
  auto odd = AnimationClip::FromJson(nlohmann::json::parse(
      R"({"name": "x", "length": "long", "loop": 1, "tracks": [{"path": 5, "property": "alpha", "keys": [[0.5, 1]]}]})"));
  ASSERT_TRUE(odd);
  // The number 1 is not a boolean, so loop stays false; the text length gives way to the last
  // key's time, 0.5.
  EXPECT_FALSE(odd->loop);
  EXPECT_FLOAT_EQ(odd->length, 0.5f);
  EXPECT_EQ(odd->tracks[0].path, "");
  // In order: a missing name, an unknown property, a key whose time is not a number, and a top
  // level that is an array.
  for (const char* bad : {R"({"tracks": []})", R"({"name": "x", "tracks": [{"property": "wobble"}]})",
                          R"({"name": "x", "tracks": [{"property": "alpha", "keys": [["a"]]}]})", "[]"})
    EXPECT_FALSE(AnimationClip::FromJson(nlohmann::json::parse(bad))) << bad;
}

TEST(Animation, UnscaledAnimatorsRunWhileTheGameIsFrozen) {
  HeadlessBackend host;
  App app(host);
  app.scenes().Register("A", [] { return std::make_unique<Scene>(); });
  app.scenes().Load("A");
  host.Step(app);
  Scene& s = *app.scenes().Active();
  auto& a = s.Ui().Add<Node>("a");
  auto& b = s.Ui().Add<Node>("b");
  AnimationClip c("move", 1.0f);
  c.Track("", AnimProperty::Position).Key(0, glm::vec3(0)).Key(1, glm::vec3(100, 0, 0));
  a.Anim().Add(c);
  b.Anim().Add(c);
  b.Anim().unscaled_time = true;
  a.Anim().Play("move");
  b.Anim().Play("move");
  app.time().SetTimeScale(0);
  // Thirty frames carry b through about half of the one-second clip, so x ends near 50 while a
  // stays at its first key.
  host.RunFrames(app, 30);
  EXPECT_EQ(a.position.x, 0.f);
  EXPECT_NEAR(b.position.x, 50.f, 2.f);
}

}  // namespace
}  // namespace lx
