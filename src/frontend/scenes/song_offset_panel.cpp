/*
 * Runs a window that edits one song's own offset in milliseconds. Show opens the edit for a song
 * and makes the window visible only if that worked. The buttons and a released slider handle go
 * through Set, which saves through edit_ and then redraws from the value edit_ holds, while a
 * handle still being dragged goes to Sync alone and is shown without being saved. Step and Set act
 * on whatever song edit_ was last opened for, so Show has to succeed before them.
 */
#include "frontend/scenes/song_offset_panel.h"

#include "catalogue/text_table.h"
#include "platform/log.h"
#include "playerdata/user_record_dt.h"

namespace lx::scenes {
namespace {
constexpr float kBoxW = 1200, kBoxH = 700;
}  // namespace

SongOffsetPanel::SongOffsetPanel(Node& parent, frontend::PlayerDataPort& data) : edit_(data) {
  const MenuWindow win = AddMenuWindow(parent, "SongOffsetWindow", {kBoxW, kBoxH}, theme::kCyan);
  root_ = win.root;
  box_ = win.box;
  auto& box = *win.box;
  AddLabel(box, "Heading", Tr("song_offset_heading"), 44, theme::kCyan, {-250, 290}, {620, 60}, HAlign::Left, true);
  title_ = &AddLabel(box, "Song", "", 28, theme::kTextDim, {290, 290}, {520, 44}, HAlign::Right);
  title_->SetPlain(true);
  title_->SetFitToWidth(0.6f);
  AddLabel(box, "Hint", Tr("song_offset_hint"), 24, theme::kTextFaint, {0, 220}, {1100, 70}, HAlign::Center);
  value_ = &AddLabel(box, "Value", "", 72, theme::kText, {0, 120}, {600, 100}, HAlign::Center, true);
  slider_ = AddSliderRow(box, "Offset", {0, 10}, 1100, float(-Lx_UserRecordDt::kMaxSongOffsetMs),
                         float(Lx_UserRecordDt::kMaxSongOffsetMs), float(frontend::SongOffsetEdit::kFineStepMs),
                         [this](float v, bool final) {
                           if (final) Set(int32_t(v));
                           else Sync(int32_t(v));  // saved when the handle is let go
                         });
  slider_.caption->SetText(Tr("song_offset_caption"));
  const float coarse = float(frontend::SongOffsetEdit::kCoarseStepMs);
  AddButton(box, "Earlier", "-" + std::to_string(int(coarse)), {-300, -100}, {220, 76},
            [this] { Step(-frontend::SongOffsetEdit::kCoarseStepMs); }, ButtonStyle::Secondary, theme::kCyan, 30);
  AddButton(box, "Reset", Tr("song_offset_reset"), {0, -100}, {300, 76}, [this] { Set(0); }, ButtonStyle::Secondary,
            theme::kViolet, 28);
  AddButton(box, "Later", "+" + std::to_string(int(coarse)), {300, -100}, {220, 76},
            [this] { Step(frontend::SongOffsetEdit::kCoarseStepMs); }, ButtonStyle::Secondary, theme::kCyan, 30);
  AddLabel(box, "Keys", Tr("song_offset_keys"), 22, theme::kTextFaint, {0, -180}, {1100, 34}, HAlign::Center);
  problem_ = &AddLabel(box, "Problem", "", 24, theme::kDanger, {0, -225}, {1100, 34}, HAlign::Center);
  AddButton(box, "SongOffsetClose", Tr("btntext_close"), {0, -295}, {420, 84}, [this] { Hide(); }, ButtonStyle::Accent,
            theme::kCyan, 30);
  root_->SetActive(false);
}

bool SongOffsetPanel::Show(const SongContentLoad& song, const std::string& title) {
  // Opened before any widget is touched, so a song that is turned down leaves the title, the
  // message and the window as they were.
  if (!edit_.Open(song)) return false;
  title_->SetText(title);
  problem_->SetText("");
  root_->SetActive(true);
  box_->Restart();
  Sync(edit_.ms());
  return true;
}

void SongOffsetPanel::Hide() { root_->SetActive(false); }
bool SongOffsetPanel::Visible() const { return root_->Active(); }

// Counts from the value edit_ holds, not from the number on screen, which can run ahead of it
// during a drag.
void SongOffsetPanel::Step(int32_t delta_ms) { Set(edit_.ms() + delta_ms); }

void SongOffsetPanel::Set(int32_t ms) {
  const Done saved = edit_.Set(ms);
  if (!saved.ok()) LogFailed("SongOffset", "save " + edit_.key(), saved.message());
  problem_->SetText(saved.ok() ? "" : Tr("song_offset_not_saved"));
  // Reads the value back from edit_ instead of showing `ms`, so the slider and the text agree with
  // what was kept, after a failed save too.
  Sync(edit_.ms());
}

void SongOffsetPanel::Sync(int32_t shown_ms) {
  value_->SetText(frontend::SongOffsetText(shown_ms));
  slider_.slider->SetValue(float(shown_ms), false);
  // Only positive values need a sign added: 15 gives "+15", -15 already carries its minus, and 0
  // stays "0".
  slider_.value->SetText((shown_ms > 0 ? "+" : "") + std::to_string(shown_ms));
}

}  // namespace lx::scenes
