/*
 * Turns a CSV script into command rows and plays them on a view that the screen draws. Run
 * executes rows in a loop until one sets wait_; Step then serves that wait each frame and, once it
 * is over, closes the row through RowDone and calls Run again. Choices are the exception: they
 * wait for ChooseOption, which picks the next row itself. Spoken lines go through the typer, whose
 * output Step copies into the box that is speaking. Every ending passes through Finish, which
 * clears the stage and allows the next script to start.
 */
#include "frontend/dialogue.h"

#include <algorithm>
#include <charconv>
#include <regex>

#include "frontend/text_util.h"
#include "platform/log.h"

namespace lx::frontend {

namespace {

constexpr std::string_view kDirector = "DialogueDirector";

// Empty fields are kept so that column numbers stay right: "a,,b" gives "a", "" and "b", and an
// empty line gives one empty field.
std::vector<std::string> SplitFields(std::string_view line) {
  std::vector<std::string> out;
  size_t start = 0;
  for (;;) {
    const size_t comma = line.find(',', start);
    out.emplace_back(line.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start));
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  return out;
}

std::string Lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

bool ReadNumber(const std::string& s, float* out) {
  // from_chars ignores the locale; the whole group must read.
  const char* end = s.data() + s.size();
  auto [p, ec] = std::from_chars(s.data(), end, *out, std::chars_format::general);
  // The position pattern lets "1.2.3" through; the read stops after 1.2, so p falls short of end
  // and the text is refused. The output may already be written then, so callers must look at the
  // result first.
  return ec == std::errc() && p == end;
}

constexpr char32_t kWordJoiner = U'\u2060';

// The tags the labels know, and how each is closed; none for anything else.
std::optional<std::u32string> OpeningTagCloser(std::u32string_view tag) {
  if (tag == U"<b>") return U"</b>";
  if (tag == U"<i>") return U"</i>";
  if (tag.starts_with(U"<color=")) return U"</color>";
  if (tag.starts_with(U"<size=")) return U"</size>";
  return std::nullopt;
}

bool IsClosingTag(std::u32string_view tag) {
  return tag == U"</b>" || tag == U"</i>" || tag == U"</color>" || tag == U"</size>";
}

}  // namespace

// ---- script ----

std::optional<std::vector<DialogueCommand>> ParseDialogueScript(std::string_view csv) {
  std::string text(csv);
  for (size_t p; (p = text.find("\r\n")) != std::string::npos;) text.replace(p, 2, "\n");
  std::vector<std::string> lines;
  size_t start = 0;
  for (;;) {
    // A newline at the end of the text leaves one more empty line, which the row loop skips as
    // blank.
    const size_t nl = text.find('\n', start);
    lines.push_back(text.substr(start, nl == std::string::npos ? std::string::npos : nl - start));
    if (nl == std::string::npos) break;
    start = nl + 1;
  }
  std::vector<DialogueCommand> rows;
  // Without a line after the header the result is an empty list, not a refusal, and the header is
  // not checked.
  if (lines.size() < 2) return rows;

  int col_command = -1, col_target = -1, col_param = -1;
  const auto header = SplitFields(lines[0]);
  for (size_t i = 0; i < header.size(); ++i) {
    const std::string name = Lower(TrimWhitespace(header[i]));
    // The test for a negative index makes the first of two columns with the same name win.
    if (name == "command" && col_command < 0) col_command = static_cast<int>(i);
    if (name == "targetid" && col_target < 0) col_target = static_cast<int>(i);
    if (name == "param" && col_param < 0) col_param = static_cast<int>(i);
  }
  if (col_command < 0 || col_target < 0 || col_param < 0) {
    LogInfo("DialogueParser", "CSV 헤더를 찾을 수 없습니다. (command, targetId, param 확인 필요)");
    return std::nullopt;
  }
  // The highest column used decides: columns 0, 3 and 1 need 4 fields.
  const size_t needed = static_cast<size_t>(std::max({col_command, col_target, col_param})) + 1;
  for (size_t n = 1; n < lines.size(); ++n) {
    if (IsBlank(lines[n])) continue;
    const auto fields = SplitFields(lines[n]);
    // Three different columns always need at least 3 fields, so this test only keeps such short
    // rows out of the log.
    if (fields.size() <= 2) continue;
    if (fields.size() < needed) {
      LogInfo("DialogueParser", "Row " + std::to_string(n + 1) + " has too few fields - skipped");
      continue;
    }
    rows.push_back({TrimWhitespace(fields[static_cast<size_t>(col_command)]),
                    TrimWhitespace(fields[static_cast<size_t>(col_target)]),
                    TrimWhitespace(fields[static_cast<size_t>(col_param)])});
  }
  return rows;
}

std::optional<StagePoint> ParseStagePosition(std::string_view param) {
  // x must come before y with nothing but spaces between the numbers. "x=-320 y=40" gives the
  // groups "-320" and "40".
  static const std::regex kPosition(R"([xX]\s*=\s*([-\d.]+)\s*\s*[yY]\s*=\s*([-\d.]+))");
  const std::string s(param);
  std::smatch m;
  if (!std::regex_search(s, m, kPosition)) return std::nullopt;
  StagePoint p;
  if (!ReadNumber(m[1].str(), &p.x) || !ReadNumber(m[2].str(), &p.y)) return std::nullopt;
  return p;
}

StagePoint StagePositionOrOrigin(std::string_view param) {
  if (auto p = ParseStagePosition(param)) return *p;
  LogInfo(kDirector, "Wrong Position Format " + std::string(param) + ". (Use 0,0 instead)");
  return {};
}

// ---- typing ----

void DialogueTyper::Start(std::string_view text) {
  // Typing works on code points so that a cut never splits a UTF-8 sequence; full_ keeps the
  // original bytes for the finished text.
  text_ = DecodeUtf8(text);
  full_ = std::string(text);
  shown_.clear();
  i_ = 0;
  waited_ = 0;
  done_ = false;
  by_tap_ = false;
  Iterate();
}

// One step takes the tags at i_ and then one character. "<b>Hi</b>" shows "<b>H</b>", then
// "<b>Hi</b>"; the third step takes the closing tag, reaches the end and sets done_. Typing
// therefore ends one step after the last character appears.
void DialogueTyper::Iterate() {
  const size_t n = text_.size();
  if (i_ >= n) {
    shown_ = full_;
    done_ = true;
    return;
  }
  // Take every tag at this point whole, so none is ever shown half-typed.
  while (text_[i_] == U'<' && !(i_ + 1 < n && text_[i_ + 1] == kWordJoiner)) {
    const size_t g = text_.find(U'>', i_);
    // A "<" with no ">" after it is typed as a plain character.
    if (g == std::u32string::npos) break;
    const std::u32string_view tag = std::u32string_view(text_).substr(i_, g - i_ + 1);
    if (auto closer = OpeningTagCloser(tag)) {
      // The newest closer goes in front because the innermost span must close first: after
      // "<b><i>" this holds "</i></b>".
      closing_ = *closer + closing_;
    } else if (IsClosingTag(tag)) {
      // Drops the front closer without comparing names, so the text has to nest its tags properly.
      const size_t end = closing_.find(U'>');
      if (end != std::u32string::npos) closing_.erase(0, end + 1);
    } else {
      break;  // not a tag the labels read: typed as characters
    }
    i_ = g + 1;
    // The text ended with a tag, so there is no character left to read at i_.
    if (i_ >= n) {
      shown_ = full_;
      done_ = true;
      return;
    }
  }
  shown_ = EncodeUtf8(std::u32string_view(text_).substr(0, i_ + 1)) + EncodeUtf8(closing_);
  ++i_;
}

void DialogueTyper::Step(double game_dt, bool tapped) {
  if (done_) return;
  // A tap in any frame of the typing counts, not only in the frames that type.
  if (tapped) {
    shown_ = full_;
    done_ = true;
    by_tap_ = true;
    return;
  }
  waited_ += game_dt;
  if (waited_ < kInterval) return;
  // Starting again from zero, not carrying the rest over, means a slow frame of 0.1 s still types
  // one step, not three.
  waited_ = 0;
  Iterate();
}

// ---- director ----

std::string DialogueObjectResource(DialogueObjectKind kind, std::string_view id) {
  return std::string(kind == DialogueObjectKind::Character ? kDialogueCharacterFolder : kDialogueGuideImageFolder) +
         std::string(id);
}

bool IsSafeDialogueObjectId(std::string_view id) {
  if (id.empty() || id.size() > 64) return false;
  // With slash and dot refused, an id stays a single name below its resource folder.
  return std::all_of(id.begin(), id.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
  });
}

