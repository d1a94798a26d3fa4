#pragma once
// Unlocking songs from music selection for Core or Disc: the price is checked against the
// wallet, the unlock goes to the cloud first and only then into memory and the local files.
// (The shop's own unlock window will take this over.)
#include <functional>
#include <vector>

#include "catalogue/enums.h"
#include "frontend/data_port.h"
#include "frontend/popups.h"

namespace lx::scenes {

class SongUnlockPurchase {
 public:
  struct Offer {
    std::vector<int32_t> songs;
    ItemType currency = ItemType::Disc;
    int32_t price = 0;
  };

  SongUnlockPurchase(frontend::PlayerDataPort& data, frontend::PopupStack& popups) : data_(data), popups_(popups) {}

  // The wallet holds the price (Core counts event cores too).
  bool Affordable(const Offer& offer) const;
  // Writes the unlock; `done(ok)` hears whether the cloud took it. Not affordable: the
  // lack-of-currency box and done(false) without a write.
  void Buy(const Offer& offer, std::function<void(bool ok)> done);

 private:
  frontend::PlayerDataPort& data_;
  frontend::PopupStack& popups_;
};

}  // namespace lx::scenes
