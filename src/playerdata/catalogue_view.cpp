/*
 * Looks up level constants by text key and holds the process-wide catalogue in one slot. The slot
 * is never null: it starts with an empty catalogue, and setting null stores a new empty one.
 */
#include "playerdata/catalogue_view.h"

namespace lx {

namespace {
std::shared_ptr<const PlayerCatalogue>& CurrentSlot() {
  static std::shared_ptr<const PlayerCatalogue> slot = std::make_shared<PlayerCatalogue>();
  return slot;
}
}  // namespace

float PlayerCatalogue::GetLevelConstant(const std::string& songKey, const std::string& levelKey) const {
  auto song = player::ParseFourDigitKey(songKey);
  auto level = player::LevelIndexOfName(levelKey);
  // Only BASIC..MIRAGE carry a constant.
  if (!song || !level || *level > 4) return 0.0f;
  if (*song < 0 || static_cast<size_t>(*song) >= songs.size()) return 0.0f;
  const PlayerCatalogueSong& s = songs[static_cast<size_t>(*song)];
  if (s.unlock_type < 0) return 0.0f;
  if (static_cast<size_t>(*level) >= s.levels.size()) return 0.0f;
  const PlayerCatalogueLevel& l = s.levels[static_cast<size_t>(*level)];
  return l.valid ? static_cast<float>(l.p_level) : 0.0f;
}

// Returns a copy of the shared pointer, so a caller's catalogue stays alive after SetCurrent
// replaces the slot.
std::shared_ptr<const PlayerCatalogue> PlayerCatalogue::Current() { return CurrentSlot(); }

void PlayerCatalogue::SetCurrent(std::shared_ptr<const PlayerCatalogue> catalogue) {
  CurrentSlot() = catalogue ? std::move(catalogue) : std::make_shared<PlayerCatalogue>();
}

}  // namespace lx