DialogueDirector::DialogueDirector(ScriptCodes localization, ResourceTest exists, std::string username)
    : localization_(std::move(localization)), exists_(std::move(exists)), username_(std::move(username)) {}

bool DialogueDirector::LoadScenario(std::optional<std::string_view> csv) {
  if (!csv) {
    LogInfo(kDirector, "No csv file assigned.");
    return false;
  }
  if (processing_) {
    LogFailed(kDirector, "LoadScenario", "a dialogue is already playing");
    return false;
  }
  auto rows = ParseDialogueScript(*csv);
  if (!rows) return false;
  return StartScenario(std::move(*rows));
}

bool DialogueDirector::StartScenario(std::vector<DialogueCommand> list) {
  if (processing_) {
    LogFailed(kDirector, "StartScenario", "a dialogue is already playing");
    return false;
  }
  rows_ = std::move(list);
  index_ = 0;
  finish_immediately_ = false;
  // Must be set before Run, whose loop tests it. A list with no row that waits plays to its end
  // inside this call, so the result can be true with the dialogue already over.
  processing_ = true;
  view_.dark_filter = true;
  wait_ = Wait::None;
  Run();
  return true;
}

void DialogueDirector::OnClickSkip() {
  if (!processing_) return;
  Finish();
}

void DialogueDirector::ChooseOption(size_t index) {
  if (wait_ != Wait::Choice || index >= option_jumps_.size()) return;
  // Copied before the list is cleared below, since ResolveChoice still needs the target.
  next_jump_id_ = option_jumps_[index];
  is_option_selected_ = true;
  option_jumps_.clear();
  view_.option_labels.clear();
  ResolveChoice();
  Run();
}

