/*
 * Shows a window for choosing a range of bars and a speed to practise, with a note-density graph
 * and three sliders. choice_ holds the selection: a tap or a slider changes it, and Sync then
 * redraws the bars, sliders and texts from it. Show loads a chart's bar counts and opens the
 * window; Start hides it and hands the chosen range to the callback given at construction.
 */
#include "frontend/scenes/practice_panel.h"

#include <algorithm>

#include "catalogue/text_table.h"

namespace lx::scenes {
namespace {
constexpr float kBoxW = 1440, kBoxH = 860;
constexpr float kGraphW = 1240, kGraphH = 230;
}  // namespace

// The graph takes the taps: the bar under the pointer.
class PracticePanel::Graph : public Control {
 public:
  // Fully transparent: the control is there to catch taps, and the visible bars are its children.
  explicit Graph(PracticePanel& p) : Control("DensityGraph"), p_(p) { color = Color(0, 0, 0, 0); }
  void OnClick(const PointerEvent& e) override {
    const int n = p_.choice_.bars();
    if (n == 0 || size.x <= 0) return;
    // Stopping short of 1 keeps a tap on the right edge inside the last bar: with 40 bars, 0.9999
    // gives 39. A tap a quarter of the way along gives bar 10, counted from 0.
    const float t = std::clamp((e.local.x - RectMin().x) / size.x, 0.0f, 0.9999f);
    p_.choice_.TapBar(static_cast<int>(t * float(n)));
    p_.Sync();
  }

