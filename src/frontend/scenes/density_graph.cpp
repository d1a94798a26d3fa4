/*
 * Draws rows of digits as bars and translates between horizontal positions and columns.
 * DensityGraph stacks two DensityBars with a thin line between them, and SetRows passes each its
 * digits. When drawn, a row lays a faint full-height track per column and puts a bar scaled by
 * Height over it. ColumnAt and ColumnSpan divide the width evenly as Emit does, so they match the
 * drawn bars when both rows have the same number of columns.
 */
#include "frontend/scenes/density_graph.h"

#include <algorithm>

namespace lx::scenes {

int DensityBars::Columns() const { return digits_.empty() ? columns : static_cast<int>(digits_.size()); }

float DensityBars::Height(int column) const {
  if (column < 0 || column >= static_cast<int>(digits_.size())) return 0;
  const char c = digits_[static_cast<size_t>(column)];
  return c >= '0' && c <= '9' ? static_cast<float>(c - '0') / 9.0f : 0.0f;
}

void DensityBars::Emit(DrawContext& ctx, const glm::mat4& world) {
  const int n = Columns();
  if (n <= 0 || size.x <= 0 || size.y <= 0) return;
  const auto& s = UiSprites::Get();
  const glm::vec2 a = RectMin(), b = RectMax();
  const float step = (b.x - a.x) / static_cast<float>(n);
  // Half the gap goes on each side of a bar. At 1000 units and 20 columns the step is 50, the gap
  // is capped at 6 and a bar is 44 wide.
  const float gap = std::min(step * 0.22f, 6.0f);
  // Kept to half the bar's width so that the corners of narrow bars do not overlap.
  const float corner = std::min(4.0f, (step - gap) / 2);
  for (int i = 0; i < n; ++i) {
    const float x0 = a.x + step * static_cast<float>(i) + gap / 2, x1 = x0 + step - gap;
    EmitSliced(ctx, world, s.rounded, {x0, a.y}, {x1, b.y}, corner, track * color);
    const float h = Height(i) * (b.y - a.y);
    if (h <= 0) continue;
    const glm::vec2 lo = hanging ? glm::vec2(x0, b.y - h) : glm::vec2(x0, a.y);
    const glm::vec2 hi = hanging ? glm::vec2(x1, b.y) : glm::vec2(x1, a.y + h);
    EmitSliced(ctx, world, s.rounded, lo, hi, corner, bar * color);
  }
}

DensityGraph::DensityGraph(std::string name, glm::vec2 sz, std::string upper_name, std::string lower_name)
    : Node(std::move(name)) {
  size = sz;
  // Taps matter most: they get the larger part of the height.
  const float gap = 4, up = (sz.y - gap) * 0.6f, down = sz.y - gap - up;
  upper_ = &Add<DensityBars>(std::move(upper_name));
  upper_->size = {sz.x, up};
  upper_->position = {0, sz.y / 2 - up / 2, 0};
  lower_ = &Add<DensityBars>(std::move(lower_name));
  lower_->size = {sz.x, down};
  lower_->position = {0, -sz.y / 2 + down / 2, 0};
  lower_->hanging = true;
  baseline_ = &Add<Image>("Baseline");
  baseline_->size = {sz.x, 2};
  baseline_->position = {0, sz.y / 2 - up - gap / 2, 0};
  baseline_->color = theme::kTextFaint.WithAlpha(0.6f);
  SetColor(theme::kCyan);
}

void DensityGraph::SetRows(std::string_view taps, std::string_view longs) {
  upper_->SetDigits(taps);
  lower_->SetDigits(longs);
}

void DensityGraph::SetColor(Color c) {
  upper_->bar = c;
  lower_->bar = theme::Mix(c, Color::White(), 0.45f).WithAlpha(0.75f);
}

int DensityGraph::Columns() const { return std::max(upper_->Columns(), lower_->Columns()); }

int DensityGraph::ColumnAt(float local_x) const {
  const int n = Columns();
  const float left = RectMin().x, w = size.x;
  if (n <= 0 || w <= 0 || local_x < left || local_x >= left + w) return -1;
  // A point 520 units from the left of a 1000 wide graph with 20 columns gives 10.4, so column 10.
  // The clamp catches rounding at the right edge.
  return std::clamp(static_cast<int>((local_x - left) / w * static_cast<float>(n)), 0, n - 1);
}

std::pair<float, float> DensityGraph::ColumnSpan(int column) const {
  // At least one column, so the division below holds. The column itself is not limited to the
  // graph.
  const int n = std::max(1, Columns());
  const float left = RectMin().x, step = size.x / static_cast<float>(n);
  return {left + step * static_cast<float>(column), left + step * static_cast<float>(column + 1)};
}

}  // namespace lx::scenes