void DialogueDirector::Step(double game_dt, bool tapped) {
  if (!processing_) return;
  // A return keeps the row waiting for another frame; a break means the row is over and the code
  // after the switch moves on.
  switch (wait_) {
    case Wait::None:
    case Wait::Choice: return;
    case Wait::Typing:
      typer_.Step(game_dt, tapped);
      BoxOf(line_box_).text = typer_.Shown();
      if (!typer_.Done()) return;
      if (typer_.CompletedByTap()) {
        wait_ = Wait::TypedFrame;  // the tap that completed the line does not also end it
        return;
      }
      BoxOf(line_box_).end_mark = true;
      wait_ = Wait::EndMark;
      return;
    case Wait::TypedFrame:
      BoxOf(line_box_).end_mark = true;
      wait_ = Wait::EndMark;
      return;
    case Wait::EndMark:
      if (tapped) {
        BoxOf(line_box_).end_mark = false;
        wait_ = Wait::AfterTapFrame;
      }
      return;
    // The next row starts one frame after the tap that closed the line, so one tap cannot serve
    // both.
    case Wait::AfterTapFrame: break;
    case Wait::Move: {
      timed_t_ += game_dt;
      // Looked up by id each frame, because a pointer kept from Enter would not survive changes to
      // the object list. An object that is gone ends the wait.
      DialogueStageObject* o = Find(timed_id_);
      if (!o) break;
      const double u = std::clamp(timed_t_ / kMoveSeconds, 0.0, 1.0);
      // Eases out: halfway through the time, u = 0.5 gives p = 0.75, so the object slows as it
      // arrives.
      const float p = static_cast<float>(1.0 - (1.0 - u) * (1.0 - u));
      if (timed_t_ < kMoveSeconds) {
        o->position = {move_from_.x + (move_to_.x - move_from_.x) * p, move_from_.y + (move_to_.y - move_from_.y) * p};
        return;
      }
      o->position = move_to_;
      o->r = o->g = o->b = o->a = 1;
      break;
    }
    case Wait::Fade: {
      timed_t_ += game_dt;
      DialogueStageObject* o = Find(timed_id_);
      if (!o) break;
      // The removal flag also tells an exit from an entrance. An exit 0.1 s in has u = 0.25 and
      // alpha 0.75.
      const double duration = remove_after_fade_ ? kExitFadeSeconds : kEnterFadeSeconds;
      const float u = static_cast<float>(std::clamp(timed_t_ / duration, 0.0, 1.0));
      o->a = fade_from_ + (fade_to_ - fade_from_) * u;
      if (timed_t_ < duration) return;
      o->a = fade_to_;
      // After this o no longer points at the object and must not be used.
      if (remove_after_fade_) Remove(timed_id_);
      break;
    }
  }
  // Cleared first, because Run only goes on while nothing is waited for.
  wait_ = Wait::None;
  RowDone();
  Run();
}

