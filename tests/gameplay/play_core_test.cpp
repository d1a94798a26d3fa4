/*
 * Plays small charts through PlayCore frame by frame with made-up touches and checks the
 * judgments, scores, sounds and picture data that come out. A Rig creates the core, starts its
 * audio and gathers the judgments and key sounds of the frames stepped through it. Tests then move
 * the clock to a time near a note, put touches on a lane, and ask for the code the note received.
 * At a tempo of 120 a bit lasts about 0.0104 s, which turns the bit distances in these charts into
 * timing windows.
 */
#include "gameplay/play_core.h"

#include <gtest/gtest.h>

#include <cmath>

#include "gameplay/note_rules.h"

namespace {

using namespace lx;

int Code(const char* two) {
  auto v = [](char c) { return c <= '9' ? c - '0' : c - 'A' + 10; };
  return 100 * v(two[0]) + v(two[1]);
}

// An emptied gauge ends a play before its last note, so tests about single notes leave it at None
// and just those about the gauge ask for another.
PlaySettings Settings(GaugeType g = GaugeType::None) {
  PlaySettings s;
  s.gauge = GaugeValues(g);
  return s;
}

// Judgments and sounds are reported per frame, so they are copied here and a test can ask about a
// note many frames after it was judged.
struct Rig {
  std::unique_ptr<PlayCore> core;
  std::vector<JudgmentEvent> judged;
  std::vector<KeySoundRequest> sounds;

