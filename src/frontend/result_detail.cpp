// Kept apart from the rest of the result screen: the play's hand-off header brings its own
// copies of two shared enumerations.
#include "frontend/result_screen.h"
#include "gameplay/play_records.h"

namespace lx::frontend {

PlayOutcome OutcomeFromDetail(const GameRecordDetail& d, int32_t gauge_type) {
  PlayOutcome o;
  o.score = d.score;
  o.ex_score = d.ex_score;
  o.clear_state = d.clear_state;
  o.total_note_count = d.total_note_count;
  o.acc_perfect_best = d.acc_perfect_best;
  o.acc_perfect = d.acc_perfect;
  o.acc_great = d.acc_great;
  o.acc_good = d.acc_good;
  o.acc_miss = d.acc_miss;
  o.acc_extra_miss = d.acc_extra_miss;
  o.combo_max = d.combo_max;
  o.fast = d.fast;
  o.slow = d.slow;
  o.gauge_type = gauge_type;
  return o;
}

}  // namespace lx::frontend
