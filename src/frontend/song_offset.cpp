/*
 * Changes one song's offset in the player's records, under the key Open picks. Without a key, ms
 * reads 0 and Set fails before touching the records.
 */
#include "frontend/song_offset.h"

#include <algorithm>

#include "frontend/data_port.h"
#include "frontend/play_hand_off.h"

namespace lx::frontend {

bool SongOffsetEdit::Open(const SongContentLoad& song) {
  key_ = SongOffsetKey(song);
  return !key_.empty();
}

int32_t SongOffsetEdit::ms() const { return key_.empty() ? 0 : data_.RecordData().SongOffsetMs(key_); }

Done SongOffsetEdit::Set(int32_t value) {
  if (key_.empty()) return Done::Fail(Error{ErrorCode::kUnknown, "no song is open"});
  const int32_t bound = Lx_UserRecordDt::kMaxSongOffsetMs;
  value = std::clamp(value, -bound, bound);
  // Compared after the clamp, so stepping further at the bound counts as no change: it succeeds
  // without writing the file.
  if (value == ms()) return DoneOk();
  if (!data_.RecordData().SetSongOffsetMs(key_, value)) return Done::Fail(Error{ErrorCode::kUnknown, "the song's key is not kept: " + key_});
  return data_.SaveRecords();
}

std::string SongOffsetText(int32_t ms) { return (ms > 0 ? "+" : "") + std::to_string(ms) + " ms"; }

}  // namespace lx::frontend
