#pragma once
// How a chart note value and its channel become a note of some kind and type.
#include <array>
#include <optional>
#include <string_view>

#include <glm/vec4.hpp>

namespace lx {

enum NoteKind : int {
  kKindInvalid = -2,  // never stored: values the chart must not hold
  kKindTick = -1,
  kKindSingle = 0,  // single note or slide start
  kKindJoint = 1,
  kKindEnd = 2,
  kKindTrace = 3,
  kKindBend = 4,
};

enum NoteType : int { kTypeNormal = 0, kTypeDummy = 1, kTypeMine = 2, kTypeInverse = 3, kTypeHidden = 4 };

// n_kind of a chart value; kKindInvalid for values that name no note.
int NoteKindOf(int value);
// n_type from the channel's tens digit.
constexpr int NoteTypeOf(int channel) { return (channel / 10 - 1) / 2; }
constexpr bool IsGravityChannel(int channel) { return (channel / 10) % 2 == 0; }
constexpr int LaneOfChannel(int channel) { return channel % 10 - 1; }
bool IsImpactValue(int value);
bool HasSkinPicture(int value, int channel);
// Slide set 0-11 of a linked value.
int SlideSetOf(int value);
// Offset from the lane centre in lane units, for a lane of width w.
float PositionExpansion(int value, float w);

// Score weight and whether the object counts towards totalNote / note_count_total.
// Both totals are counted from this one rule.
struct Weight {
  int seg_point = 0;
  bool counted = false;
};
Weight ScoreSegmentPoint(int n_type, int n_kind, bool n_impacted);

// Picture slot 3 x kind + variant; -1 when the kind has no picture slot.
int PictureSlot(int n_kind, int n_type);

// Simultaneous-note marking: which lanes of one bit get the "M" picture.
struct BitEntry {
  int value = 0;
  int channel = 0;
};
std::array<bool, 5> MultiNoteLanes(const BitEntry* entries, int count, int multinote_option);
// The picture slot a note finally shows: kind-0 notes on a marked lane switch to
// the "M" slot (13 on inverse channels); mines never do.
int FinalPictureSlot(int slot, int n_kind, int n_type, int channel, bool lane_marked);

// Slide colours: HTML codes split at commas, at most four read; a code that does not
// parse gives grey; slot 3 (hidden slides) is always transparent.
std::optional<glm::vec4> ParseHtmlColor(std::string_view code);
std::array<glm::vec4, 4> SlideColors(std::string_view colorcodes);

// Vertex colour of one row of a slide body.
glm::vec4 SlideRowColor(const std::array<glm::vec4, 4>& colors, int n_type, bool row_gravity);

}  // namespace lx
