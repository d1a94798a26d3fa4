/*
 * Checks an offer against the wallet and turns it into one change of the main data, given as a
 * builder for the partial update and a function for the data in memory, both with the same songs
 * and amounts.
 */
#include "frontend/scenes/song_unlock.h"

#include "playerdata/partial_builder.h"

namespace lx::scenes {

bool SongUnlockPurchase::Affordable(const Offer& offer) const {
  if (offer.price < 0 || offer.songs.empty()) return false;
  const auto& w = data_.MainData().wallet;
  // Without wallet data only a free offer passes.
  if (!w) return offer.price == 0;
  if (offer.currency == ItemType::Core) return w->CoresAvailable() >= offer.price;
  if (offer.currency == ItemType::Disc) return w->disc >= offer.price;
  return false;
}

void SongUnlockPurchase::Buy(const Offer& offer, std::function<void(bool)> done) {
  if (!Affordable(offer)) {
    popups_.SetPopup(frontend::PopupCases::lackCurrency);
    done(false);
    return;
  }
  // The price becomes a negative amount in one currency: 300 in Core gives core -300 and disc 0.
  const int32_t core = offer.currency == ItemType::Core ? -offer.price : 0;
  const int32_t disc = offer.currency == ItemType::Disc ? -offer.price : 0;
  MainDataChange change;
  change.build = [songs = offer.songs, core, disc](const Lx_UserMainDt& current) {
    return PartialUserMainDtBuilder::UnlockSongs(current, songs, core, disc);
  };
  change.apply = [songs = offer.songs, core, disc](Lx_UserMainDt& m) { m.UnlockSongs(songs, core, disc); };
  data_.WriteMainDataChange(data_.UserId(), std::move(change), std::move(done));
}

}  // namespace lx::scenes
