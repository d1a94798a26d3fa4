/*
 * Supplies the fixed tutorial level and the facts derived from songs and levels as the screens see
 * them. A song is filled in first; LinkLevels then takes a snapshot of its fields and hands that
 * one copy to its levels, so later edits to the song stay invisible through parent until it is
 * called again.
 */
#include "catalogue/content_load.h"

#include "platform/precision.h"

namespace lx {

int32_t LevelContentLoad::MaxMinus() const { return Precision(note_count, ex_score); }

LevelContentLoad LevelContentLoad::Tutorial() {
  return LevelContentLoad{
      .parent = nullptr,
      .is_valid = false,
      .is_unlocked = false,
      .dif = 6,
      .diff_label = "TUTORIAL",
      .pattern_designer = "Lumavex Chart Team",
      .s_level = "0",
      .p_level = 0,
      .music_title_displayed = "Step Forward",
      .music_title_append = "",
      .artist = "Lumavex Sound Team",
      .bpm = "120",
      .genre = "Tutorial",
      .cover_designer = "Lumavex Art Team",
      .music_file_path = "music/_tutorial/_tutorial",
      .music_p_file_path = "music/_tutorial/_tutorial",
      .cover_path = "CoverImage/_Tutorial/cover",
      .chart_path = "music/_tutorial/_tutorial1",
      .note_count = 0,
      .note_graph = "",
      .score = 0.0f,
      .ex_score = 0,
      .clear_state = 0,
      .trial_count = 0,
  };
}

bool SongContentLoad::IsRemovedContent() const { return unlock_type < 0 && !is_unlocked; }

void SongContentLoad::LinkLevels() {
  // Copied field by field, not as a whole, so that Level stays empty and the copy holds no levels
  // of its own. A new song field must be added here too, or levels will see its default through
  // parent.
  auto self = std::make_shared<SongContentLoad>();
  self->num = num;
  self->is_unlocked = is_unlocked;
  self->is_loved = is_loved;
  self->dir_str = dir_str;
  self->music_title_displayed = music_title_displayed;
  self->music_title_append = music_title_append;
  self->tag = tag;
  self->collection_index = collection_index;
  self->unlock_type = unlock_type;
  self->unlock_type_append = unlock_type_append;
  self->artist = artist;
  self->bpm = bpm;
  self->genre = genre;
  self->cover_designer = cover_designer;
  self->user_song_key = user_song_key;
  std::shared_ptr<const SongContentLoad> parent = std::move(self);
  for (LevelContentLoad& level : Level) level.parent = parent;
}

}  // namespace lx
