#pragma once
// A song's own offset as music selection lets the player change it: the notes of that song
// come this much later (negative: earlier), on top of the sound delay of the settings. Kept
// with the records on this device and taken by the next play of the song.
#include <cstdint>
#include <string>

#include "catalogue/content_load.h"
#include "platform/result.h"

namespace lx::frontend {

class PlayerDataPort;

class SongOffsetEdit {
 public:
  static constexpr int32_t kFineStepMs = 1, kCoarseStepMs = 10;

  explicit SongOffsetEdit(PlayerDataPort& data) : data_(data) {}
  // The song the next changes are for; false (and nothing to change) for a song that has no
  // key to keep an offset under.
  bool Open(const SongContentLoad& song);
  const std::string& key() const { return key_; }
  int32_t ms() const;
  // Held within the records' bound; when the value changed it is kept in the records and
  // the record file saved at once. The save's failure is handed back (the value is still
  // used by the next play, and written with the next save of the records).
  Done Set(int32_t value);
  Done Step(int32_t delta_ms) { return Set(ms() + delta_ms); }

 private:
  PlayerDataPort& data_;
  std::string key_;
};

// "+12 ms", "-3 ms", "0 ms".
std::string SongOffsetText(int32_t ms);

}  // namespace lx::frontend
