/*
 * Plays a chart: Create builds the timeline, notes and touch geometry once, and then a Step call
 * turns a clock and touches into one FrameOutput. One Step takes a time difference and the touches
 * as they stand; the other takes timed touch events and judges them at their own clocks, or
 * gathers them into one frame if frame judging is set. Two moving edges over the note list keep
 * the indices near the hit line in t_n_, which judging, moving and slide drawing share. Bits must
 * be advanced before scrolling, and notes moved before slides are shaped, as each step reads what
 * the one before it left.
 */
#include "gameplay/play_core.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "chart/chart_cons.h"
#include "gameplay/note_rules.h"
#include "gameplay/optimized_accel.h"

namespace lx {

PlaySettings PlaySettings::From(const GamePlayOptions& o, const SystemOptions& sys, const GaugeValues& gauge,
                                ScreenSize screen, bool autoplay, float custom_slide_range) {
  PlaySettings s;
  s.opt_note_speed = o.opt_note_speed;
  s.optimized_accel = o.optimized_accel;
  s.note_sync = o.note_sync;
  s.lane_angle = o.lane_angle;
  s.lane_width = o.lane_width;
  s.lane_mid_expand = o.lane_mid_expand;
  s.hitline_y_pos = o.hitline_y_pos;
  s.noteskin_tilted = o.noteskin_tilted;
  s.noteskin_large_size = o.noteskin_large_size;
  s.noteskin_colorcodes = o.noteskin_colorcodes;
  s.multinote = o.multinote;
  s.fastslow = o.fastslow;
  s.keysound_vol = o.keysound_vol;
  s.constant_scroll = o.constant_scroll;
  s.use_max_minus = sys.use_max_minus;
  s.autoplay = autoplay;
  s.custom_slide_range = custom_slide_range;
  s.gauge = gauge;
  s.screen = screen;
  return s;
}

Result<std::unique_ptr<PlayCore>> PlayCore::Create(PlayChart chart, const PlaySettings& s) {
  using Made = Result<std::unique_ptr<PlayCore>>;
  if (!(chart.bpm_on_start != 0) || !std::isfinite(chart.bpm_on_start)) {
    return Made::Fail(ErrorCode::kInvalidArgument, "the chart has no start tempo");
  }
  // At least two bits are needed because the code reads a bit together with its neighbour, and the
  // offsets need one closing entry for EntriesAt.
  if (chart.total_bits < 2 || chart.bit_offset.size() != static_cast<size_t>(chart.total_bits) + 1) {
    return Made::Fail(ErrorCode::kInvalidArgument, "the chart has no bars");
  }
  std::unique_ptr<PlayCore> c(new PlayCore());
  c->settings_ = s;
  c->opt_note_speed_ = s.opt_note_speed;
  c->geometry_ = LaneGeometry::Make(s.lane_width, s.lane_mid_expand, chart.HasExtra("4KEY_MODE"), s.custom_slide_range);

  TimelineParams tp;
  tp.constant_scroll = s.constant_scroll;
  tp.opt_note_speed = c->opt_note_speed_;
  tp.lane_angle = s.lane_angle;
  tp.full_auto = s.autoplay;
  tp.lane_x_pos = c->geometry_.lane_x_pos;
  c->timeline_ = BuildTimeline(chart, tp);
  // The reader refuses such charts; a chart built in code is held to the same bound.
  const float end_time = c->timeline_.bit_arr_music_runtime.back();
  if (!std::isfinite(end_time) || end_time > Cons::MUSICSTANDBY + Cons::MAX_MUSIC_SECONDS) {
    return Made::Fail(ErrorCode::kInvalidArgument, "the chart's music would last more than an hour");
  }

  NoteBuildParams np;
  np.opt_note_speed = c->opt_note_speed_;
  np.multinote = s.multinote;
  np.noteskin_large_size = s.noteskin_large_size;
  np.noteskin_colorcodes = s.noteskin_colorcodes;
  np.geometry = c->geometry_;
  NoteBuildResult nb = CreateNotes(chart, c->timeline_, np);
  if (!nb.ok) {
    return Made::Fail(ErrorCode::kInvalidArgument, nb.error);
  }
  c->notes_ = std::move(nb.notes);
  c->chart_totalNote_ = c->notes_.totalNote;
  // Moved away only now, since BuildTimeline and CreateNotes both read the chart above.
  c->chart_ = std::move(chart);

  if (s.preview) c->ranges_.timing_range_slides = {0.07f, 0.06f};
  c->score_ = ScoreKeeper(s.gauge, s.fastslow, s.use_max_minus);
  c->score_.SetTotals(c->notes_.totalNote, c->notes_.segment_count_total);
  c->optimized_accel_queue_y_pos_ = OptimizedAccelQueuePos(s.lane_angle);
  c->whole_tilt_plain_ = s.lane_angle + 5.0f;
  c->cur_music_runtime_ = s.note_sync + Cons::NOTESTANDBY;

  // Touch positions compare in screen pixels, the same space the lane edges map to.
  c->plain_frame_ = PlainGroupFrame(s.hitline_y_pos, s.lane_angle - 45.0f);
  c->edge_px_ = ProjectLaneEdges(c->geometry_, c->plain_frame_, s.camera, s.screen);
  // Along the hit line all points share one depth, so the projection is affine in x.
  const float x0 = HitLineScreenX(0.0f, c->plain_frame_, s.camera, s.screen);
  // If x = 0 lands on pixel 960 and x = 1000 on pixel 1460, one unit is 0.5 pixels and a note at x
  // = 200 is touched at 1060.
  const float px_per_unit = (HitLineScreenX(1000.0f, c->plain_frame_, s.camera, s.screen) - x0) / 1000.0f;
  c->touch_x_.resize(c->notes_.n_all.size());
  for (size_t i = 0; i < c->notes_.n_all.size(); ++i) {
    const auto& n = c->notes_.n_all[i];
    c->touch_x_[i] = x0 + px_per_unit * (n.x_delta_from_center + n.pos_loc.x);
  }
  // Kept positive because touches compare their absolute distance with it.
  c->slide_range_px_ = std::abs(px_per_unit * c->geometry_.slide_width_range);
  c->t_n_.reserve(1024);
  c->t_b_.reserve(256);
  return Made::Ok(std::move(c));
}

// Clears what belongs to a single frame. Lane angles and opacities stay, because Scroll returns
// early past the last bit and the lanes must then keep their last values.
void PlayCore::ResetOutput() {
  out_.background_effects.clear();
  out_.notes.clear();
  out_.bars.clear();
  out_.judgments.clear();
  out_.key_sounds.clear();
  out_.text_changed = false;
  out_.auto_changed = false;
  out_.shown_judgment = 0;
  out_.decided_this_frame = false;
}

const FrameOutput& PlayCore::Step(float dt, std::span<const TouchPoint> touches) {
  ResetOutput();
  if (audio_started_) cur_music_runtime_ += dt;
  FrameStep(touches);
  return out_;
}

// The whole frame at one clock: scroll, events, notes, then the touches as they stand.
void PlayCore::FrameStep(std::span<const TouchPoint> touches) {
  // The order below matters. Scroll needs the bit found by AdvanceCurrentBit, ReadTouches needs
  // the lane opacities from Scroll, and SetSlide needs the positions from MoveNotes and the notes
  // that judging has just removed.
  show_runtime_ = cur_music_runtime_;
  AdvanceCurrentBit(cur_music_runtime_);
  Scroll();
  SetAutoState(cur_bit_);
  SetEvents();
  MoveNotes();
  if (audio_started_ && !state_partial_autoplay_)
    ReadTouches(touches);
  else
    ClearTouches();  // a stale touch must not hit a mine while touches are not read
  out_.shown_judgment = std::max(out_.shown_judgment, ProcessActiveNotes());
  SetSlide();
  FinishFrame();
}

const FrameOutput& PlayCore::Step(const FrameInput& in) {
  ResetOutput();
  if (!audio_started_) {
    // While the audio stands, held and waiting touches are dropped, and the next start opens a new
    // run with its own start clock.
    run_started_ = false;
    live_.clear();
    deferred_.clear();
  } else if (!run_started_) {
    run_started_ = true;
    run_start_clock_ = cur_music_runtime_;
  }
  // The clock does not go back, even if the input's clock does.
  const float clock = audio_started_ ? std::max(in.clock, cur_music_runtime_) : cur_music_runtime_;
  if (settings_.frame_judging) {
    CollapseEvents(in.events);
    cur_music_runtime_ = clock;
    FrameStep(frame_touches_);
    return out_;
  }
  beam_plain_.fill(false);
  beam_gravity_.fill(false);
  // Events from before the run are dropped and the others are clamped into this frame's stretch.
  // With the clock at 10.000 and the frame at 10.016, an event at 10.005 is judged there and one
  // at 9.998 at 10.000. The lower bound rises with each judged event.
  if (audio_started_)
    for (const TouchEvent& e : in.events)
      if (e.clock >= run_start_clock_) JudgeAt(std::clamp(e.clock, cur_music_runtime_, clock), &e);
  // A last pass at the frame's own clock, without a change, decides notes whose time or window end
  // came after the last event.
  JudgeAt(clock, nullptr);
  out_.key_beam_plain = beam_plain_;
  out_.key_beam_gravity = beam_gravity_;
  // Drawing may run ahead of judging but not behind it. cur_music_runtime_ is left alone, so the
  // next events are still judged from the judging clock.
  PresentAt(std::max(in.show_clock, cur_music_runtime_));
  FinishFrame();
  return out_;
}

// Judges the active notes at one moment. It applies the change to live_, reads the live touches,
// runs the notes, and then ages the touches so that a begin or an end is seen by one call only.
void PlayCore::JudgeAt(float clock, const TouchEvent* change) {
  cur_music_runtime_ = clock;
  AdvanceCurrentBit(clock);  // notes come into the window by time as well as by sight
  const auto& t = timeline_.bit_arr_music_runtime;
  while (judge_bit_ < timeline_.total_bits - 1 && t[judge_bit_] < clock) ++judge_bit_;
  // judge_bit_ is separate from cur_bit_, which PresentAt may have moved on to a later show clock;
  // the auto state has to follow the judging time.
  SetAutoState(judge_bit_);
  if (change) {
    const TouchPoint p{change->id, change->x, change->y, change->phase};
    auto it = live_.find(change->id);
    // An unknown id is taken up whatever its phase. As live_ is emptied while the audio stands, a
    // finger held through a pause counts again from its next change.
    if (change->phase == TouchPhase::Began || it == live_.end())
      live_[change->id] = {p, true};
    else
      it->second.p = p;
  }
  frame_touches_.clear();
  for (const auto& [id, l] : live_) frame_touches_.push_back(l.p);
  if (audio_started_ && !state_partial_autoplay_) {
    ReadTouches(frame_touches_);
    for (int l = 0; l < 5; ++l) {
      // ReadTouches clears the beams in out_ on each call, so they are gathered here; a tap that
      // begins and ends between two frames still lights its lane.
      beam_plain_[l] = beam_plain_[l] || out_.key_beam_plain[l];
      beam_gravity_[l] = beam_gravity_[l] || out_.key_beam_gravity[l];
    }
  } else {
    ClearTouches();
    beam_plain_.fill(false);
    beam_gravity_.fill(false);
  }
  out_.shown_judgment = std::max(out_.shown_judgment, ProcessActiveNotes());
  // The change has been seen: an ended touch is gone, the others stand still until they change.
  for (auto it = live_.begin(); it != live_.end();) {
    if (it->second.p.HasEnded()) {
      it = live_.erase(it);
      continue;
    }
    // Without this a begin would count as a new touch again at the next event and could hit a
    // second note.
    it->second.p.phase = TouchPhase::Stationary;
    ++it;
  }
}

void PlayCore::PresentAt(float clock) {
  show_runtime_ = clock;
  AdvanceCurrentBit(clock);
  Scroll();
  SetEvents();
  MoveNotes();
  SetSlide();
}

// Frame judging from changes: at most one begin or end per touch per frame (a second one
// waits for the next frame), so that every touch is seen in the phase it had.
void PlayCore::CollapseEvents(std::span<const TouchEvent> events) {
  if (!audio_started_) {
    frame_touches_.clear();
    return;
  }
  // Ended touches are removed one frame late, because the frame that received the end still had to
  // judge it.
  for (auto it = live_.begin(); it != live_.end();) {
    if (it->second.p.HasEnded()) {
      it = live_.erase(it);
      continue;
    }
    it->second.p.phase = TouchPhase::Stationary;
    it->second.changed = false;
    ++it;
  }
  std::vector<TouchEvent> pending;
  // Deferred changes go first so that a touch's changes keep their order; the swap leaves
  // deferred_ empty for what this frame puts off.
  pending.swap(deferred_);
  for (const TouchEvent& e : events)
    if (e.clock >= run_start_clock_) pending.push_back(e);
  for (const TouchEvent& s : pending) {
    auto it = live_.find(s.id);
    const bool exists = it != live_.end();
    if (s.phase == TouchPhase::Began) {
      // Down, up and down again of one id within a frame are spread over three frames: the first
      // begin now, the end in the next frame, the second begin in the one after.
      if (exists && it->second.changed) {
        deferred_.push_back(s);
        continue;
      }
      live_[s.id] = {{s.id, s.x, s.y, TouchPhase::Began}, true};
      continue;
    }
    if (!exists) continue;  // moves and ends of a touch that never began
    LiveTouch& l = it->second;
    if (s.phase == TouchPhase::Ended || s.phase == TouchPhase::Canceled) {
      // A touch that began in this frame must be seen as begun first, so its end waits.
      if (l.changed && l.p.phase == TouchPhase::Began) {
        deferred_.push_back(s);
        continue;
      }
      l.p = {s.id, s.x, s.y, s.phase};
    } else {
      // A move in the same frame as the begin updates the position but keeps the begin, which
      // would otherwise be lost to judging.
      if (l.p.phase != TouchPhase::Began) l.p.phase = s.phase;
      l.p.x = s.x;
      l.p.y = s.y;
    }
    l.changed = true;
  }
  frame_touches_.clear();
  for (const auto& [id, l] : live_) frame_touches_.push_back(l.p);
}

void PlayCore::FinishFrame() {
  if (fastslow_shown_ != 0 && cur_music_runtime_ >= fastslow_hide_at_) fastslow_shown_ = 0;
  out_.fastslow = fastslow_shown_;
  out_.clock = cur_music_runtime_;
  out_.cur_bit = cur_bit_;
  out_.cur_bit_real = cur_bit_real_;
  out_.bit_delta_ratio = bit_delta_ratio_;
  out_.h = h_;
  // The lanes' container moves down by the scrolled height times the note speed; note positions
  // inside it stay fixed.
  out_.LaneDisplacement = {0.0f, -h_ * opt_note_speed_, 0.0f};
  for (int32_t b : t_b_) out_.bars.push_back(b);
}

bool PlayCore::AutoJudges(const Lx_NoteObj& n) const {
  if (n.n_type == kTypeDummy || n.n_type == kTypeMine) return false;
  const auto& a = timeline_.bit_arr_partial_auto;
  // Judged once its time has passed, at the auto flag of the bit after it.
  const int32_t next = std::min(n.bit + 1, timeline_.total_bits - 1);
  // With the flag set on bits 96 to 143, a note on bit 143 gives false, because bit 144 is already
  // off when the note is judged.
  return a[n.bit] != 0 && a[next] != 0;
}

int32_t PlayCore::KeySoundSlot(const Lx_NoteObj& n) const {
  if (n.n_kind == kKindSingle) return n.is_gravity ? 1 : 0;
  if (n.n_kind >= kKindJoint && n.n_kind <= kKindTrace) return 2;
  return -1;  // ticks and bend points are silent
}

// Hands out the key sounds of auto-judged notes up to the given clock, which may be ahead of the
// play, stamped with each note's own time. The scan resumes at announce_next_, and a marked note
// makes no second sound in DeleteNote.
std::vector<KeySoundRequest> PlayCore::AnnounceAutoKeySounds(float clock) {
  std::vector<KeySoundRequest> out;
  if (!(settings_.keysound_vol > 0)) return out;
  const auto& t = timeline_.bit_arr_music_runtime;
  const int32_t count = static_cast<int32_t>(notes_.n_all.size());
  announced_.resize(notes_.n_all.size(), 0);
  for (; announce_next_ < count && t[notes_.n_all[announce_next_].bit] <= clock; ++announce_next_) {
    const Lx_NoteObj& n = notes_.n_all[announce_next_];
    if (!n.is_active || announced_[announce_next_] || !AutoJudges(n)) continue;
    const int32_t slot = KeySoundSlot(n);
    if (slot < 0) continue;
    announced_[announce_next_] = 1;
    out.push_back({slot, settings_.keysound_vol, t[n.bit], announce_next_});
  }
  return out;
}

void PlayCore::ForgetAnnounced() {
  // Unjudged notes lose their mark and the scan goes back to the earliest of them, so they can be
  // announced again. Judged notes keep theirs, as their sound is done.
  for (int32_t i = n_l_; i < static_cast<int32_t>(announced_.size()); ++i)
    if (announced_[i] && notes_.n_all[i].is_active) {
      announced_[i] = 0;
      announce_next_ = std::min(announce_next_, i);
    }
}

bool PlayCore::Meets(int32_t i) const {
  const Lx_NoteObj& n = notes_.n_all[i];
  if (!n.is_active) return false;
  const auto& t = timeline_.bit_arr_music_runtime;
  // In by sight, or by time when less than 0.2 s after the current bit: a note at 12.00 s enters
  // at 11.85 s even if it is above the sight line. A note already past gives a negative
  // difference, so it stays in until it is judged.
  return n.pos_loc.y < local_queue_pos_ || t[n.bit] - t[cur_bit_] < 0.2f;
}

// Finds the first bit not before the clock, and a fractional position between it and the one
// before. With bits 9 and 10 at 1.00 s and 1.02 s, a clock of 1.005 s gives bit 10 and position
// 9.25. It then moves the note and bar windows, which go forward only.
void PlayCore::AdvanceCurrentBit(float clock) {
  const auto& t = timeline_.bit_arr_music_runtime;
  const int32_t total = timeline_.total_bits;
  while (cur_bit_ < total - 1 && t[cur_bit_] < clock) ++cur_bit_;
  float time_delta = t[cur_bit_] - clock;
  float time_interval = t[cur_bit_] - t[cur_bit_ - 1];
  // Two bits at the same time would divide by zero, so the position falls back to the earlier one.
  cur_bit_real_ = time_interval == 0 ? static_cast<float>(cur_bit_ - 1)
                                     : static_cast<float>(cur_bit_) - time_delta / time_interval;
  // A clock before the first bit (a large negative offset) must not index before it.
  if (!(cur_bit_real_ >= 0)) cur_bit_real_ = 0;

  const int32_t count = static_cast<int32_t>(notes_.n_all.size());
  // Notes judged ahead of the window (a slide's next point) are stepped over.
  const auto in_bound = [this](int32_t bit) { return end_bit_ < 0 || bit < end_bit_; };
  while (n_r_ < count && in_bound(notes_.n_all[n_r_].bit) && (!notes_.n_all[n_r_].is_active || Meets(n_r_))) {
    const Lx_NoteObj& n = notes_.n_all[n_r_];
    if (n.is_active) {
      // A slide point is added through its predecessor's next, ahead of its own turn, so SetSlide
      // can draw the body leading to it. That is why points with a positive order, apart from
      // ticks, are not added here themselves.
      if (n.slide_order <= 0 || n.IsTick()) t_n_.push_back(n_r_);
      if (n.next >= 0) t_n_.push_back(n.next);
    }
    ++n_r_;
  }
  // The left edge stops at the first note still active and in reach. Judged notes behind it stay
  // in t_n_ for a while, so code that walks the list has to check is_active.
  while (n_l_ < n_r_ && !Meets(n_l_)) {
    auto it = std::find(t_n_.begin(), t_n_.end(), n_l_);
    if (it != t_n_.end()) t_n_.erase(it);
    ++n_l_;
  }
  const int32_t bars = static_cast<int32_t>(notes_.b_all.size());
  while (bar_r_ < bars && in_bound(notes_.b_all[bar_r_].bit) && notes_.b_all[bar_r_].pos_loc.y < local_queue_pos_)
    t_b_.push_back(bar_r_++);
  // Bars have no judgment, so they leave once their bit lies behind the current one.
  while (bar_l_ < bars && notes_.b_all[bar_l_].bit < cur_bit_ && bar_l_ < bar_r_) {
    auto it = std::find(t_b_.begin(), t_b_.end(), bar_l_);
    if (it != t_b_.end()) t_b_.erase(it);
    ++bar_l_;
  }
}

float PlayCore::Interp(const PerBit<float>& v) const {
  return bit_delta_ratio_ * v[cur_bit_upper_] + (1.0f - bit_delta_ratio_) * v[cur_bit_lower_];
}

void PlayCore::Scroll() {
  int32_t lower = static_cast<int32_t>(cur_bit_real_);
  if (lower + 1 >= timeline_.total_bits) return;  // past the end: the lanes stay as they are
  cur_bit_lower_ = lower;
  cur_bit_upper_ = lower + 1;
  // On a stopping bit the ratio is held at 1, so the interpolated values stand still while the
  // clock goes on.
  bit_delta_ratio_ = timeline_.bit_arr_stopping[lower] ? 1.0f : cur_bit_real_ - static_cast<float>(lower);
  const auto& y = timeline_.bit_arr_lane_y_disp;
  // With the clock exactly on a bit, lower equals cur_bit_ and the ratio is 0, so the height is
  // that bit's own.
  h_ = bit_delta_ratio_ * y[cur_bit_] + (1.0f - bit_delta_ratio_) * y[lower];
  scrolled_ = true;

  for (int side = 0; side < 2; ++side)
    for (int l = 0; l < 6; ++l) out_.lane_angle[side][l] = Interp(timeline_.bit_arr_lane_angle[side][l]);
  whole_tilt_plain_ = out_.lane_angle[0][5];
  out_.whole_alpha_plain = Interp(timeline_.bit_arr_lane_alpha[0][5]);
  out_.whole_alpha_gravity = Interp(timeline_.bit_arr_lane_alpha[1][5]);
  for (int l = 0; l < 5; ++l) {
    // Lane and group alpha are both in 0-255 units and multiply: 255 and 128 give about 0.5. The
    // gravity side is halved once more, so its full value is 0.5.
    out_.lane_opacity[0][l] = Interp(timeline_.bit_arr_lane_alpha[0][l]) / 255.0f * out_.whole_alpha_plain / 255.0f;
    out_.lane_opacity[1][l] =
        Interp(timeline_.bit_arr_lane_alpha[1][l]) / 255.0f * (out_.whole_alpha_gravity * 0.5f) / 255.0f;
  }
  // Notes keep fixed container heights, so the sight line climbs by the scrolled distance to meet
  // them.
  local_queue_pos_ = queue_pos_ + h_ * opt_note_speed_;
  // The glow restarts every 48 bits: 1 at the start, about 0.71 at bit 24 and close to 0 just
  // before the next restart.
  float beat = std::fmod(bit_delta_ratio_ + static_cast<float>(lower), 48.0f);
  out_.beat_glow = std::cos(beat / 96.0f * std::numbers::pi_v<float>);
}

void PlayCore::SetAutoState(int32_t bit) {
  bool autoflag = timeline_.bit_arr_partial_auto[bit] != 0;
  // Work is done only when the flag changes. The beams go out in both directions, since touch
  // reading stops or resumes here.
  if (autoflag != cur_auto_state_) {
    cur_auto_state_ = autoflag;
    state_partial_autoplay_ = autoflag;
    out_.auto_changed = true;
    out_.key_beam_plain.fill(false);
    out_.key_beam_gravity.fill(false);
  }
  out_.auto_state = cur_auto_state_;
}

void PlayCore::SetEvents() {
  int32_t txt = timeline_.bit_arr_text_event_index[cur_bit_];
  if (txt != cur_txtev_index_) {
    cur_txtev_index_ = txt;
    out_.text_changed = true;
  }
  out_.text_key = cur_txtev_index_;
  // Effects of bits a long frame skipped still fire.
  for (int32_t b = prev_bit_; b < cur_bit_; ++b)
    for (int32_t idx : timeline_.BackgroundEffectsAt(b)) out_.background_effects.push_back(idx);
  // The loop above ends before cur_bit_, so the current bit's effects fire once a later frame has
  // moved past it, and they do not fire twice.
  prev_bit_ = cur_bit_;
  for (int j = 0; j < 2; ++j) {
    out_.guidehand_pos[j] = timeline_.bit_arr_guidehand_pos[j][cur_bit_];
    out_.guidehand_size[j] = timeline_.bit_arr_guidehand_size[j][cur_bit_];
  }
}

void PlayCore::MoveNotes() {
  const float disp = -h_ * opt_note_speed_;
  for (int32_t i : t_n_) {
    Lx_NoteObj& n = notes_.n_all[i];
    if (!n.is_active || n.pos_loc.y + disp < -10000.0f) continue;
    glm::vec3 local = n.pos_loc;
    if (settings_.optimized_accel) {
      float a = n.pos_loc.y + disp;
      float shown = OptimizedAccelShownHeight(a, whole_tilt_plain_, optimized_accel_queue_y_pos_);
      // The displacement is taken off again because the container adds it when drawn. With y 3000
      // and displacement -1000 the note is 2000 up; if the curve shows 1500, y becomes 2500.
      local.y = shown - disp;
      n.tmp_pos = local;
    }
    out_.notes.push_back({i, local, local.y + disp});
  }
}

void PlayCore::ClearTouches() {
  arr_tch_.clear();
  tch_began_in_lane_.fill(false);
  // -1 means no touch in the lane, 0 a touch no note has taken yet, and another value the bit of
  // the note that took it.
  tch_target_bit_in_lane_.fill(-1);
  out_.key_beam_plain.fill(false);
  out_.key_beam_gravity.fill(false);
}

void PlayCore::ReadTouches(std::span<const TouchPoint> touches) {
  ClearTouches();
  const float half_h = static_cast<float>(settings_.screen.h) / 2.0f;
  for (const TouchPoint& t : touches) {
    if (t.y > half_h || t.x < edge_px_[0] || t.x > edge_px_[5]) continue;
    arr_tch_.push_back(t);
    // The first edge to the right of the touch decides the lane; if none of the inner edges is,
    // the touch lies in the last lane, its outer edge included.
    int lane = 4;
    for (int i = 0; i < 4; ++i)
      if (t.x < edge_px_[i + 1]) {
        lane = i;
        break;
      }
    tch_target_bit_in_lane_[lane] = 0;
    if (t.phase == TouchPhase::Began) tch_began_in_lane_[lane] = true;
    if (out_.lane_opacity[0][lane] >= 0.05f) out_.key_beam_plain[lane] = true;
    if (out_.lane_opacity[1][lane] >= 0.05f) out_.key_beam_gravity[lane] = true;
  }
}

// Judges the active notes in the window and returns the highest judgment number among kinds below
// 4, or 0 if nothing was decided.
int PlayCore::ProcessActiveNotes() {
  const auto& t = timeline_.bit_arr_music_runtime;
  int shown = 0;
  // Judging never changes t_n, so indexing it while notes are removed is safe.
  for (size_t k = 0; k < t_n_.size(); ++k) {
    Lx_NoteObj& n = notes_.n_all[t_n_[k]];
    if (!n.is_active) continue;
    int code = CalculateHitTiming(n, t[n.bit] - cur_music_runtime_);
    int j = JudgmentOf(code);
    if (n.n_kind < 4 && j > shown) shown = j;
  }
  return shown;
}

// Decides one note and returns its code, 0 while it stays undecided. delta is the note's time
// minus the clock, so it is positive before the note is due. A nonzero code also removes the note
// through DeleteNote.
int PlayCore::CalculateHitTiming(Lx_NoteObj& n, float delta) {
  const int acc = n.n_kind == kKindSingle
                      ? PotentialAccInTimingRange(delta, ranges_)
                      : PotentialAccInTimingRangeSlides(delta, ranges_.timing_range_slides[n.n_kind == kKindTrace ? 1 : 0]);
  // A new touch goes to a note only when it decides that note now; a note far from
  // its time (or already gone by) leaves it for the one that is due.
  auto takes_touch = [&](const Lx_NoteObj& note) {
    if (note.n_lane < 0 || !tch_began_in_lane_[note.n_lane]) return false;
    int32_t used = tch_target_bit_in_lane_[note.n_lane];
    // Notes on the same bit and lane may share one new touch, but a note on another bit may not
    // use it as well.
    return (used == 0 || used == note.bit) && acc != 0 && acc != kCodePassed;
  };

  if (settings_.preview) return PreviewHitTiming(n, delta, acc);
  if (n.n_type == kTypeDummy) {
    if (acc == kCodePassed) {
      DeleteNote(n, kCodeLate);
      return kCodeLate;
    }
    return 0;
  }
  if (n.n_type == kTypeMine) {
    // Mines turn the codes round: one that is touched is deleted with kCodePassed, one left alone
    // until its window is over with kCodeLate.
    if (n.n_kind == kKindSingle && takes_touch(n)) {
      tch_target_bit_in_lane_[n.n_lane] = n.bit;
      DeleteNote(n, kCodePassed);  // an extra miss
      return kCodePassed;
    }
    if (acc == kCodePassed) {
      DeleteNote(n, kCodeLate);
      return kCodeLate;
    }
    return 0;
  }

  int result;
  // Ticks do not use a new touch, and a slide point already touched early leaves it for another
  // note.
  if (!n.IsTick() && (n.n_kind == kKindSingle || n.pre_tch_acc == 0) && takes_touch(n)) {
    tch_target_bit_in_lane_[n.n_lane] = n.bit;
    result = acc;
  } else if (n.n_kind == kKindSingle) {
    result = 0;
  } else if (n.n_kind == kKindTrace) {
    result = CheckTraceTouchPositionAndState(n, acc);
  } else {
    result = CheckSlideTouchPositionAndState(n, acc);
  }
  // Under auto-play touches do not count and the note gets code 1 when its time has come.
  // Otherwise a window that has run out overrides what the touches gave.
  int final_code = state_partial_autoplay_ ? (acc > kCodeLate ? 1 : 0) : (acc == kCodePassed ? acc : result);
  if (state_partial_autoplay_ && final_code > 0) auto_judged_ = true;
  if (n.next >= 0) {
    const Lx_NoteObj& nx = notes_.n_all[n.next];
    // The body towards the next point follows this note's result: lit when the note was held or
    // hit, dark when it is undecided or missed.
    if (nx.mesh >= 0) notes_.meshes[nx.mesh].active = final_code != 0 && final_code != 7 && final_code != kCodePassed;
  }
  if (final_code > 0) DeleteNote(n, final_code);
  return final_code;
}

// The same touches and windows as the play; what differs is what happens to a note nobody
// played (it leaves unjudged once 0.2 s gone by) and to mines.
int PlayCore::PreviewHitTiming(Lx_NoteObj& n, float delta, int acc) {
  constexpr float kLeaveAfter = 0.2f;
  const bool new_touch = n.n_lane >= 0 && tch_began_in_lane_[n.n_lane];
  if (n.n_type == kTypeDummy) {
    if (delta < -kLeaveAfter) Leave(n);
    return 0;
  }
  if (n.n_type == kTypeMine) {
    const int32_t used = n.n_lane >= 0 ? tch_target_bit_in_lane_[n.n_lane] : -1;
    // Unlike in play, a mine here takes a new touch from 0.17 s before its time until it leaves,
    // without looking at acc.
    if (n.n_kind == kKindSingle && new_touch && (used == 0 || used == n.bit) && delta < 0.17f) {
      tch_target_bit_in_lane_[n.n_lane] = n.bit;
      DeleteNote(n, kCodePassed);
      return kCodePassed;
    }
    if (delta < -kLeaveAfter) Leave(n);
    return 0;
  }
  if (acc == kCodePassed) {
    if (n.next >= 0)
      if (const Lx_NoteObj& nx = notes_.n_all[n.next]; nx.mesh >= 0) notes_.meshes[nx.mesh].active = false;
    // Single notes stay on screen until 0.2 s past their time, while slide points leave as soon as
    // their window is over.
    if (delta < -kLeaveAfter || n.n_kind != kKindSingle) Leave(n);
    return 0;
  }
  int result;
  if (!n.IsTick() && (n.n_kind == kKindSingle || n.pre_tch_acc == 0) && new_touch && acc != 0) {
    const int32_t used = tch_target_bit_in_lane_[n.n_lane];
    if (used != 0 && used != n.bit) return 0;
    tch_target_bit_in_lane_[n.n_lane] = n.bit;
    result = acc;
  } else if (n.n_kind == kKindSingle) {
    result = 0;
  } else if (n.n_kind == kKindTrace) {
    result = CheckTraceTouchPositionAndState(n, acc);
  } else {
    result = CheckSlideTouchPositionAndState(n, acc);
  }
  if (state_partial_autoplay_) result = acc > kCodeLate ? 1 : 0;
  if (n.next >= 0) {
    const Lx_NoteObj& nx = notes_.n_all[n.next];
    if (nx.mesh >= 0) notes_.meshes[nx.mesh].active = result != 0 && result != 7;
  }
  if (result > 0) DeleteNote(n, result);
  return result;
}

// Gone without a judgment: no sound, no count, its body with it.
void PlayCore::Leave(Lx_NoteObj& n) {
  if ((n.n_kind == kKindJoint || n.n_kind == kKindEnd || n.n_kind == kKindBend) && n.mesh >= 0)
    notes_.meshes[n.mesh].visible = false;
  n.is_active = false;
}

void PlayCore::Rewind(float clock, int32_t from_bit, int32_t to_bit) {
  // The first call copies the notes as they stand, so it has to come before notes are judged if
  // the copy is to hold their unplayed state.
  if (fresh_notes_.empty()) fresh_notes_ = notes_.n_all;
  auto& all = notes_.n_all;
  for (size_t i = 0; i < all.size(); ++i) {
    // Notes outside from_bit (included) to to_bit (excluded) keep their present state; end_bit_
    // keeps them from entering the window on the right.
    if (all[i].bit < from_bit || all[i].bit >= to_bit) continue;
    all[i].is_active = fresh_notes_[i].is_active;
    all[i].pre_tch_acc = fresh_notes_[i].pre_tch_acc;
    all[i].tmp_pos = fresh_notes_[i].tmp_pos;
  }
  for (size_t m = 0; m < notes_.meshes.size(); ++m) {
    notes_.meshes[m].active = false;
    notes_.meshes[m].visible = false;
  }
  t_n_.clear();
  t_b_.clear();
  const auto first_note = std::find_if(all.begin(), all.end(), [&](const Lx_NoteObj& n) { return n.bit >= from_bit; });
  // Both edges start at the same note, which makes the window empty; AdvanceCurrentBit fills it
  // again below.
  n_l_ = n_r_ = static_cast<int32_t>(first_note - all.begin());
  const auto& bars = notes_.b_all;
  const auto first_bar = std::find_if(bars.begin(), bars.end(), [&](const Lx_BarLineObj& b) { return b.bit >= from_bit; });
  bar_l_ = bar_r_ = static_cast<int32_t>(first_bar - bars.begin());
  end_bit_ = to_bit;
  announced_.assign(all.size(), 0);
  announce_next_ = n_l_;
  // The bits are found again from the start: the clock went back.
  const auto& t = timeline_.bit_arr_music_runtime;
  cur_bit_ = 1;
  while (cur_bit_ < timeline_.total_bits - 1 && t[cur_bit_] < clock) ++cur_bit_;
  // Setting prev_bit_ as well keeps SetEvents from firing the background effects of the bits
  // jumped over.
  prev_bit_ = judge_bit_ = cur_bit_;
  cur_music_runtime_ = show_runtime_ = clock;
  // Lowered with the clock, or Step would drop touch events between the new clock and the old
  // start of the run.
  run_start_clock_ = std::min(run_start_clock_, clock);
  // The sight line stands at its nearest until the next frame's scroll moves it.
  local_queue_pos_ = queue_pos_;
  AdvanceCurrentBit(clock);
  Scroll();
}

// Judges a slide point by touches near its x. A finger there before the time is remembered in
// pre_tch_acc and the point waits; once the time has come it gets code 1, even if the finger has
// left since.
int PlayCore::CheckSlideTouchPositionAndState(Lx_NoteObj& n, int acc) {
  if (acc == 0 || acc == kCodeLate) return 0;
  Lx_SlideMesh* body = n.mesh >= 0 ? &notes_.meshes[n.mesh] : nullptr;
  if (acc > kCodeLate && n.pre_tch_acc > 0) {
    if (body) body->active = true;  // the note's own body, not the last one looked at
    return 1;
  }
  const float x = touch_x_[n.n_index];
  for (const TouchPoint& t : arr_tch_) {
    if (std::abs(t.x - x) > slide_range_px_) continue;
    if (acc > kCodeLate) {
      // If the body is already held, even a touch ending right now completes the point; a dark
      // body needs a finger that is still down.
      if (!body || body->active) return 1;
      if (!t.HasEnded()) {
        body->active = true;
        return 1;
      }
    } else {
      if (!t.HasEnded()) {
        n.pre_tch_acc = 1;
        return 0;
      }
      if (n.n_kind == kKindEnd) return 1;  // released within the window before its time
    }
  }
  // No touch decided or held the point, so its body goes dark, except under auto-play.
  if (body) body->active = state_partial_autoplay_;
  return 0;
}

int PlayCore::CheckTraceTouchPositionAndState(Lx_NoteObj& n, int acc) {
  if (acc == 0 || acc == kCodeLate) return 0;
  if (acc > kCodeLate && n.pre_tch_acc > 0) return 1;
  const float x = touch_x_[n.n_index];
  for (const TouchPoint& t : arr_tch_) {
    if (std::abs(t.x - x) > slide_range_px_ || t.HasEnded()) continue;
    // Only code 1 waits for the time to come; with a later or less exact code the trace is taken
    // at once.
    if (acc != 1) return 1;
    n.pre_tch_acc = 1;
    return 0;
  }
  return 0;
}

void PlayCore::DeleteNote(Lx_NoteObj& n, int acc) {
  const int j = JudgmentOf(acc);
  // announced_ stays empty until sounds are announced or the play is rewound, hence the size check
  // before the index.
  const bool announced = n.n_index < static_cast<int32_t>(announced_.size()) && announced_[n.n_index];
  if (j >= 1 && j <= 6 && settings_.keysound_vol > 0 && !announced)
    if (const int32_t slot = KeySoundSlot(n); slot >= 0)
      out_.key_sounds.push_back({slot, settings_.keysound_vol, cur_music_runtime_, n.n_index});
  if ((n.n_kind == kKindJoint || n.n_kind == kKindEnd || n.n_kind == kKindBend) && n.mesh >= 0)
    notes_.meshes[n.mesh].visible = false;
  if (n.n_kind <= kKindTrace) {
    out_.judgments.push_back({n.n_index, acc, n.n_kind, n.n_type, n.n_lane, n.is_gravity, n.pos_loc.x,
                              timeline_.bit_arr_music_runtime[n.bit], cur_music_runtime_, state_partial_autoplay_});
    // A preview updates the combo alone and leaves the score untouched.
    if (settings_.preview)
      score_.ComboData(IsLateCode(acc), j);
    else
      score_.ScoreData(IsLateCode(acc), j, n.n_type, n.seg_point, n.n_kind, n.n_impacted);
    if (score_.fastslow_request != 0) {
      fastslow_shown_ = score_.fastslow_request;
      fastslow_hide_at_ = cur_music_runtime_ + 1.0f;
    }
    if (score_.decided_this_call) out_.decided_this_frame = true;
  }
  // The note is only marked, not erased, so indices in t_n_, next and the meshes stay valid.
  n.is_active = false;
}

// Shapes the body of each slide in the window as two rows of five vertices, 0-4 at the end note
// and 5-9 at the begin note. Once the begin note has been judged, its row moves along the body
// with the hit line.
void PlayCore::SetSlide() {
  const float barpos = h_ * opt_note_speed_;  // the hit line's height in the containers
  const float r = geometry_.lane_width_ratio;
  for (int32_t i : t_n_) {
    const Lx_NoteObj& ne = notes_.n_all[i];
    if (!ne.is_active || ne.mesh < 0 || !(ne.n_kind % 3 > 0)) continue;
    Lx_SlideMesh& m = notes_.meshes[ne.mesh];
    const Lx_NoteObj& nb = notes_.n_all[m.n_b];
    m.visible = true;
    // The two notes' x values count from different lane centres. With the begin centre at -200 and
    // the end centre at 100, the begin point is shifted by -300 into the end note's space.
    const float shift = nb.x_delta_from_center - ne.x_delta_from_center;
    glm::vec3 e = settings_.optimized_accel ? ne.tmp_pos : ne.pos_loc;
    glm::vec3 b = (settings_.optimized_accel ? nb.tmp_pos : nb.pos_loc) + glm::vec3(shift, 0.0f, 0.0f);
    if (nb.bit == ne.bit) {
      m.c = 0;
      m.s = 1;
    } else {
      float dy = e.y - b.y;
      float tangent = std::abs(dy) > 1e-6f ? (e.x - b.x) / dy : 0.0f;
      // c and s are the cosine and sine of the body's slant from the vertical: a tangent of 0.75
      // gives 0.8 and 0.6. A body within one bit is flat and has c = 0, which the divisions below
      // must avoid.
      m.c = 1.0f / std::sqrt(tangent * tangent + 1.0f);
      m.s = m.c * tangent;
    }
    auto row = [&](bool this_gravity, bool other_gravity, float k) -> glm::vec3 {
      if (!this_gravity) return {64.0f * r * k, 0.0f, 0.0f};
      // Between two gravity notes, or on a flat body, the row stands at right angles to the body;
      // otherwise it lies level, so that it meets a plain note's edge.
      if (other_gravity || m.c == 0) return {10.0f * r * k * m.c, -10.0f * r * k * m.s, 0.0f};
      return {10.0f * r * k, 0.0f, 0.0f};
    };
    for (int v = 0; v < 5; ++v) m.vertex[v] = e + row(ne.is_gravity, nb.is_gravity, static_cast<float>(v - 2));
    if (nb.is_active) {
      for (int v = 0; v < 5; ++v) m.vertex[5 + v] = b + row(nb.is_gravity, ne.is_gravity, static_cast<float>(v - 2));
      continue;
    }
    // Held: the begin row follows the hit line along the body.
    float dy = e.y - b.y;
    // With the begin at 1000, the end at 1400 and the hit line at 1100, the fraction is 0.25. A
    // flat body has no height to divide by and counts as finished.
    float f = std::abs(dy) > 1e-6f ? (barpos - b.y) / dy : 1.0f;
    // The clamp keeps the row on the body when the begin note was hit early or the end is already
    // below the line.
    float fc = std::clamp(f, 0.0f, 1.0f);
    glm::vec3 p = b + (e - b) * fc;
    m.effect_pos = p;
    for (int v = 0; v < 5; ++v) {
      float k = static_cast<float>(v - 2);
      glm::vec3 off;
      if (!nb.is_gravity) {
        off = {64.0f * r * k, 0.0f, 0.0f};
      } else {
        float mult = ne.is_gravity ? 1.0f : 6.0f * fc;
        // A level cut through a slanted band is wider than the band, hence the division by c: at c
        // = 0.8 a step of 10 becomes 12.5.
        off = m.c != 0 ? glm::vec3(10.0f * r * k / m.c * mult, 0.0f, 0.0f)
                       : glm::vec3(0.0f, -10.0f * r * k * m.s * mult, 0.0f);
      }
      m.vertex[5 + v] = p + off;
    }
  }
}

}  // namespace lx
