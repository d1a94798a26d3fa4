/*
 * Fills a fixed set of row buttons with the kept plays of one level and hands the chosen recording
 * to a callback. The constructor builds the window once and leaves it hidden; each Show reads the
 * replay files afresh, sorts them by time and rewrites the rows. Rows, best marks and recordings
 * share one index: recordings_ has an entry for each row in use, null where the file could not be
 * read. Clicks, WatchFirst and WatchableRows all go by that list, so they find nothing before the
 * first Show.
 */
#include "frontend/scenes/replays_panel.h"

#include <algorithm>
#include <cmath>
#include <ctime>

#include "catalogue/text_table.h"
#include "frontend/number_format.h"
#include "gameplay/replay_file.h"
#include "platform/fs.h"
#include "platform/log.h"

namespace lx::scenes {
namespace {
constexpr float kReplaysW = 1240, kReplaysH = 900, kReplayRowH = 84;

// The player's own clock: "2026-12-26 01:41".
std::string LocalTime(int64_t ms) {
  const std::time_t t = static_cast<std::time_t>(ms / 1000);
  std::tm tm{};
  localtime_r(&t, &tm);
  // The format gives 16 characters for a four-digit year, well within the buffer with its end
  // mark.
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M", &tm);
  return buf;
}
}  // namespace

ReplaysPanel::ReplaysPanel(Node& parent, Watch watch) : watch_(std::move(watch)) {
  const MenuWindow win = AddMenuWindow(parent, "ReplaysWindow", {kReplaysW, kReplaysH}, theme::kCyan);
  root_ = win.root;
  box_ = win.box;
  auto& box = *win.box;
  AddLabel(box, "Heading", Tr("replays_heading"), 44, theme::kCyan, {-280, 390}, {600, 60}, HAlign::Left, true);
  title_ = &AddLabel(box, "Level", "", 28, theme::kTextDim, {300, 390}, {560, 44}, HAlign::Right);
  title_->SetPlain(true);
  title_->SetFitToWidth(0.6f);
  auto& hint = AddLabel(box, "Hint", Tr("replays_hint"), 22, theme::kTextFaint, {0, 335}, {1140, 32});
  hint.SetFitToWidth(0.6f);
  empty_ = &AddLabel(box, "NoReplays", Tr("replays_none"), 28, theme::kTextDim, {0, 100}, {1100, 44});
  empty_->SetFitToWidth(0.6f);
  for (size_t i = 0; i < kRows; ++i) {
    // Rows step down by 94. The seventh is centred at 260 - 6 * 94 = -304 and ends at -346, just
    // above the close button, whose top edge is at -355. More or taller rows would run into it.
    const float y = 260 - float(i) * (kReplayRowH + 10);
    auto& row = AddButton(box, "ReplayRow" + std::to_string(i), "", {0, y}, {1120, kReplayRowH},
                          [this, i] {
                            // recordings_ can be shorter than the row list, so the index is tested
                            // before the entry.
                            if (i >= recordings_.size() || !recordings_[i]) return;
                            // Holds its own share of the recording, so the callback may open the
                            // panel again, which clears the list, without losing it.
                            auto rec = recordings_[i];
                            Hide();
                            if (watch_) watch_(std::move(rec));
                          },
                          ButtonStyle::Secondary, theme::kCyan, 30);
    row.caption->SetAlign(HAlign::Left, VAlign::Middle);
    row.caption->layout = RectLayout::Stretch(28);  // clear of the rounded ends
    row.caption->SetFitToWidth(0.6f);
    bests_.push_back(&AddLabel(row, "Best", Tr("replays_best"), 24, theme::kGold, {400, 0}, {280, 40}, HAlign::Right, true));
    rows_.push_back(&row);
  }
  rows_.front()->default_focus = true;
  AddButton(box, "ReplaysClose", Tr("btntext_close"), {0, -395}, {420, 80}, [this] { Hide(); }, ButtonStyle::Secondary,
            theme::kViolet, 30);
  root_->SetActive(false);
}

void ReplaysPanel::Show(const std::filesystem::path& shelf_dir, const std::string& chart_path, const std::string& title) {
  title_->SetText(title);
  recordings_.clear();
  // Named by the chart's folder and file; plays kept before that by the file alone, which
  // player songs share, are told apart by the chart they name.
  const ReplayShelf shelf{shelf_dir};
  std::vector<ReplayShelf::Kept> kept = shelf.OfLevel(ReplayLevelKey(chart_path));
  for (auto& k : shelf.OfLevel(std::filesystem::path(chart_path).filename().string())) kept.push_back(std::move(k));
  // Merges the two name styles into one order. Plays with equal times keep the order they were
  // added in.
  std::stable_sort(kept.begin(), kept.end(), [](const auto& a, const auto& b) { return a.ms > b.ms; });
  std::vector<ReplayShelf::Kept> shown;
  for (const auto& k : kept) {
    // Counts rows filled, not files looked at, so plays of other levels use up no row, and files
    // after the last row are not read.
    if (shown.size() == kRows) break;
    std::shared_ptr<const PlayRecording> rec;
    std::string why;
    if (auto text = fs::ReadText(k.file)) {
      Result<PlayRecording> r = ReadReplay(*text);
      if (!r.ok()) why = r.message();
      else if (r.value().chart != chart_path) continue;  // another level's
      else rec = std::make_shared<const PlayRecording>(r.take());
    } else {
      why = "it cannot be read";
    }
    if (!rec) LogFailed("Replays", "Read " + k.file.string(), why);
    // A replay that cannot be watched still shows, with its reason.
    const size_t i = shown.size();
    UiButton& row = *rows_[i];
    const std::string when = LocalTime(k.ms);
    // The fraction is cut, not rounded: 987654.9 shows as 987,654.
    row.caption->SetText(rec ? when + "      " + frontend::ToCommaString(static_cast<int64_t>(std::trunc(rec->outcome.score)))
                             : when + "      " + FillPlaceholders(Tr("replays_unreadable"), {{"{reason}", why}}));
    row.interactable = rec != nullptr;
    bests_[i]->SetActive(k.personal_best && rec);
    // Null entries are added too, to keep the index equal to the row's.
    recordings_.push_back(std::move(rec));
    shown.push_back(k);
  }
  for (size_t i = 0; i < kRows; ++i) rows_[i]->SetActive(i < shown.size());
  empty_->SetActive(shown.empty());
  root_->SetActive(true);
  box_->Restart();
}

void ReplaysPanel::Hide() { root_->SetActive(false); }
bool ReplaysPanel::Visible() const { return root_->Active(); }

void ReplaysPanel::WatchFirst() {
  for (size_t i = 0; i < recordings_.size(); ++i)
    if (recordings_[i]) {
      // Goes through the row's own click, so the panel closes just as it does for a press.
      rows_[i]->on_click();
      return;
    }
}

size_t ReplaysPanel::WatchableRows() const {
  size_t n = 0;
  for (const auto& r : recordings_) n += r != nullptr;
  return n;
}

}  // namespace lx::scenes