 private:
  PracticePanel& p_;
};

PracticePanel::PracticePanel(Node& parent, std::function<void(const PracticeRange&)> start) : start_(std::move(start)) {
  const MenuWindow win = AddMenuWindow(parent, "PracticeWindow", {kBoxW, kBoxH}, theme::kGreen);
  root_ = win.root;
  box_ = win.box;
  auto& box = *win.box;
  AddLabel(box, "Heading", Tr("practice_heading"), 44, theme::kGreen, {-300, 370}, {760, 60}, HAlign::Left, true);
  title_ = &AddLabel(box, "Level", "", 28, theme::kTextDim, {330, 370}, {660, 44}, HAlign::Right);
  title_->SetPlain(true);
  title_->SetFitToWidth(0.6f);
  hint_ = &AddLabel(box, "Hint", "", 24, theme::kTextFaint, {0, 314}, {1300, 34});
  AddPanel(box, "GraphFrame", {0, 160}, {kGraphW + 40, kGraphH + 28}, theme::kPanelDeep, theme::kViolet.WithAlpha(0.4f), 16);
  graph_ = &box.Add<Graph>(*this);
  graph_->position = {0, 160, 0};
  graph_->size = {kGraphW, kGraphH};
  summary_ = &AddLabel(box, "Summary", "", 28, theme::kText, {0, 10}, {1300, 40}, HAlign::Center, true);

  // The callback outlives this constructor, so set is captured by value. It also holds this, so
  // the panel must stay at its address while the sliders can call it.
  auto row = [&](const char* name, const char* key, float y, float lo, float hi, float step, auto set) {
    SliderRow r = AddSliderRow(box, name, {0, y}, 1300, lo, hi, step, [this, set](float v, bool) {
      set(v);
      Sync();
    });
    r.caption->SetText(Tr(key));
    return r;
  };
  // Sliders count bars from 1 and choice_ from 0. The limits 1 and 2 are only placeholders until
  // Show sets the real ones.
  first_ = row("FirstBar", "practice_first_bar", -80, 1, 2, 1, [this](float v) { choice_.SetFirst(int(v) - 1); });
  last_ = row("LastBar", "practice_last_bar", -170, 1, 2, 1, [this](float v) { choice_.SetLast(int(v) - 1); });
  speed_ = row("Speed", "practice_speed", -260, PracticeRange::kMinSpeed * 100, PracticeRange::kMaxSpeed * 100,
               frontend::PracticeChoice::kSpeedStep, [this](float v) { choice_.SetSpeedPercent(v); });
  AddButton(box, "PracticeStart", Tr("practice_start"), {-230, -370}, {420, 88}, [this] { Start(); },
            ButtonStyle::Accent, theme::kGreen, 32);
  AddButton(box, "PracticeClose", Tr("btntext_cancel"), {230, -370}, {420, 88}, [this] { Hide(); },
            ButtonStyle::Secondary, theme::kViolet, 30);
  root_->SetActive(false);
}

void PracticePanel::Show(std::vector<int32_t> notes_per_bar, const std::string& title) {
  // Comes first, because the graph, the slider limits and Sync all read choice_.
  choice_.Reset(std::move(notes_per_bar));
  title_->SetText(title);
  BuildGraph();
  const float bars = float(std::max(1, choice_.bars()));
  for (SliderRow* r : {&first_, &last_}) {
    r->slider->min_value = 1;
    // At least 2, so a chart with a single bar does not give a slider whose ends coincide.
    r->slider->max_value = std::max(2.0f, bars);
  }
  root_->SetActive(true);
  box_->Restart();
  Sync();
}

void PracticePanel::Hide() { root_->SetActive(false); }
bool PracticePanel::Visible() const { return root_->Active(); }

void PracticePanel::Start() {
  // A selection without notes is not started, and the window stays open.
  if (choice_.bars() == 0 || choice_.notes() == 0) return;
  Hide();
  if (start_) start_(choice_.range());
}

void PracticePanel::BuildGraph() {
  for (Image* b : bars_) b->Destroy();
  // The pointers must go along with the destroyed bars, since Sync writes through every entry.
  bars_.clear();
  const int n = choice_.bars();
  if (n == 0) return;
  const float w = kGraphW / float(n), peak = float(choice_.peak());
  for (int i = 0; i < n; ++i) {
    // Heights are relative to the busiest bar: with a peak of 20, 10 notes give 115 of the 230
    // units. The minimum of 4 keeps empty bars visible.
    const float h = std::max(4.0f, kGraphH * float(choice_.notes_per_bar()[size_t(i)]) / peak);
    // Positions are centres measured from the graph's middle, so half of h is added to stand every
    // bar on the bottom edge. With 40 bars w is 31, the first centre is at -604.5 and the width is
    // 27, leaving a gap of 4; narrow bars give up a quarter of w instead.
    Image& b = AddImage(*graph_, "Bar", nullptr, {-kGraphW / 2 + w * (float(i) + 0.5f), -kGraphH / 2 + h / 2},
                        {std::max(1.0f, w - std::min(4.0f, w * 0.25f)), h});
    // Lets taps reach the graph behind the bar, which works out the bar from the pointer's x.
    b.blocks_input = false;
    bars_.push_back(&b);
  }
}

void PracticePanel::Sync() {
  const PracticeRange r = choice_.range();
  for (size_t i = 0; i < bars_.size(); ++i) {
    // Both ends of the range are included.
    const bool in = int(i) >= r.first_bar && int(i) <= r.last_bar;
    bars_[i]->color = in ? theme::kGreen : theme::kTextFaint.WithAlpha(0.5f);
  }
  // The sliders take their values back from choice_, so they show the selection as it was
  // accepted, also after a tap on the graph.
  first_.slider->SetValue(float(r.first_bar + 1), false);
  last_.slider->SetValue(float(r.last_bar + 1), false);
  speed_.slider->SetValue(float(choice_.speed_percent()), false);
  first_.value->SetText(std::to_string(r.first_bar + 1));
  last_.value->SetText(std::to_string(r.last_bar + 1));
  speed_.value->SetText(std::to_string(choice_.speed_percent()));
  summary_->SetText(FillPlaceholders(Tr("practice_summary"), {{"{from}", std::to_string(r.first_bar + 1)},
                                                               {"{to}", std::to_string(r.last_bar + 1)},
                                                               {"{notes}", std::to_string(choice_.notes())},
                                                               {"{speed}", std::to_string(choice_.speed_percent())}}));
  hint_->SetText(Tr(choice_.next_tap_is_end() ? "practice_hint_end" : "practice_hint_start"));
}

}  // namespace lx::scenes
