// A settings row's slider: at either end of its range the handle lies on its track, clear of
// the [-] and [+] buttons beside it, whatever the row's width.
#include <gtest/gtest.h>

#include "frontend/scenes/settings_ui.h"
#include "platform/eng/app.h"
#include "platform/headless/headless.h"

namespace lx::scenes {
namespace {

struct Span {
  float lo, hi;
};
Span Across(const Node& n, float offset = 0) {
  const float x = n.position.x + offset;
  return {x - n.size.x * 0.5f, x + n.size.x * 0.5f};
}

TEST(SliderRow, TheHandleAtEitherEndLiesOnItsTrackClearOfTheButtons) {
  HeadlessBackend host({.width = 640, .height = 360});
  ASSERT_TRUE(host.Ok());
  App app(host);
  Node parent("Rows");
  // The widths the settings, the practice panel and the song offset use.
  for (const float width : {780.f, 1100.f, 1200.f, 1300.f}) {
    SCOPED_TRACE(width);
    SliderRow r = AddSliderRow(parent, "Row", {0, 0}, width, 0, 100, 5, [](float, bool) {});
    HoldSlider& s = *r.slider;
    const Span minus = Across(*r.minus), plus = Across(*r.plus);
    const Span track{s.position.x - s.size.x * 0.5f - s.track_overhang, s.position.x + s.size.x * 0.5f + s.track_overhang};
    EXPECT_LE(minus.hi, track.lo);
    EXPECT_LE(track.hi, plus.lo);
    for (const float v : {0.f, 100.f}) {
      s.SetValue(v);
      s.OnUpdate(app);
      const Span handle = Across(*s.handle, s.position.x);
      EXPECT_GE(handle.lo, track.lo) << v;
      EXPECT_LE(handle.hi, track.hi) << v;
      EXPECT_GE(handle.lo, minus.hi) << v;
      EXPECT_LE(handle.hi, plus.lo) << v;
    }
    r.root->Destroy();
  }
}

}  // namespace
}  // namespace lx::scenes
