/*
 * Walks a chart's entries in bit order, makes a note of each, and joins the points of a slide
 * through state kept per slide set, laying ticks between them. Notes refer to each other by list
 * index, and those indices are provisional until the final sort renumbers them. The first entry
 * that is refused stops the walk, and its message becomes the result's error. CreateNotes runs the
 * walk with a timeline and takes the objects, while CheckNotes runs it without one and keeps just
 * the verdict and the count.
 */
#include "gameplay/notes.h"

#include <algorithm>
#include <cmath>
#include <numeric>

#include "gameplay/note_rules.h"

namespace lx {

namespace {

// "bar 001, bit 48 of 192": where a global bit lies, for messages.
std::string Where(const PlayChart& c, int bit) {
  // The first element of bar_bits is the stretch before bar 000, so element i is bar i - 1. With
  // bars of 96, 192 and 192 bits, bit 336 is past 96 + 192 = 288 and becomes bar 001, bit 48.
  int start = 0;
  for (size_t i = 0; i < c.bar_bits.size(); ++i) {
    const int bits = c.bar_bits[i];
    if (i == 0 && bit < bits) return "bit " + std::to_string(bit) + ", before bar 000";
    // The last bar also takes bits beyond its end, so a position is still named.
    if (bit < start + bits || i + 1 == c.bar_bits.size()) {
      std::string bar = std::to_string(static_cast<int>(i) - 1);
      while (bar.size() < 3) bar.insert(bar.begin(), '0');
      return "bar " + bar + ", bit " + std::to_string(bit - start) + " of " + std::to_string(bits);
    }
    start += bits;
  }
  return "bit " + std::to_string(bit);
}

// Walks the chart's entries bit by bit and decides what each becomes. With kBuild it
// makes the objects; without, it only takes the same decisions (kinds, lanes, slide
// chains, ticks, counts), which is all a chart check needs.
template <bool kBuild>
class Builder {
 public:
  Builder(const PlayChart& c, const Timeline* t, const NoteBuildParams& p)
      : c_(c), t_(t), p_(p), g_(p.geometry) {
    // -1 means that no slide is open in the set.
    slide_obj_count_.fill(-1);
    slide_tick_bit_.fill(0);
    if constexpr (kBuild) {
      out_.slidercolor = SlideColors(p.noteskin_colorcodes);
      // Every entry becomes at most one note, plus ticks: reserved once, not regrown.
      notes_.reserve(c.entries.size() + c.entries.size() / 4 + 16);
      out_.meshes.reserve(c.entries.size() / 2 + 16);
      out_.b_all.reserve(c.bar_bits.size() * 5);
    }
  }

  bool Run() {
    int bit_start = 0;
    const bool no_bars = c_.HasExtra("NO_BARS");
    for (size_t i = 0; i < c_.bar_bits.size(); ++i) {
      int bits = c_.bar_bits[i];
      int index = static_cast<int>(i) - 1;
      if (index >= 0) {
        // Bar 000 gets no line, and neither does a bar that begins at or past the end of the
        // timeline.
        if constexpr (kBuild)
          if (index >= 1 && !no_bars && bit_start < t_->total_bits) CreateBarLines(index, bit_start);
        // Equal neighbouring offsets mean an empty bit. Reading b + 1 needs one offset more than
        // there are bits. Entries before bar 000 are not visited at all.
        for (int b = bit_start; b < bit_start + bits && b < c_.total_bits; ++b)
          if (c_.bit_offset[b + 1] > c_.bit_offset[b] && !CreateNoteObj(b)) return false;
      }
      bit_start += bits;
    }
    if constexpr (kBuild) SortNotes();
    // A chart of nothing but mines and dummies ends here, since neither counts.
    if (out_.totalNote == 0) return Fail("the chart has no note that counts");
    return true;
  }

  // Moves the set out, so it is called once, after Run has succeeded.
  NoteSet Take() { return std::move(out_); }
  const NoteSet& out() const { return out_; }
  const std::string& error() const { return error_; }

 private:
  bool Fail(std::string why) {
    error_ = std::move(why);
    return false;
  }

  // For building alone: a check has no timeline, and t_ is null there.
  float Y(int bit) const { return t_->bit_arr_lane_y_disp[bit] * p_.opt_note_speed; }

