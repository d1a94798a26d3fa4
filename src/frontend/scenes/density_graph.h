#pragma once
// A chart's note density drawn as bars, one column per slice of the chart: taps rise above
// the middle line, long notes (holds, slides, traces) hang below it. It is fed the note
// graph's two rows of digits (0 to 9) as they animate, so the data stays the graph's own.
// Controls laid over it (a practice range, say) find the columns with ColumnAt / ColumnSpan.
#include <string>
#include <string_view>
#include <utility>

#include "frontend/scenes/ui.h"

namespace lx::scenes {

// One row of bars: digit i of the text is column i's height in ninths.
class DensityBars : public Node {
 public:
  explicit DensityBars(std::string name = {}) : Node(std::move(name)) {}
  void SetDigits(std::string_view digits) { digits_ = std::string(digits); }
  const std::string& Digits() const { return digits_; }
  bool hanging = false;       // bars grow down from the top edge instead of up from the bottom
  Color bar = theme::kCyan;   // the bars
  Color track = theme::kViolet.WithAlpha(0.10f);  // the full height of every column, faintly
  int columns = 20;           // the slices shown when the text is empty
  int Columns() const;
  // 0..1 of the row's height; non-digits count as 0.
  float Height(int column) const;
  void Emit(DrawContext& ctx, const glm::mat4& world) override;
  bool Draws() const override { return true; }

 private:
  std::string digits_;
};

class DensityGraph : public Node {
 public:
  // The rows are named after the two graph rows they show ("NoteGraph1", "NoteGraph2").
  DensityGraph(std::string name, glm::vec2 size, std::string upper_name = "NoteGraph1",
               std::string lower_name = "NoteGraph2");
  void SetRows(std::string_view taps, std::string_view longs);
  void SetColor(Color c);  // the taps' colour; the long notes take a lighter tone of it
  DensityBars& upper() { return *upper_; }
  DensityBars& lower() { return *lower_; }
  const DensityBars& upper() const { return *upper_; }
  const DensityBars& lower() const { return *lower_; }
  int Columns() const;
  // The column under a point in this node's own units, or -1 beside the bars.
  int ColumnAt(float local_x) const;
  // Left and right edge of a column in this node's own units.
  std::pair<float, float> ColumnSpan(int column) const;

 private:
  DensityBars* upper_ = nullptr;
  DensityBars* lower_ = nullptr;
  Image* baseline_ = nullptr;
};

}  // namespace lx::scenes