  explicit Rig(PlayChartBuilder& b, PlaySettings s = Settings()) {
    auto r = PlayCore::Create(b.Build(), s);
    EXPECT_TRUE(r.ok()) << r.message();
    core = r.take();
    // Until the audio has started the core stays in its lead-in and the clock does not move, so no
    // note would come due.
    core->SetAudioStarted(true);
  }
  float T(int bit) const { return core->timeline().bit_arr_music_runtime[bit]; }
  // One frame ending at clock t (seconds) with these touches.
  const FrameOutput& At(float t, std::vector<TouchPoint> touches = {}) {
    // Step wants the length of a frame while tests think in clock times, so the current clock is
    // taken off. Frames stepped on the core directly add nothing to judged or sounds.
    const FrameOutput& f = core->Step(t - core->cur_music_runtime(), touches);
    judged.insert(judged.end(), f.judgments.begin(), f.judgments.end());
    sounds.insert(sounds.end(), f.key_sounds.begin(), f.key_sounds.end());
    return f;
  }
  // Aims at the middle of the lane, a quarter of the screen height up, because touches in the
  // upper part are ignored. The id names the finger: keep it to continue a touch, change it for a
  // new one.
  TouchPoint Lane(int lane, TouchPhase ph, int id = 1) const {
    const auto& e = core->edge_x_pos();
    return {id, (e[lane] + e[lane + 1]) / 2, core->settings().screen.h / 4.0f, ph};
  }
  // Gives the first code recorded for a note on that bit, or -1 when none was judged. Where
  // several notes share the bit, pass the channel to tell them apart.
  int CodeOf(int bit, int channel = -1) const {
    for (const auto& j : judged) {
      const auto& n = core->notes().n_all[j.note];
      if (n.bit == bit && (channel < 0 || n.channel == channel)) return j.code;
    }
    return -1;
  }
  // Runs on to the end without touches.
  void Finish() {
    // The limit of 2000 frames, about 33 s of play, ends the loop for a play that never gets
    // decided, so a test fails instead of hanging.
    for (int i = 0; i < 2000 && !core->decided(); ++i) At(core->cur_music_runtime() + 1.0f / 60);
  }
};

TEST(PlayCore, ClockStartsAtTheStandbyPlusOffset) {
  PlayChartBuilder b(120, 2);
  b.Note(384, 1, 11);
  PlaySettings s = Settings();
  s.note_sync = 0.1f;
  auto r = PlayCore::Create(b.Build(), s);
  ASSERT_TRUE(r.ok());
  EXPECT_FLOAT_EQ(r.value()->cur_music_runtime(), 1.933f);
  // Lead-in: the clock stands still and nothing is judged.
  r.value()->Step(0.5f, {});
  EXPECT_FLOAT_EQ(r.value()->cur_music_runtime(), 1.933f);
}

TEST(PlayCore, TapTimingByTouch) {
  struct Row {
    float offset;  // touch time minus note time
    int code;
  };
  // Codes come from note time less touch time, so the sign turns round: a touch 0.02 s late gives
  // 9, which is 8 for late plus 1, and one 0.16 s early gives 7.
  const Row rows[] = {{-0.02f, 1}, {0.02f, 9}, {-0.04f, 2}, {-0.07f, 3}, {0.12f, 12}, {-0.16f, 7}};
  for (const Row& row : rows) {
    PlayChartBuilder b(120, 2);
    b.Note(384, 1, 11);
    Rig rig(b);
    rig.At(rig.T(384) - 0.5f);
    rig.At(rig.T(384) + row.offset, {rig.Lane(0, TouchPhase::Began)});
    EXPECT_EQ(rig.CodeOf(384), row.code) << row.offset;
  }
  // Too early to count: nothing happens and the note waits.
  PlayChartBuilder b(120, 2);
  b.Note(384, 1, 11);
  Rig rig(b);
  // 0.18 s lies beyond the early edge of 0.17 s. The second touch has a new id, since the first
  // finger has used up its beginning.
  rig.At(rig.T(384) - 0.18f, {rig.Lane(0, TouchPhase::Began)});
  EXPECT_TRUE(rig.judged.empty());
  rig.At(rig.T(384) - 0.01f, {rig.Lane(0, TouchPhase::Began, 2)});
  EXPECT_EQ(rig.CodeOf(384), 1);
}

TEST(PlayCore, OneTouchJudgesOneBitOfALane) {
  PlayChartBuilder b(120, 2);
  // Bit 386 is just 0.02 s after bit 384 and well inside the timing window, so it is the rule of
  // one bit per touch, not the time, that keeps it waiting.
  b.Note(384, 1, 12).Note(384, 1, 22).Note(386, 1, 12).Note(384, 1, 13);
  Rig rig(b);
  rig.At(rig.T(384) - 0.01f, {rig.Lane(1, TouchPhase::Began)});
  EXPECT_EQ(rig.CodeOf(384, 12), 1);
  EXPECT_EQ(rig.CodeOf(384, 22), 1);  // the gravity note of the same bit
  EXPECT_EQ(rig.CodeOf(386), -1);     // another bit of the lane waits for its own touch
  EXPECT_EQ(rig.CodeOf(384, 13), -1); // another lane
  ASSERT_EQ(rig.sounds.size(), 2u);
  // The two sounds may come in either order; slots 0 and 1 add up to 1 both ways.
  EXPECT_EQ(rig.sounds[0].slot + rig.sounds[1].slot, 1);  // note sound and gravity sound
}

TEST(PlayCore, TouchesOutsideThePlayAreaAreIgnored) {
  PlayChartBuilder b(120, 2);
  b.Note(384, 1, 11).Note(384, 1, 15);
  Rig rig(b);
  TouchPoint upper = rig.Lane(0, TouchPhase::Began);
  upper.y = rig.core->settings().screen.h * 0.75f;
  TouchPoint outside{2, rig.core->edge_x_pos()[5] + 5, 100, TouchPhase::Began};
  const auto& f = rig.At(rig.T(384) - 0.01f, {upper, outside});
  EXPECT_TRUE(f.judgments.empty());
  EXPECT_FALSE(f.key_beam_plain[0]);
  EXPECT_FALSE(f.key_beam_plain[4]);
  // The right edge itself still belongs to lane 4, whereas 5 pixels beyond it was outside.
  TouchPoint edge{3, rig.core->edge_x_pos()[5], 100, TouchPhase::Began};
  const auto& g = rig.At(rig.T(384) - 0.005f, {edge});
  EXPECT_TRUE(g.key_beam_plain[4]);
  EXPECT_EQ(rig.CodeOf(384, 15), 1);
}

TEST(PlayCore, FourKeyModeSplitsTheMiddleBetweenLanesOneAndThree) {
  PlayChartBuilder b(120, 2);
  b.Note(384, 1, 12).Note(386, 1, 14);
  b.chart().extra_commands.push_back("4KEY_MODE");
  Rig rig(b);
  const auto& e = rig.core->edge_x_pos();
  // The middle lane shrinks to no width, so one pixel left of the shared edge falls in lane 1 and
  // the edge itself in lane 3.
  EXPECT_EQ(e[2], e[3]);
  rig.At(rig.T(384) - 0.01f, {{1, e[2] - 1, 100, TouchPhase::Began}});
  EXPECT_EQ(rig.CodeOf(384), 1);
  rig.At(rig.T(386) - 0.01f, {{2, e[2], 100, TouchPhase::Began}});
  EXPECT_EQ(rig.CodeOf(386), 1);
}

TEST(PlayCore, MinesHitByNewTouchesOnly) {
  struct Row {
    float offset;
    bool hit;
  };
  // A mine can be hit from 0.17 s before its time to 0.15 s after it, and the rows lie just inside
  // and just outside those limits.
  const Row rows[] = {{-0.169f, true}, {0.0f, true}, {0.149f, true}, {-0.18f, false}, {0.16f, false}};
  for (const Row& row : rows) {
    PlayChartBuilder b(120, 4);
    // The note at bit 700 keeps the play from being decided before the mine has gone by. Missing
    // it is an ordinary miss and does not add to acc_extra_miss.
    b.Note(384, 1, 11).Note(480, 1, 51).Note(700, 1, 12);
    Rig rig(b);
    rig.At(rig.T(384), {rig.Lane(0, TouchPhase::Began, 1)});
    rig.At(rig.T(480) + row.offset, {rig.Lane(0, TouchPhase::Began, 2)});
    rig.Finish();
    EXPECT_EQ(rig.core->Detail().acc_extra_miss, row.hit ? 1 : 0) << row.offset;
  }
  // A finger resting on the lane as the mine passes is not a hit.
  PlayChartBuilder b(120, 3);
  b.Note(384, 1, 11).Note(480, 1, 51).Note(700, 1, 12);
  Rig rig(b);
  rig.At(rig.T(384), {rig.Lane(0, TouchPhase::Began)});
  for (int bit = 386; bit < 520; bit += 2) rig.At(rig.T(bit), {rig.Lane(0, TouchPhase::Stationary)});
  // A mine that passes without a hit still gets a code, kCodeLate, which costs nothing.
  EXPECT_EQ(rig.CodeOf(480), kCodeLate);
  rig.Finish();
  EXPECT_EQ(rig.core->Detail().acc_extra_miss, 0);
}

TEST(PlayCore, AStaleTouchNeverHitsAMineWhileTouchesAreNotRead) {
  PlayChartBuilder b(120, 3);
  b.Note(300, 1, 12).Note(400, 1, 51).Note(600, 1, 12);
  // The auto part covers 100 bits from 385. The touch at bit 380 is 0.21 s ahead of the mine and
  // out of reach, while bit 396 is 0.04 s ahead and within it.
  b.chart().partial_auto.push_back({385, 100, 0});
  Rig rig(b);
  // The touch begins while touches are read, well before the mine's window...
  rig.At(rig.T(380), {rig.Lane(0, TouchPhase::Began)});
  // ...and the next frame falls in an auto-played stretch with the mine due.
  const auto& f = rig.At(rig.T(396), {rig.Lane(0, TouchPhase::Stationary)});
  EXPECT_TRUE(f.auto_state);
  EXPECT_FALSE(f.key_beam_plain[0]);
  rig.Finish();
  EXPECT_EQ(rig.core->Detail().acc_extra_miss, 0);
  EXPECT_EQ(rig.CodeOf(400), kCodeLate);
}

TEST(PlayCore, AFarSlidePointLeavesTheTouchToTheTapThatIsDue) {
  PlayChartBuilder b(120, 4);
  // The slide's end comes 280 bits, about 2.9 s, after the tap on the same lane, so a search for
  // any active note there could find either one.
  b.Note(300, 101, 11).Note(700, 103, 11).Note(420, 1, 11);
  Rig rig(b);
  rig.At(rig.T(300), {rig.Lane(0, TouchPhase::Began, 1)});
  rig.At(rig.T(300) + 0.02f, {rig.Lane(0, TouchPhase::Ended, 1)});
  EXPECT_EQ(rig.CodeOf(300), 1);
  // The slide's end is active since its start was; it must not take this touch.
  rig.At(rig.T(420) - 0.01f, {rig.Lane(0, TouchPhase::Began, 2)});
  EXPECT_EQ(rig.CodeOf(420), 1);
}

TEST(PlayCore, SlideHeldThroughScoresEveryPoint) {
  PlayChartBuilder b(120, 3);
  b.Note(300, 101, 13).Note(348, 102, 13).Note(396, 103, 13);
  Rig rig(b);
  rig.At(rig.T(300) - 0.01f, {rig.Lane(2, TouchPhase::Began)});
  bool held_seen = false;
  for (int bit = 301; bit <= 420; ++bit) {
    rig.At(rig.T(bit), {rig.Lane(2, TouchPhase::Stationary)});
    // The body is active only while it is being held, so the flag gathers over the frames instead
    // of being read once after the end.
    for (const auto& m : rig.core->meshes()) held_seen |= m.active;
  }
  EXPECT_TRUE(held_seen);
  ASSERT_TRUE(rig.core->decided());
  auto d = rig.core->Detail();
  EXPECT_EQ(d.total_note_count, 3 + 2);  // start, joint, end and the ticks at 324 and 372
  EXPECT_EQ(d.acc_perfect_best, d.total_note_count);
  EXPECT_EQ(d.clear_state, static_cast<int>(ClearState::Perfect));
  EXPECT_EQ(d.score, 1000000.0f);
  // Joint and end sound the tick slot; ticks are silent.
  int tick_sounds = 0;
  for (const auto& s : rig.sounds) tick_sounds += s.slot == 2;
  EXPECT_EQ(tick_sounds, 2);
}

TEST(PlayCore, AnEarlyTouchedSlidePointHoldsItsOwnBody) {
  PlayChartBuilder b(120, 3);
  b.Note(300, Code("A0"), 13).Note(320, Code("A5"), 13).Note(420, Code("AZ"), 13);
  Rig rig(b);
  // The start goes by untouched, so nothing holds the body up to the joint.
  rig.At(rig.T(300) - 0.5f);
  rig.At(rig.T(300) + 0.16f);
  EXPECT_EQ(rig.CodeOf(300), kCodePassed);
  int joint = -1;
  for (const auto& n : rig.core->notes().n_all)
    if (n.bit == 320) joint = n.n_index;
  // A point's mesh is the body that leads up to it, here the one from the missed start to the
  // joint.
  const int own = rig.core->notes().n_all[joint].mesh;
  EXPECT_FALSE(rig.core->meshes()[own].active);
  // A finger arrives within the window before the joint, then its time comes.
  rig.At(rig.T(320) - 0.05f, {rig.Lane(2, TouchPhase::Moved)});  // (T(320) - T(300) is 0.21 s)
  // A slide point touched ahead of its time is not judged yet. It waits until the note's time and
  // then counts as 1, and a moving finger will do, with no new touch needed.
  EXPECT_EQ(rig.CodeOf(320), -1);
  rig.At(rig.T(320) + 0.005f, {rig.Lane(2, TouchPhase::Moved)});
  EXPECT_EQ(rig.CodeOf(320), 1);
  EXPECT_TRUE(rig.core->meshes()[own].active);
}

TEST(PlayCore, SlideEndReleasedJustBeforeItsTimeCounts) {
  // The 20 bits of the slide last 0.208 s, so the second release comes just 0.008 s after the
  // start, far too early for the end to count.
  for (auto [release_before, want] : {std::pair{0.05f, 1}, {0.2f, kCodePassed}}) {
    PlayChartBuilder b(120, 3);
    b.Note(300, 101, 13).Note(320, 103, 13);
    Rig rig(b);
    rig.At(rig.T(300) - 0.01f, {rig.Lane(2, TouchPhase::Began)});
    float release = rig.T(320) - release_before;
    for (float t = rig.T(300); t < release; t += 0.01f) rig.At(t, {rig.Lane(2, TouchPhase::Stationary)});
    rig.At(release, {rig.Lane(2, TouchPhase::Ended)});
    rig.Finish();
    EXPECT_EQ(rig.CodeOf(320), want) << release_before;
  }
}

TEST(PlayCore, SlideChecksHoldAtEveryScreenSize) {
  for (ScreenSize screen : {ScreenSize{960, 540}, ScreenSize{1920, 1080}, ScreenSize{3840, 2160}, ScreenSize{2400, 1080}}) {
    // The finger stops at 0.9 or 1.1 of the range that the core reports in pixels for this screen,
    // so the limit is tested without writing pixel counts here. The last size also has a wider
    // shape than the others.
    for (auto [fraction, held] : {std::pair{0.9f, true}, {1.1f, false}}) {
      PlayChartBuilder b(120, 3);
      b.Note(300, 101, 11).Note(400, 103, 11);
      PlaySettings s = Settings();
      s.screen = screen;
      Rig rig(b, s);
      rig.At(rig.T(300), {rig.Lane(0, TouchPhase::Began)});
      // The finger slides sideways to within (or just past) the slide range.
      const int end_index = [&] {
        for (const auto& n : rig.core->notes().n_all)
          if (n.n_kind == kKindEnd) return n.n_index;
        return -1;
      }();
      float x = rig.core->NoteTouchX(end_index) + fraction * rig.core->slide_width_range_px();
      for (int bit = 302; bit <= 420; bit += 2) rig.At(rig.T(bit), {{1, x, screen.h / 4.0f, TouchPhase::Moved}});
      EXPECT_EQ(rig.CodeOf(400), held ? 1 : kCodePassed) << screen.w << "x" << screen.h << " " << fraction;
    }
  }
}

TEST(PlayCore, TraceNeedsAFingerInPlace) {
  PlayChartBuilder b(120, 3);
  b.Note(300, Code("Z5"), 14).Note(400, Code("Z5"), 14);
  Rig rig(b);
  // The finger lands about 0.1 s before the trace and then just rests, which is enough for a
  // trace. Finish passes no touches, so the second trace finds no finger and is missed.
  for (int bit = 290; bit <= 310; ++bit) rig.At(rig.T(bit), {rig.Lane(3, bit == 290 ? TouchPhase::Began : TouchPhase::Stationary)});
  EXPECT_EQ(rig.CodeOf(300), 1);
  rig.Finish();
  EXPECT_EQ(rig.CodeOf(400), kCodePassed);
}

TEST(PlayCore, DummiesPassSilently) {
  PlayChartBuilder b(120, 3);
  b.Note(300, 1, 31).Note(400, 1, 11);
  Rig rig(b);
  rig.At(rig.T(300), {rig.Lane(0, TouchPhase::Began)});
  EXPECT_EQ(rig.CodeOf(300), -1);
  rig.At(rig.T(400), {rig.Lane(0, TouchPhase::Began, 2)});
  // A touch on a dummy is not judged at all; the code arrives once the dummy has gone by, and the
  // note count leaves it out.
  EXPECT_EQ(rig.CodeOf(300), kCodeLate);
  ASSERT_TRUE(rig.core->decided());
  EXPECT_EQ(rig.core->Detail().total_note_count, 1);
  EXPECT_EQ(rig.core->Detail().clear_state, static_cast<int>(ClearState::Perfect));
}

TEST(PlayCore, FullAutoPlayIsPerfect) {
  PlayChartBuilder b(150, 4);
  // The chart mixes taps, an impact note, slides, a mine, a dummy and a hidden trace, so auto-play
  // must also leave the mine alone to finish without an extra miss.
  b.Note(300, 1, 11).Note(300, 2, 25).Note(320, 101, 12).Note(360, 102, 22).Note(420, 103, 12);
  b.Note(430, 1, 53).Note(440, 1, 34).Note(450, Code("ZA"), 95).Note(460, Code("C0"), 14).Note(500, Code("CZ"), 14);
  PlaySettings s = Settings(GaugeType::DefaultGauge);
  s.autoplay = true;
  Rig rig(b, s);
  const auto& f = rig.At(rig.T(200), {rig.Lane(3, TouchPhase::Began)});
  EXPECT_FALSE(f.key_beam_plain[3]);
  rig.Finish();
  auto d = rig.core->Detail();
  EXPECT_EQ(d.clear_state, static_cast<int>(ClearState::Perfect));
  EXPECT_EQ(d.score, 1000000.0f);
  EXPECT_EQ(d.ex_score, 3 * d.total_note_count);
  EXPECT_EQ(d.acc_extra_miss, 0);
  EXPECT_EQ(d.acc_perfect_best, d.total_note_count);
}

TEST(PlayCore, MissingEverythingFailsWithTheGauge) {
  PlayChartBuilder b(120, 8);
  // The notes are 40 bits, about 0.42 s, apart, so they are missed one after another. The gauge is
  // empty after 20 of the 30, and the last ten are never judged.
  for (int i = 0; i < 30; ++i) b.Note(300 + 40 * i, 1, 11 + i % 5);
  Rig rig(b, Settings(GaugeType::DefaultGauge));
  rig.Finish();
  auto d = rig.core->Detail();
  EXPECT_EQ(d.clear_state, static_cast<int>(ClearState::Failed));
  EXPECT_EQ(d.acc_miss, 20);  // decided when the gauge emptied
  EXPECT_EQ(d.score, 0.0f);
}

TEST(PlayCore, ActivationWindowAndBarLines) {
  PlayChartBuilder b(120, 12);
  for (int bar = 1; bar <= 10; ++bar) b.Note(192 * (bar + 1), 1, 11);
  Rig rig(b);
  rig.At(rig.T(199));  // the window uses the scroll of the frame before
  const auto& f = rig.At(rig.T(200));
  // 20000 units ahead at 10 units x speed 5 per bit: 400 bits.
  for (int32_t i : rig.core->active_notes()) EXPECT_LT(rig.core->notes().n_all[i].bit, 200 + 400 + 2);
  // From bit 200 the window reaches to about bit 600. The notes lie 192 bits apart from bit 384,
  // so 384 and 576 are inside and 768 is not.
  EXPECT_EQ(rig.core->active_notes().size(), 2u);  // bits 384 and 576
  EXPECT_FALSE(f.bars.empty());
  for (int32_t bi : f.bars) EXPECT_LT(rig.core->notes().b_all[bi].bit, 200 + 402);
  EXPECT_FLOAT_EQ(f.LaneDisplacement.y, -f.h * 5.0f);
  for (const auto& v : f.notes) EXPECT_GE(v.height, 0.0f);
}

TEST(PlayCore, ScrollStopsDuringAStopAndEffectsOfSkippedBitsFire) {
  PlayChartBuilder b(120, 3);
  b.Note(500, 1, 11);
  b.chart().stops.push_back({300, 96});
  b.chart().background_effects = {{250, 1}, {251, 11}, {251, 75}};
  Rig rig(b);
  rig.At(rig.T(240));
  const auto& f = rig.At(rig.T(260));  // one long frame over bits 241-260
  ASSERT_EQ(f.background_effects.size(), 3u);
  EXPECT_EQ(f.background_effects[2], 75);
  // The stop of 96 bits lasts 1 s at this tempo, so both samples, at 0.2 s and 0.5 s, fall inside
  // it. The Step of 0 reads the height again without moving the clock.
  rig.At(rig.T(300) + 0.2f);
  float h1 = rig.core->Step(0.0f, {}).h;
  rig.At(rig.T(300) + 0.5f);
  float h2 = rig.core->Step(0.0f, {}).h;
  EXPECT_FLOAT_EQ(h1, h2);
  EXPECT_FLOAT_EQ(h1, rig.core->timeline().bit_arr_lane_y_disp[301]);
}

TEST(PlayCore, LaneOpacityAndTilt) {
  PlayChartBuilder b(120, 3);
  b.Note(500, 1, 11);
  // The first index is the side, plain then gravity, and entry 5 of the second stands for the
  // whole side. The change of -127.5 starts at bit 200 and is complete by bit 250: 255 - 127.5
  // leaves 127.5, an opacity of 0.5.
  b.chart().lane_alpha[0][5].push_back({200, 10, -127.5f, 1});
  b.chart().lane_alpha[0][1].push_back({200, 10, -255.0f, 1});
  b.chart().lane_alpha[1][5].push_back({200, 10, 0.0f, 1});
  Rig rig(b);
  const auto& f = rig.At(rig.T(250));
  EXPECT_FLOAT_EQ(f.whole_alpha_plain, 127.5f);
  EXPECT_FLOAT_EQ(f.lane_opacity[0][0], 0.5f);
  EXPECT_FLOAT_EQ(f.lane_opacity[0][1], 0.0f);
  EXPECT_FLOAT_EQ(f.lane_opacity[1][0], 0.5f);  // gravity lanes at half the group opacity
  EXPECT_FLOAT_EQ(f.lane_angle[0][5], 48.0f);
  TouchPoint t = rig.Lane(1, TouchPhase::Began);
  const auto& g = rig.At(rig.T(251), {t, rig.Lane(0, TouchPhase::Began, 2)});
  EXPECT_FALSE(g.key_beam_plain[1]);  // an invisible lane shows no beam
  EXPECT_TRUE(g.key_beam_plain[0]);
  // Lane 1 is invisible on the plain side alone, so the same touch still lights its gravity beam.
  EXPECT_TRUE(g.key_beam_gravity[1]);
}

TEST(PlayCore, UnplayableChartsAreReported) {
  PlayChartBuilder none(120, 2);
  // Two different refusals: a chart whose sole note is a dummy, and below it a chart with a
  // countable note but a tempo of 0.
  none.Note(200, 1, 31);
  auto r = PlayCore::Create(none.Build(), Settings());
  EXPECT_FALSE(r.ok());
  EXPECT_FALSE(r.message().empty());
  PlayChartBuilder no_bpm(0, 2);
  no_bpm.Note(200, 1, 11);
  EXPECT_FALSE(PlayCore::Create(no_bpm.Build(), Settings()).ok());
}

TEST(PlayCore, LargeNegativeOffsetDoesNotReadBeforeTheFirstBit) {
  PlayChartBuilder b(200, 2);  // the first bit lies at 0.8 s
  b.Note(300, 1, 11);
  PlaySettings s = Settings();
  s.note_sync = -1.5f;
  Rig rig(b, s);
  const auto& f = rig.At(rig.core->cur_music_runtime() + 0.001f);
  // The offset puts the clock ahead of bit 0, and the bit position must be held at 0 there, since
  // the timeline arrays are indexed by bit.
  EXPECT_GE(f.cur_bit_real, 0.0f);
  EXPECT_TRUE(std::isfinite(f.h));
}

}  // namespace