  void CreateBarLines(int index, int bit_start) {
    for (int lane = 0; lane < 5; ++lane) {
      Lx_BarLineObj b;
      b.bar_index = index;
      b.bit = bit_start;
      b.bar_lane = lane;
      b.pos_loc = {0.0f, Y(bit_start), 0.0f};
      b.size = g_.bar_line_size[lane];
      out_.b_all.push_back(b);
    }
  }

  // Has to run before Push, which stores a copy: a weight set afterwards would not reach the list.
  void Count(Lx_NoteObj& n) {
    Weight w = ScoreSegmentPoint(n.n_type, n.n_kind, n.n_impacted);
    n.seg_point = w.seg_point;
    n.counted = w.counted;
    if (w.counted) {
      ++out_.totalNote;
      out_.segment_count_total += w.seg_point;
    }
  }

  bool CreateNoteObj(int bit) {
    auto entries = c_.EntriesAt(bit);
    std::array<bool, 5> marked{};
    if constexpr (kBuild) {
      // Marking looks at the first 16 entries of a bit; the loop below still builds them all.
      BitEntry be[16];
      int count = 0;
      for (const auto& e : entries)
        if (count < 16) be[count++] = {e.value, e.channel};
      marked = MultiNoteLanes(be, count, p_.multinote);
    }

    for (const auto& e : entries) {
      const int v = e.value, ch = e.channel;
      if (ch < 10 || ch > 99)
        return Fail("note on channel " + std::to_string(ch) + " at " + Where(c_, bit) + "; notes need a lane channel");
      const int kind = NoteKindOf(v);
      if (kind == kKindInvalid)
        return Fail("invalid note value " + std::to_string(v) + " at " + Where(c_, bit));
      const int lane = LaneOfChannel(ch);
      // The last digit names the lane, so 11 to 15 pass, while 10 and 16 give lanes -1 and 5 and
      // are refused.
      if (lane < 0 || lane > 4)
        return Fail("note on channel " + std::to_string(ch) + ", which names no lane, at " + Where(c_, bit));

      Lx_NoteObj n;
      n.bit = bit;
      n.value = v;
      n.channel = ch;
      n.n_lane = lane;
      n.n_type = NoteTypeOf(ch);
      n.n_kind = kind;
      n.n_impacted = IsImpactValue(v);
      if constexpr (kBuild) {
        n.container_lane = lane;
        n.is_gravity = IsGravityChannel(ch);
        n.pre_tch_acc = kind <= 0 ? -1 : 0;
        n.x_delta_from_center = g_.lane_x_pos[lane];
        n.pos_loc = n.tmp_pos = {PositionExpansion(v, g_.w[lane]), Y(bit), 0.0f};
        const bool large = kind == kKindSingle && !n.is_gravity && p_.noteskin_large_size;
        n.size = large ? g_.note_size_large[lane] : g_.note_size[lane];
        if (HasSkinPicture(v, ch))
          n.picture_slot = FinalPictureSlot(PictureSlot(kind, n.n_type), kind, n.n_type, ch, marked[lane]);
        n.draw_order = kind == kKindSingle ? (n.is_gravity ? -7 : -10) : (n.is_gravity ? -8 : -11);
      }

      // These stand alone and touch no slide state. A single note of any other value starts a
      // slide.
      if (v == 1 || v == 2 || kind == kKindTrace) {
        n.slide_order = -1;
        Count(n);
        Push(n);
      } else if (!ConnectNote(n)) {
        return false;
      }
    }
    return true;
  }

