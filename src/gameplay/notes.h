#pragma once
// Every note, tick, slide body and bar line of a chart, built once before the music
// starts and sorted by bit. The play then only activates, moves and judges them.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include <glm/vec2.hpp>
#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

#include "gameplay/lane_geometry.h"
#include "gameplay/play_chart.h"
#include "gameplay/timeline.h"

namespace lx {

struct Lx_NoteObj {
  int32_t n_index = 0;
  int32_t bit = 0;
  int32_t seg_point = 0;
  int32_t n_lane = 0;  // -1 for ticks
  int32_t n_type = 0;
  int32_t n_kind = 0;
  bool n_impacted = false;
  int32_t slide_order = -1;
  int32_t mesh = -1;  // slide body ending here (ticks: the body they lie on)
  bool is_gravity = false;
  bool is_active = true;
  int32_t pre_tch_acc = -1;
  float x_delta_from_center = 0;  // centre of the lane container the note sits in
  glm::vec3 pos_loc{0.0f};        // rest position in its lane container (lane units)
  glm::vec3 tmp_pos{0.0f};        // position last set by the optimized rule
  int32_t next = -1;              // next point of the same slide

  // Drawing data for the scene.
  int32_t value = 0;
  int32_t channel = 0;
  int32_t container_lane = 0;  // lane container (ticks: the lane of the point after them)
  int32_t picture_slot = -1;   // -1: no skin picture
  int32_t draw_order = 0;
  glm::vec2 size{0.0f};
  bool counted = false;

  bool IsTick() const { return n_kind == -1; }
};

struct Lx_SlideMesh {
  static constexpr float SLIDEMESH_WIDTH_PLAIN = 64;
  static constexpr float SLIDEMESH_WIDTH_GRAVITY = 10;
  static constexpr float SMW_P_BY_G = 6;
  static constexpr float SMW_G_BY_P = 0.4f;
  static constexpr std::array<int, 24> triangles{1, 0, 5, 1, 5, 6, 1, 6, 7, 1, 7, 2,
                                                 3, 2, 7, 3, 7, 8, 3, 8, 9, 3, 9, 4};
  static constexpr std::array<glm::vec2, 10> uvs{
      glm::vec2{0, 0}, {0.25f, 0}, {0.5f, 0}, {0.75f, 0}, {1, 0},
      {0, 1},          {0.25f, 1}, {0.5f, 1}, {0.75f, 1}, {1, 1}};

  int32_t slidegroup = 0;
  int32_t n_b = -1;  // begin point
  int32_t n_e = -1;  // end point
  int32_t n_type = 0;
  bool active = false;  // held by the player: shows the hold effect
  int32_t draw_order = -12;
  std::array<glm::vec4, 10> colors{};
  // Rows in the end point's lane container: 0-4 across the end, 5-9 across the begin.
  std::array<glm::vec3, 10> vertex{};
  bool visible = false;
  glm::vec3 effect_pos{0.0f};  // where the slide crosses the hit line while held
  float c = 0, s = 1;
};

struct Lx_BarLineObj {
  int32_t bar_index = 0;
  int32_t bit = 0;
  int32_t bar_lane = 0;
  glm::vec3 pos_loc{0.0f};
  glm::vec2 size{0.0f};
};

struct NoteBuildParams {
  float opt_note_speed = 5;
  int multinote = 1;
  bool noteskin_large_size = false;
  std::string noteskin_colorcodes = "#4CA2CC,#FF73EF,#55AA55";
  LaneGeometry geometry = LaneGeometry::Make(170, 0, false);
};

struct NoteSet {
  std::vector<Lx_NoteObj> n_all;
  std::vector<Lx_SlideMesh> meshes;
  std::vector<Lx_BarLineObj> b_all;
  std::array<glm::vec4, 4> slidercolor{};
  // Counted objects and their weight; totalNote and note_count_total are the same count.
  int32_t totalNote = 0;
  int64_t segment_count_total = 0;
};

struct NoteBuildResult {
  bool ok = false;
  std::string error;
  NoteSet notes;
};

NoteBuildResult CreateNotes(const PlayChart& chart, const Timeline& timeline, const NoteBuildParams& params);

// The decisions of CreateNotes without the objects: whether the chart's notes build, and
// how many count. For checks, which need no positions, pictures or slide bodies.
struct NoteCheckResult {
  bool ok = false;
  std::string error;
  int32_t totalNote = 0;
};
NoteCheckResult CheckNotes(const PlayChart& chart);

}  // namespace lx
