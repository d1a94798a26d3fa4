#include <gtest/gtest.h>

#include <optional>

#include "fixture.h"
#include "platform/eng/drawables.h"
#include "platform/eng/text_atlas.h"

namespace lx {
namespace {

class AtlasTest : public test::HeadlessTest {};

TEST_F(AtlasTest, LabelsShareOnePageAndOneDrawCall) {
  auto& s = Open("A");
  for (int i = 0; i < 50; ++i) {
    auto& l = s.Ui().Add<Label>("L", "label " + std::to_string(i));
    l.position = {0, -500.f + i * 20, 0};
  }
  host.Step(app);
  ASSERT_NE(app.Atlas(), nullptr);
  EXPECT_EQ(app.Atlas()->PageCount(), 1);
  EXPECT_EQ(app.LastDrawList().Batches().size(), 1u);
}

Bitmap Filled(int w, int h, uint8_t v) {
  Bitmap b;
  b.width = w;
  b.height = h;
  b.rgba.assign(size_t(w) * h * 4, v);
  return b;
}

TEST_F(AtlasTest, PackingFreeingAndGivingUpAPage) {
  TextAtlas atlas(*app.GetRenderer());
  auto a = atlas.Insert(Filled(100, 40, 255));
  auto b = atlas.Insert(Filled(100, 40, 255));
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->page, b->page);
  EXPECT_EQ(a->y, b->y);  // same shelf
  EXPECT_GE(b->x, a->x + a->w + 1);  // with a border between them
  EXPECT_FALSE(atlas.Insert(Filled(TextAtlas::kMaxSlot + 1, 10, 255)));  // too big: own texture
  // Fill every page with tall pictures; the next one evicts the emptiest page.
  std::vector<TextAtlas::Slot> slots;
  for (int i = 0; i < TextAtlas::kMaxPages * 4 + 1; ++i) {  // four fit on a page
    auto s = atlas.Insert(Filled(1000, 1000, 255));
    ASSERT_TRUE(s);
    slots.push_back(*s);
  }
  EXPECT_EQ(atlas.PageCount(), TextAtlas::kMaxPages);
  int stale = 0;
  for (auto& s : slots) stale += !atlas.Valid(s);
  stale += !atlas.Valid(*a) + !atlas.Valid(*b);
  EXPECT_GT(stale, 0);
  // Freeing a stale slot does no harm; freeing the last live slot of a page resets it.
  for (auto& s : slots) atlas.Free(s);
  atlas.Free(*a);
  atlas.Free(*b);
  auto again = atlas.Insert(Filled(10, 10, 255));
  ASSERT_TRUE(again);
  EXPECT_EQ(again->x, 1);
  EXPECT_EQ(again->y, 1);
}

// A text redrawn every frame (a score, a timer) takes a new slot each time and frees the old
// one; the holes are never packed again, so the page fills with nothing in use. It must be
// started over rather than a new page taken each time one fills.
TEST_F(AtlasTest, TextsThatChangeEveryFrameKeepToOnePage) {
  TextAtlas atlas(*app.GetRenderer());
  const auto kept = atlas.Insert(Filled(300, 40, 255));  // a label that stays
  ASSERT_TRUE(kept);
  std::optional<TextAtlas::Slot> last;
  int kept_lost_at = -1;
  for (int frame = 0; frame < 3000; ++frame) {  // several pages' worth of 200x60 pictures
    auto next = atlas.Insert(Filled(200, 60, 255));
    ASSERT_TRUE(next) << frame;
    if (last) atlas.Free(*last);
    last = next;
    if (kept_lost_at < 0 && !atlas.Valid(*kept)) kept_lost_at = frame;
  }
  EXPECT_EQ(atlas.PageCount(), 1);
  EXPECT_TRUE(atlas.Valid(*last));
  EXPECT_GE(kept_lost_at, 0) << "the page was started over, so the kept label is made again";
}

TEST_F(AtlasTest, ALabelWhosePageWasGivenUpIsMadeAgain) {
  auto& s = Open("A");
  auto& l = s.Ui().Add<Label>("L", "kept");
  host.Step(app);
  EXPECT_EQ(l.RenderCount(), 1);
  // Fill every page, then empty the label's page but for the label: it is now the page with
  // the least in use, so the next big picture takes it.
  std::vector<TextAtlas::Slot> crowd;
  for (int i = 0; i < TextAtlas::kMaxPages * 4; ++i)
    if (auto sl = app.Atlas()->Insert(Filled(1000, 1000, 0))) crowd.push_back(*sl);
  ASSERT_EQ(app.Atlas()->PageCount(), TextAtlas::kMaxPages);
  for (auto& sl : crowd)
    if (sl.page == 0) app.Atlas()->Free(sl);
  ASSERT_TRUE(app.Atlas()->Insert(Filled(1000, 1000, 0)));
  host.Step(app);
  EXPECT_EQ(l.RenderCount(), 2);
  host.Step(app);
  EXPECT_EQ(l.RenderCount(), 2);
}

}  // namespace
}  // namespace lx