  bool ConnectNote(Lx_NoteObj& n) {
    const int S = SlideSetOf(n.value);
    // A single note starts afresh even when its set is still open; the earlier slide then simply
    // stops at its last point. An end is the one kind that cannot open a slide.
    if (n.n_kind == kKindSingle || ((n.n_kind == kKindJoint || n.n_kind == kKindBend) && slide_obj_count_[S] == -1)) {
      // A slide may begin with a joint or a bend point: it then starts as a joint.
      slide_tick_bit_[S] = n.bit + 24;
      slide_obj_count_[S] = 0;
      n.n_kind = n.n_kind == kKindSingle ? kKindSingle : kKindJoint;
      n.slide_order = 0;
      n.mesh = -1;
      Count(n);
      last_[S] = Push(n);
      slide_obj_count_[S] = 1;
      return true;
    }
    if (slide_obj_count_[S] == -1)
      return Fail("slide end without a start at " + Where(c_, n.bit) + " (slide " + std::to_string(S + 1) + ")");

    // Taken before the ticks are pushed, and still valid afterwards because the list grows only at
    // its end until the sort.
    const int prev = last_[S];
    int mesh = -1;
    if constexpr (kBuild) {
      // The body is added before its ticks so that they can carry its index. It ends at this
      // point, so a slide of n points has n - 1 bodies.
      mesh = static_cast<int>(out_.meshes.size());
      out_.meshes.emplace_back();
    }
    // Segments that end in a dummy or a mine get no ticks.
    if (n.n_type == kTypeNormal || n.n_type == kTypeInverse || n.n_type == kTypeHidden) CreateTick(S, prev, n, mesh);
    n.slide_order = slide_obj_count_[S];
    n.mesh = mesh;
    Count(n);
    const int self = Push(n);
    if constexpr (kBuild) {
      notes_[prev].next = self;
      InitSlideMesh(out_.meshes[mesh], S, prev, self);
    }
    if (n.n_kind == kKindEnd) {
      // Closing the set lets a later joint or bend open a new slide in it.
      slide_obj_count_[S] = -1;
    } else {
      last_[S] = self;
      ++slide_obj_count_[S];
    }
    return true;
  }

  void CreateTick(int S, int prev, const Lx_NoteObj& end, int mesh) {
    if constexpr (!kBuild) {
      // Ticks every 24 bits up to the end: counted the way the objects would be.
      Lx_NoteObj t;
      t.n_type = kTypeNormal;
      t.n_kind = kKindTick;
      // The end's own bit is excluded: from a start at bit 0 to an end at bit 96, ticks fall on
      // 24, 48 and 72, which counts 3.
      while (slide_tick_bit_[S] < end.bit) {
        Count(t);
        slide_tick_bit_[S] += 24;
      }
    } else {
      // Copies: pushing ticks may move the note list.
      const Lx_NoteObj P = notes_[prev];
      // Restates the previous point in the end point's lane container. From lane 0 to lane 1 at
      // default widths the shift is -680 + 340 = -340, so the start lies one lane to the left.
      const glm::vec3 start = P.pos_loc + glm::vec3(P.x_delta_from_center - end.x_delta_from_center, 0.0f, 0.0f);
      const glm::vec3 E = end.pos_loc;
      while (slide_tick_bit_[S] < end.bit) {
        const int tb = slide_tick_bit_[S];
        float c;
        const float span = E.y - start.y;
        if (std::abs(span) > 1e-6f) {
          // Placing by scroll height rather than by time keeps the tick on the straight body even
          // when the tempo changes between the two points.
          c = (Y(tb) - start.y) / span;
        } else {
          // Both ends at one scroll height (a stop, a zero scroll): place by bits instead.
          int bits = end.bit - P.bit;
          c = bits > 0 ? static_cast<float>(tb - P.bit) / static_cast<float>(bits) : 0.0f;
        }
        // A scroll that runs beyond either end's height would otherwise put the tick off the body.
        c = std::clamp(c, 0.0f, 1.0f);
        Lx_NoteObj t;
        t.bit = tb;
        t.n_lane = -1;
        t.container_lane = end.n_lane;
        t.n_type = kTypeNormal;
        t.n_kind = kKindTick;
        t.slide_order = slide_obj_count_[S];
        t.is_gravity = false;
        t.pre_tch_acc = -1;
        t.mesh = mesh;
        t.x_delta_from_center = end.x_delta_from_center;
        t.pos_loc = t.tmp_pos = start + (E - start) * c;
        Count(t);
        Push(t);
        slide_tick_bit_[S] += 24;
      }
    }
    // A joint or end on the tick grid counts itself, so the next tick moves 24 bits past it. A
    // bend does not count, so the tick due on its bit is left for the next segment to make.
    if (slide_tick_bit_[S] == end.bit && end.n_kind != kKindBend) slide_tick_bit_[S] = end.bit + 24;
  }

  void InitSlideMesh(Lx_SlideMesh& m, int S, int b, int e) {
    const Lx_NoteObj& nb = notes_[b];
    const Lx_NoteObj& ne = notes_[e];
    m.slidegroup = S;
    m.n_b = b;
    m.n_e = e;
    m.n_type = ne.n_type;
    // The end row takes the end point's side and the begin row the begin point's, but both take
    // the end point's type. A body that crosses sides therefore has a different colour at each
    // end.
    for (int i = 0; i < 5; ++i) {
      m.colors[i] = SlideRowColor(out_.slidercolor, ne.n_type, ne.is_gravity);
      m.colors[5 + i] = SlideRowColor(out_.slidercolor, ne.n_type, nb.is_gravity);
    }
    m.draw_order = nb.is_gravity && ne.is_gravity ? -9 : -12;
  }