void DialogueDirector::Run() {
  while (processing_ && wait_ == Wait::None) {
    if (index_ >= rows_.size()) {
      // A script without FINISH ends at its last row.
      Finish();
      return;
    }
    view_.main.end_mark = false;
    view_.flipped.end_mark = false;
    // Handled apart from Execute because a choice takes several rows and moves index_ itself;
    // RowDone would skip one row more.
    if (rows_[index_].command == "OPTION") {
      BeginOptions();
      return;
    }
    Execute(rows_[index_]);
    if (wait_ == Wait::None) RowDone();
  }
}

void DialogueDirector::RowDone() {
  // A FINISH row only sets the flag; the script really ends here, before index_ moves on.
  if (finish_immediately_) {
    Finish();
    return;
  }
  ++index_;
}

void DialogueDirector::BeginOptions() {
  is_option_selected_ = false;
  view_.options_visible = true;
  view_.option_labels.clear();
  option_jumps_.clear();
  // Neighbouring OPTION rows form one choice, and both lists grow together so a button's index
  // fits either. With options in rows 4 to 6, index_ ends at 7, the fallback when no label
  // matches.
  while (index_ < rows_.size() && rows_[index_].command == "OPTION") {
    option_jumps_.push_back(rows_[index_].targetId);
    view_.option_labels.push_back(localization_.GetScriptValue(rows_[index_].param));
    ++index_;
  }
  wait_ = Wait::Choice;
}

void DialogueDirector::ResolveChoice() {
  wait_ = Wait::None;
  view_.options_visible = false;
  // The search starts at the first row, so a choice can jump backwards, and the first of several
  // equal labels wins.
  for (size_t k = 0; k < rows_.size(); ++k) {
    if (rows_[k].command == "LABEL" && rows_[k].targetId == next_jump_id_) {
      index_ = k;
      return;
    }
  }
  // index_ already points at the row after the choices.
  LogInfo(kDirector, "Cannot Find Target Jump Point: " + next_jump_id_);
}

void DialogueDirector::Execute(const DialogueCommand& row) {
  const std::string& c = row.command;
  if (c == "DLG") {
    // Only the other box is hidden, so the two are not up together.
    view_.flipped.active = false;
    PlayLine(Box::Main, row);
  } else if (c == "DLG_F") {
    view_.main.active = false;
    PlayLine(Box::Flipped, row);
  } else if (c == "ENTER" || c == "ENTER_Q") {
    HideBoxes();
    Enter(row, DialogueObjectKind::Character, c == "ENTER");
  } else if (c == "SHOW") {
    Enter(row, DialogueObjectKind::GuideImage, false);
  } else if (c == "EXIT" || c == "EXIT_Q") {
    HideBoxes();
    Exit(row.targetId, c == "EXIT");
  } else if (c == "FINISH") {
    HideBoxes();
    finish_immediately_ = true;
  }
  // LABEL and anything unknown do nothing.
}

