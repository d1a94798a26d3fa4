/*
 * Parses small scores written inline and checks the expanded song, the error texts, pitch and
 * chord reading, and the conversion from beats to seconds. ParseScore returns either a song or an
 * error, so a test asserts on the song before it looks inside. The timing test compares SecondsAt
 * with TimelineSeconds, a second clock that walks the song bit by bit, so that a mistake in one
 * does not hide in the other. Positions are in beats from the start of the song, on a grid of 48
 * to the beat.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "score/score.h"

namespace {

using lx::score::ParseScore;

// The phrase lasts 1 + 1 + .5 + .5 + 1 = 4 beats, half of the 8-beat section, and is not repeated
// to fill it. Two passes of the section therefore give 8 lead notes.
const char* const kSmall = R"(
title Tiny
bpm 120
phrase p
  c5:1 e5:1 g5:.5 f#5:.5 r:1 # a comment after notes
end
section a 2
  chords C G/B
  drums back
  bass root4
  lead p
end
form a*2
)";

TEST(ScoreParse, SmallScoreExpandsSectionsInFormOrder) {
  auto r = ParseScore(kSmall);
  ASSERT_TRUE(r.song) << r.error;
  const auto& s = *r.song;
  EXPECT_EQ(s.title, "Tiny");
  ASSERT_EQ(s.sections.size(), 2u);
  // Bars count from 0, so the second pass starts at bar 2, which is beat 2 * 4 = 8.
  EXPECT_EQ(s.sections[1].first_bar, 2);
  EXPECT_DOUBLE_EQ(s.sections[1].start_beat, 8);
  EXPECT_DOUBLE_EQ(s.total_beats, 16);
  ASSERT_EQ(s.bars.size(), 4u);
  int leads = 0, bass = 0;
  for (const auto& e : s.events) {
    if (e.track == lx::score::Track::Lead) ++leads;
    if (e.track == lx::score::Track::Bass) ++bass;
  }
  EXPECT_EQ(leads, 8);   // four notes per phrase, the rest dropped
  EXPECT_EQ(bass, 16);   // one quarter per beat
  // "G/B" puts B in the bass; "f#5" is a note, not a comment.
  bool saw_b = false, saw_fs = false;
  // Pitches are semitone numbers with c4 = 60. B leaves 11 when divided by 12 in any octave, and
  // f#5 is 60 + 12 + 6 = 78.
  for (const auto& e : s.events) {
    saw_b |= e.track == lx::score::Track::Bass && e.pitch % 12 == 11;
    saw_fs |= e.track == lx::score::Track::Lead && e.pitch == 78;
  }
  EXPECT_TRUE(saw_b);
  EXPECT_TRUE(saw_fs);
  // Events of all tracks share one list ordered by beat, and several may fall on the same beat.
  for (size_t i = 1; i < s.events.size(); ++i) EXPECT_LE(s.events[i - 1].beat, s.events[i].beat);
}

TEST(ScoreParse, ErrorsNameTheLineAndTheReason) {
  struct Case { const char* text; const char* expect; };
  const Case cases[] = {
      {"bpm 20\nform a\n", "line 1: bpm must be a number from 40 to 300"},
      {"bpm fast\n", "line 1: bpm must be"},
      {"tempo 120\n", "line 1: unknown keyword 'tempo'"},
      {"phrase p\n  h4:1\nend\n", "line 2: bad pitch 'h4'"},
      {"phrase p\n  c4\nend\n", "line 2: note 'c4' needs ':' and a length"},
      {"phrase p\n  c4:0\nend\n", "line 2: bad length in 'c4:0'"},
      {"section a 4\n  chords Xm\nend\n", "line 2: bad chord 'Xm'"},
      {"section a 4\n  chords C\n", "line 1: block 'a' is not closed with 'end'"},
      {"end\n", "line 1: 'end' without an open block"},
      {"groove g\n  kick x..\nend\n", "line 2: groove steps must come in whole beats"},
      {"groove g\n  cowbell x...\nend\n", "line 2: unknown drum piece 'cowbell'"},
      {"groove g\n  kick x.y.\nend\n", "line 2: steps may only hold"},
      {"section a 4\n  beats 9\nend\n", "line 2: beats per bar must be from 2 to 7"},
      {"section a 4\n  stop 0 0.3 1\nend\n", "line 2: stop position and length must be whole 48ths"},
      {"section a 4\n  wobble 3\nend\n", "line 2: unknown section keyword 'wobble'"},
      {"bpm 120\n", "no 'form' line"},
      {"form a\n", "line 1: section 'a' is not defined"},
      {"section a 2\n  lead p\nend\nform a\n", "phrase 'p' is not defined"},
      {"phrase p\n  c4:9\nend\nsection a 2\n  lead p\nend\nform a\n", "the melody runs past the section's end"},
      {"phrase p\n  c4:1/7 c4:1\nend\nsection a 2\n  lead p\nend\nform a\n", "off the 48-to-the-beat grid"},
      {"section a 3\n  chords C G\nend\nform a\n", "2 chord bars do not divide 3 bars"},
      {"section a 2\n  drums nothing\nend\nform a\n", "groove 'nothing' is not defined"},
      {"section a 2\nend\nsection a 2\nend\n", "line 4: section 'a' defined twice"},
      {"section a 2\nend\nform a\npreview b\n", "preview section 'b' is not in the form"},
      {"section a 2\n  chords C\n  bass thump\nend\nform a\n", "unknown bass style 'thump'"},
  };
  for (const auto& c : cases) {
    auto r = ParseScore(c.text);
    EXPECT_FALSE(r.song) << c.text;
    // Only part of the message has to match, so a case may leave out the line number or the end of
    // the text.
    EXPECT_NE(r.error.find(c.expect), std::string::npos) << "input:\n" << c.text << "\ngot: " << r.error;
  }
}

TEST(ScoreParse, PitchesAndChords) {
  EXPECT_EQ(lx::score::ParsePitch("c4"), 60);
  EXPECT_EQ(lx::score::ParsePitch("a4"), 69);
  EXPECT_EQ(lx::score::ParsePitch("eb4"), 63);
  EXPECT_EQ(lx::score::ParsePitch("f#3"), 54);
  EXPECT_EQ(lx::score::ParsePitch("b3"), 59);  // "b" followed by a digit is the note B
  EXPECT_FALSE(lx::score::ParsePitch("c"));
  EXPECT_FALSE(lx::score::ParsePitch("c9"));
  auto am7 = lx::score::ParseChord("Am7");
  ASSERT_TRUE(am7);
  // Tones are pitch classes from 0 to 11 in chord order from the root, not sorted: A, C, E, G.
  EXPECT_EQ(am7->tones, (std::vector<int>{9, 0, 4, 7}));
  auto slash = lx::score::ParseChord("D/F#");
  ASSERT_TRUE(slash);
  EXPECT_EQ(slash->root, 2);
  EXPECT_EQ(slash->bass, 6);
  // Chord roots are capitals, unlike the lowercase note names in phrases.
  EXPECT_FALSE(lx::score::ParseChord("am"));
  EXPECT_FALSE(lx::score::ParseChord("Cmaj13"));
  EXPECT_FALSE(lx::score::ParseChord("C/"));
}

// The play times a bit by adding 1.25 / bpm per bit, and a stop of n bits makes the
// step after its bit last n + 1 bits. The score's clock must agree with that.
double TimelineSeconds(const lx::score::Song& s, double beat) {
  int target = static_cast<int>(std::lround(beat * 48));
  double t = 0, bpm = s.bpm;
  int stop = 0;
  for (int k = 1; k <= target; ++k) {
    // One bit is 60 / bpm / 48 = 1.25 / bpm seconds. The step into bit k is added before the
    // changes at k are read, so a tempo or stop there affects only later steps. A stop of 1.5
    // beats is 72 bits and makes the next step 73 bits long.
    t += 1.25 / bpm * (stop + 1);
    stop = 0;
    for (const auto& tp : s.tempos)
      if (tp.beat > 0 && std::lround(tp.beat * 48) == k) bpm = tp.bpm;
    for (const auto& sp : s.stops)
      if (std::lround(sp.beat * 48) == k) stop = static_cast<int>(std::lround(sp.beats * 48));
  }
  return t;
}

TEST(ScoreTiming, TempoChangesAndStopsMatchThePlayTimeline) {
  // Section a fills beats 0 to 8, and b has two bars of 3 beats, so c begins at beat 14. The stop
  // in b is at bar 1, beat 1, which is 8 + 3 + 1 = 12, and lasts 1.5 beats.
  auto r = ParseScore(R"(
bpm 120
section a 2
end
section b 2
  tempo 150
  beats 3
  stop 1 1 1.5
end
section c 2
  tempo 90
end
form a b c
)");
  ASSERT_TRUE(r.song) << r.error;
  const auto& s = *r.song;
  EXPECT_DOUBLE_EQ(s.SecondsAt(8), 4.0);                 // two bars at 120
  // A beat at 150 lasts 0.4 s. The time at beat 12 does not yet include the stop, while beat 13
  // has its full 0.6 s.
  EXPECT_NEAR(s.SecondsAt(12), 4.0 + 4 * 0.4, 1e-9);      // bar 1 of b: stop at its beat 1
  EXPECT_NEAR(s.SecondsAt(13), 4.0 + 5 * 0.4 + 1.5 * 0.4, 1e-9);
  // The beats cover the start, both section borders, the stop and its two sides, and positions
  // between whole beats.
  for (double beat : {0.0, 3.5, 8.0, 11.0, 12.0, 12.5, 13.0, 14.0, 17.25, 18.0})
    EXPECT_NEAR(s.SecondsAt(beat), TimelineSeconds(s, beat), 1e-9) << "beat " << beat;
}

}  // namespace