  int Push(const Lx_NoteObj& n) {
    // A check stores no notes, so this index is just a running number and must not be used to look
    // one up.
    if constexpr (!kBuild) return pushed_++;
    notes_.push_back(n);
    return static_cast<int>(notes_.size()) - 1;
  }

  // Ticks are made when their slide's next point is, so they trail the notes of the
  // bits between; everything else is already in bit order. A stable sort of indices
  // puts them in place, and each note is copied once into the final list.
  void SortNotes() {
    std::vector<int> order(notes_.size());
    std::iota(order.begin(), order.end(), 0);
    const bool sorted = std::is_sorted(notes_.begin(), notes_.end(),
                                       [](const Lx_NoteObj& a, const Lx_NoteObj& b) { return a.bit < b.bit; });
    if (!sorted)
      std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return notes_[a].bit < notes_[b].bit; });
    std::vector<int> where(notes_.size());
    // order maps a final place to the old index, and where is its inverse. If the pushed bits are
    // 0, 30, 36, 24, 48, order is 0, 3, 1, 2, 4 and where is 0, 2, 3, 1, 4: the tick moves from 3
    // to 1.
    for (size_t i = 0; i < order.size(); ++i) where[order[i]] = static_cast<int>(i);
    if (sorted) {
      // Already in order, so where maps each index to itself and the list moves over whole.
      out_.n_all = std::move(notes_);
    } else {
      out_.n_all.reserve(notes_.size());
      for (size_t i = 0; i < order.size(); ++i) out_.n_all.push_back(notes_[order[i]]);
      notes_.clear();
      notes_.shrink_to_fit();
    }
    for (size_t i = 0; i < out_.n_all.size(); ++i) {
      Lx_NoteObj& n = out_.n_all[i];
      n.n_index = static_cast<int>(i);
      // Links still hold old indices and are translated here. A note's mesh needs no change,
      // because the bodies are not reordered.
      if (n.next >= 0) n.next = where[n.next];
    }
    for (auto& m : out_.meshes) {
      m.n_b = where[m.n_b];
      m.n_e = where[m.n_e];
    }
  }

  const PlayChart& c_;
  const Timeline* t_;
  const NoteBuildParams& p_;
  const LaneGeometry& g_;
  std::vector<Lx_NoteObj> notes_;
  std::array<int, 12> last_{};  // the open slide's last point, per set
  // Bit of the next tick due, per set; it carries over from one segment to the next.
  std::array<int, 12> slide_tick_bit_{};
  std::array<int, 12> slide_obj_count_{};
  int pushed_ = 0;
  NoteSet out_;
  std::string error_;
};

}  // namespace

NoteBuildResult CreateNotes(const PlayChart& chart, const Timeline& timeline, const NoteBuildParams& params) {
  NoteBuildResult r;
  Builder<true> b(chart, &timeline, params);
  r.ok = b.Run();
  // On failure the caller gets the message and an empty set, not the notes made so far.
  if (!r.ok) {
    r.error = b.error();
    return r;
  }
  r.notes = b.Take();
  return r;
}

NoteCheckResult CheckNotes(const PlayChart& chart) {
  NoteCheckResult r;
  // What PlayCore::Create refuses before it builds anything.
  if (!(chart.bpm_on_start != 0) || !std::isfinite(chart.bpm_on_start)) {
    r.error = "the chart has no start tempo";
    return r;
  }
  // The walk reads the offset after each bit, hence the one extra element.
  if (chart.total_bits < 2 || chart.bit_offset.size() != static_cast<size_t>(chart.total_bits) + 1) {
    r.error = "the chart has no bars";
    return r;
  }
  // A named local because the builder keeps references to it and its geometry; a temporary would
  // be gone before Run.
  const NoteBuildParams params;
  Builder<false> b(chart, nullptr, params);
  r.ok = b.Run();
  r.error = b.error();
  // After a failure this holds what was counted up to the refused entry, so it means something
  // only when ok is true.
  r.totalNote = b.out().totalNote;
  return r;
}

}  // namespace lx
