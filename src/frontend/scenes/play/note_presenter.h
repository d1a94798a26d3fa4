#pragma once
// Notes, ticks, bar lines, slide bodies and hold glows, drawn by one note layer from the
// frame output. The pictures of the note skin are looked up once, at start.
#include <array>

#include "gameplay/play_core.h"
#include "frontend/scenes/play/play_art.h"
#include "frontend/scenes/play/stage_view.h"

namespace lx {

class Node;
class NoteLayer;

// A gravity note's opacity at a height up the gravity surface: whole below its drawn
// part's fade, none above it.
float GravityNoteAlpha(float height);

class NotePresenter {
 public:
  void LoadPictures(PlayArtBook& art, int noteskin, bool large_size);
  void Build(Node& world);
  void Present(const FrameOutput& out, StageView& sv, const PlayCore& core);
  void Hide();

 private:
  SpriteRef NotePicture(const Lx_NoteObj& n) const;

  // [side][slot][0 general, 1-5 lanes].
  std::array<std::array<std::array<SpriteRef, 6>, 15>, 2> note_sprite_{};
  SpriteRef bar_sprite_, slide_sprite_, glow_sprite_, tick_sprite_;
  NoteLayer* layer_ = nullptr;
};

}  // namespace lx
