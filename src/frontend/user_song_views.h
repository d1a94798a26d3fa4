#pragma once
// Players' own songs as the screens see them: song and level views like the catalogue's,
// their collection card, the addresses the play loads them by, and what a finished play
// does to their records (no rewards, no cloud).
#include <cstdint>
#include <string>
#include <vector>

#include "catalogue/collection_dt.h"
#include "catalogue/content_load.h"
#include "frontend/result.h"
#include "usersongs/user_song_records.h"
#include "usersongs/user_songs.h"

namespace lx::frontend {

// The picture of a player's song that brings no cover.
inline constexpr const char* kPlayerSongCover = "CoverImage/_PlayerSong/cover";

// The resource mount of a song's folder and of its imported charts: "usersong-<key>".
std::string UserSongMount(const std::string& key);
std::string UserSongImportMount(const std::string& key);

// Views of the library's songs, numbered `first_num` onwards in library order, in the
// collection `collection_index`: always unlocked, records from `records`, titles and texts
// as the song gives them.
std::vector<SongContentLoad> BuildUserSongViews(const usersongs::Library& library,
                                                const usersongs::UserSongRecords& records, int32_t first_num,
                                                int32_t collection_index);

// The collection card listing those numbers.
CollectionContent UserSongCollection(std::string title, int32_t num, int32_t first_num, size_t count);

// One play of a player's song folded into their records; the player-songs rating before and
// after it.
struct UserSongPlayResult {
  bool recorded = false;
  int32_t rating_from = 0;
  int32_t rating_to = 0;
};
UserSongPlayResult FoldUserSongPlay(usersongs::UserSongRecords& records, const usersongs::Library& library,
                                    const LevelContentLoad& level, const PlayOutcome& play);

}  // namespace lx::frontend