void DialogueDirector::PlayLine(Box box, const DialogueCommand& row) {
  DialogueBoxView& b = BoxOf(box);
  b.active = true;
  b.end_mark = false;
  b.speaker = localization_.GetScriptValue(row.targetId, true);
  // Whoever speaks comes to the front in full colour.
  std::vector<DialogueStageObject> front;
  for (auto it = view_.objects.begin(); it != view_.objects.end();) {
    // A speaker id may contain several object ids: "ann_ben" brings both "ann" and "ben" forward.
    // An empty id would be found in every string, hence the first test.
    if (!it->id.empty() && row.targetId.find(it->id) != std::string::npos) {
      it->r = it->g = it->b = it->a = 1;
      front.push_back(std::move(*it));
      it = view_.objects.erase(it);
    } else {
      ++it;
    }
  }
  // The list is drawn back to front, so the end is the front; speakers keep their order among
  // themselves.
  for (auto& o : front) view_.objects.push_back(std::move(o));
  // Only the name is escaped, before the colour tag goes around it, so the typer reads the tag but
  // types a "<" in the name as a character.
  const std::string name = "<color=#FFFF00>" + EscapeMarkup(username_) + "</color>";
  const std::string text = FillPlaceholders(localization_.GetScriptValue(row.param), {{"{username}", name}});
  LogInfo(kDirector, "targetId:" + row.targetId + "\nparam:" + row.param);
  line_box_ = box;
  typer_.Start(text);
  b.text = typer_.Shown();
  wait_ = Wait::Typing;
  // Start has already taken the first step, so such a line goes straight to its end mark and still
  // waits for a tap.
  if (typer_.Done()) {  // an empty line
    b.end_mark = true;
    wait_ = Wait::EndMark;
  }
}

void DialogueDirector::Enter(const DialogueCommand& row, DialogueObjectKind kind, bool fade) {
  const std::string& id = row.targetId;
  DialogueStageObject* o = Find(id);
  const bool existing = o != nullptr;
  if (!existing) {
    // The id is checked before the resource test sees it. On failure nothing is waited for, so the
    // script goes on without the object.
    if (!IsSafeDialogueObjectId(id) || !exists_ || !exists_(kind, id)) {
      LogInfo(kDirector, "Failed to Load Prefab: " + id);
      return;
    }
    DialogueStageObject n;
    n.id = id;
    n.kind = kind;
    view_.objects.push_back(n);
    // Taken after the insertion, which may move the whole list in memory.
    o = &view_.objects.back();
  }
  const StagePoint target = StagePositionOrOrigin(row.param);
  // An object already on stage glides to the new place instead, whether or not a fade was asked
  // for.
  if (existing) {
    move_from_ = o->position;
    move_to_ = target;
    timed_id_ = id;
    timed_t_ = 0;
    wait_ = Wait::Move;
    return;
  }
  o->position = target;
  if (fade) {
    BeginFade(*o, 0, 1, false);
    return;
  }
  o->r = o->g = o->b = o->a = 1;
}

void DialogueDirector::BeginFade(DialogueStageObject& o, float from, float to, bool remove_after) {
  // Set now, so an entering object is not drawn at full strength before the first timed frame.
  o.a = from;
  fade_from_ = from;
  fade_to_ = to;
  remove_after_fade_ = remove_after;
  timed_id_ = o.id;
  timed_t_ = 0;
  wait_ = Wait::Fade;
}

void DialogueDirector::Exit(const std::string& id, bool fade) {
  DialogueStageObject* o = Find(id);
  if (!o) return;
  if (fade) {
    BeginFade(*o, 1, 0, true);
    return;
  }
  Remove(id);
}

void DialogueDirector::Finish() {
  view_.objects.clear();
  HideBoxes();
  view_.dark_filter = false;
  // Choice buttons go with the rest, so a skip during a choice leaves none behind.
  view_.options_visible = false;
  view_.option_labels.clear();
  option_jumps_.clear();
  wait_ = Wait::None;
  // Points past the last row, which is what RowIndex reports for a finished script.
  index_ = rows_.size();
  processing_ = false;
}

void DialogueDirector::HideBoxes() {
  view_.main.active = false;
  view_.flipped.active = false;
  view_.main.end_mark = false;
  view_.flipped.end_mark = false;
}

DialogueStageObject* DialogueDirector::Find(const std::string& id) {
  for (auto& o : view_.objects)
    if (o.id == id) return &o;
  return nullptr;
}

void DialogueDirector::Remove(const std::string& id) {
  // The id must not be a reference into view_.objects: erasing moves the elements while the
  // comparison still reads it.
  std::erase_if(view_.objects, [&](const DialogueStageObject& o) { return o.id == id; });
}

}  // namespace lx::frontend