namespace {

TEST(PlayCore, SlideBodyRowsFollowThePointsAndTheHitLine) {
  PlayChartBuilder b(120, 3);
  b.Note(300, 101, 11).Note(396, 103, 12);
  PlaySettings s = Settings();
  // With the optimized acceleration off, height grows evenly with the scroll, so the expected
  // points are simply the timeline values times the speed of 2.5.
  s.optimized_accel = false;
  s.opt_note_speed = 2.5f;
  Rig rig(b, s);
  const auto& y = rig.core->timeline().bit_arr_lane_y_disp;
  ASSERT_EQ(rig.core->meshes().size(), 1u);
  rig.At(rig.T(250));
  // m refers to the core's own mesh, so the checks after later frames read its new state through
  // the same name.
  const Lx_SlideMesh& m = rig.core->meshes()[0];
  EXPECT_TRUE(m.visible);
  const glm::vec3 e(0.0f, y[396] * 2.5f, 0.0f);
  const glm::vec3 begin(-340.0f, y[300] * 2.5f, 0.0f);  // lane 0 seen from lane 1's container
  // Vertices 0, 2 and 4 are the left edge, middle and right edge of the end row, 128 to either
  // side, and vertex 7 is the middle of the begin row.
  EXPECT_NEAR(m.vertex[2].x, e.x, 1e-3);
  EXPECT_NEAR(m.vertex[2].y, e.y, 1e-2);
  EXPECT_NEAR(m.vertex[0].x, e.x - 128.0f, 1e-3);
  EXPECT_NEAR(m.vertex[4].x, e.x + 128.0f, 1e-3);
  EXPECT_NEAR(m.vertex[7].x, begin.x, 1e-3);
  EXPECT_NEAR(m.vertex[7].y, begin.y, 1e-2);
  // c is the cosine of the body's lean from upright. The 96 bits are 2400 units high at this speed
  // and 340 across, which gives about 0.990.
  EXPECT_NEAR(m.c, 1.0f / std::sqrt(1.0f + std::pow(340.0f / (e.y - begin.y), 2.0f)), 1e-5);

  // Held halfway: the begin row sits where the body crosses the hit line.
  rig.At(rig.T(300), {rig.Lane(0, TouchPhase::Began)});
  EXPECT_EQ(rig.CodeOf(300), 1);
  rig.At(rig.T(348), {rig.Lane(0, TouchPhase::Moved)});
  EXPECT_TRUE(m.active);
  glm::vec3 mid = (e + begin) * 0.5f;
  // Bit 348 is halfway from 300 to 396. One bit is 25 units high and about 3.5 across, so both
  // tolerances allow a little over half a bit.
  EXPECT_NEAR(m.vertex[7].x, mid.x, 2.0);
  EXPECT_NEAR(m.vertex[7].y, mid.y, 15.0);
  EXPECT_NEAR(m.effect_pos.y, m.vertex[7].y, 1e-3);
  // The finger moves over to lane 1, where the end lies; once the end is judged and gone, the body
  // is no longer drawn.
  for (int bit = 350; bit <= 420; bit += 2) rig.At(rig.T(bit), {rig.Lane(1, TouchPhase::Moved)});
  EXPECT_EQ(rig.CodeOf(396), 1);
  EXPECT_FALSE(m.visible);
}

}  // namespace
