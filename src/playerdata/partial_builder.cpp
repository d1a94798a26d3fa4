/*
 * Builds path-to-value maps that carry unlocks, rewards and wallet changes to the cloud copy, and
 * queues settings changes until they are sent. Wallet changes are worked out on a copy and written
 * whole under "/wallet". A song the data lacks is sent as a whole entry, a known one as single
 * flags. The queue and the writer are shared statics: SetWriter must come before
 * UpdatePartialUserMainDt, whose callback takes the sent entries out of the queue.
 */
#include "playerdata/partial_builder.h"

#include "platform/log.h"

namespace lx {

using namespace player;

namespace {

std::string SongPath(const std::string& key) { return "/unlockState/songs/" + key; }

// Null both when there is no unlock state and when the song has no entry; callers then send the
// whole entry.
const SongContentUnlockState* FindSong(const Lx_UserMainDt& d, const std::string& key) {
  return d.unlockState ? d.unlockState->songs.find(key) : nullptr;
}

// A missing wallet counts as a default one, so the differences still apply.
Wallet WalletCopy(const Lx_UserMainDt& d) { return d.wallet ? *d.wallet : Wallet{}; }

// Starts as an empty object because a default json value is null.
PathUpdateMap& Queue() {
  static PathUpdateMap q = PathUpdateMap::object();
  return q;
}

PartialUserMainDtBuilder::Writer& WriterSlot() {
  static PartialUserMainDtBuilder::Writer w;
  return w;
}

}  // namespace

PathUpdateMap ServerTimestamp() { return PathUpdateMap{{".sv", "timestamp"}}; }

// The order of the tests matters: the const operator[] requires the key to exist.
bool IsServerTimestamp(const nlohmann::ordered_json& value) {
  return value.is_object() && value.size() == 1 && value.contains(".sv") && value[".sv"] == "timestamp";
}

PathUpdateMap PartialUserMainDtBuilder::UnlockSongs(const Lx_UserMainDt& current, const std::vector<int32_t>& songs,
                                                    int32_t core_difference, int32_t disc_difference) {
  PathUpdateMap m = PathUpdateMap::object();
  // Negative numbers are skipped, and a repeated song sets the same path again. A known song 3
  // gives "/unlockState/songs/0003/is_unlocked".
  for (int32_t num : songs) {
    if (num < 0) continue;
    std::string key = FourDigitKey(num);
    // A song with no entry gets the whole entry, so its level list exists too.
    if (FindSong(current, key)) m[SongPath(key) + "/is_unlocked"] = true;
    else m[SongPath(key)] = SongContentUnlockState::Initial(true).ConvertToDic();
  }
  Wallet w = WalletCopy(current);
  w.UpdateCores(core_difference);
  w.UpdateDiscs(disc_difference);
  m["/wallet"] = w.Dic();
  return m;
}

PathUpdateMap PartialUserMainDtBuilder::UnlockLevels(const Lx_UserMainDt& current, int32_t song_index_num,
                                                     const std::vector<int32_t>& targetLevels) {
  return UnlockLevels(current, song_index_num, targetLevels, 0, 0);
}

PathUpdateMap PartialUserMainDtBuilder::UnlockLevels(const Lx_UserMainDt& current, int32_t song_index_num,
                                                     const std::vector<int32_t>& targetLevels,
                                                     int32_t core_difference, int32_t disc_difference) {
  PathUpdateMap m = PathUpdateMap::object();
  if (song_index_num >= 0) {
    std::string key = FourDigitKey(song_index_num);
    if (FindSong(current, key)) {
      for (int32_t lv : targetLevels) {
        if (lv < 0 || lv >= kLevelCount) continue;
        m[SongPath(key) + "/levels/" + std::to_string(lv) + "/is_unlocked"] = true;
      }
    } else {
      // The same locked entry the in-memory unlock creates.
      Lx_UserMainDt probe;
      // The probe starts without the song, so the entry holds nothing but this unlock. The lookup
      // below relies on this call creating both unlockState and the entry.
      probe.UnlockLevels(song_index_num, targetLevels, 0, 0);
      m[SongPath(key)] = probe.unlockState->songs.find(key)->ConvertToDic();
    }
  }
  // With both differences 0 the wallet is left out, so a plain level unlock does not overwrite the
  // cloud's wallet.
  if (core_difference != 0 || disc_difference != 0) {
    Wallet w = WalletCopy(current);
    w.UpdateCores(core_difference);
    w.UpdateDiscs(disc_difference);
    m["/wallet"] = w.Dic();
  }
  return m;
}

PathUpdateMap PartialUserMainDtBuilder::UnlockItems(const Lx_UserMainDt& current,
                                                    const std::vector<Rewards>& rewardItems,
                                                    int32_t core_difference, int32_t disc_difference) {
  PathUpdateMap m = PathUpdateMap::object();
  Wallet w = WalletCopy(current);
  // Same order as the in-memory grant (price first, then rewards), so the event
  // Core split in the cloud matches the device's.
  w.UpdateCores(core_difference);
  // Currency rewards add up on the one wallet copy, which is written once at the end. A break
  // leaves the switch, not the loop, so a skipped reward does not stop the rest.
  for (const Rewards& r : rewardItems) {
    switch (r.rewardtype) {
      case kItemSong: {
        if (r.rewardvalue < 0) break;
        std::string key = FourDigitKey(r.rewardvalue);
        // An existing entry keeps its level flags: only its song flag is written.
        if (FindSong(current, key)) m[SongPath(key) + "/is_unlocked"] = true;
        else m[SongPath(key)] = SongContentUnlockState::Initial(true).ConvertToDic();
        break;
      }
      case kItemCore: w.core = SaturatingAdd(w.core, r.rewardvalue); break;
      case kItemDisc: w.disc = SaturatingAdd(w.disc, r.rewardvalue); break;
      case kItemTrialTicket: w.trialticket = SaturatingAdd(w.trialticket, r.rewardvalue); break;
      case kItemAdPoint: w.adpoint = SaturatingAdd(w.adpoint, r.rewardvalue); break;
      case kItemCoreEvent: w.core_ev = SaturatingAdd(w.core_ev, r.rewardvalue); break;
      default: {
        auto c = CategoryOfItemType(r.rewardtype);
        // Types without an item category and negative item numbers add nothing to the map.
        if (!c || r.rewardvalue < 0) break;
        std::string base = "/items/" + std::string(CategoryName(*c)) + "/" + FourDigitKey(r.rewardvalue);
        m[base + "/open_time"] = ServerTimestamp();
        m[base + "/loved"] = false;
        break;
      }
    }
  }
  // After the rewards: the Disc achievements are reported from the total the play leaves.
  w.UpdateDiscs(disc_difference);
  m["/wallet"] = w.Dic();
  return m;
}

PathUpdateMap PartialUserMainDtBuilder::SpendTrialTicket(const Lx_UserMainDt& current, int32_t count) {
  Wallet w = WalletCopy(current);
  // Widened to 64 bits before the minus, because the lowest int32 cannot be negated in 32 bits.
  w.trialticket = SaturatingAdd(w.trialticket, -static_cast<int64_t>(count));
  PathUpdateMap m = PathUpdateMap::object();
  m["/wallet"] = w.Dic();
  return m;
}

// ---- settings queue ----

void PartialUserMainDtBuilder::SetWriter(Writer writer) { WriterSlot() = std::move(writer); }

// Refers to the live queue, so later updates show through it; copy it to keep a snapshot.
const PathUpdateMap& PartialUserMainDtBuilder::UpdaterDic() { return Queue(); }

// A second value for a queued path replaces the first, so the latest one is sent.
void PartialUserMainDtBuilder::UpdateUpdater(const std::string& path, nlohmann::ordered_json value) {
  Queue()[path] = std::move(value);
}

void PartialUserMainDtBuilder::UpdateUpdater(const PathUpdateMap& dic) {
  if (!dic.is_object()) return;
  for (auto it = dic.begin(); it != dic.end(); ++it) Queue()[it.key()] = it.value();
}

void PartialUserMainDtBuilder::ClearUpdater() { Queue() = PathUpdateMap::object(); }

void PartialUserMainDtBuilder::UpdatePartialUserMainDt(std::function<void(bool ok)> done) {
  Writer& writer = WriterSlot();
  if (!writer) {
    LogFailed("PartialUserMainDtBuilder", "UpdatePartialUserMainDt", "no cloud writer");
    if (done) done(false);
    return;
  }
  // The completion may come after further changes to the queue, so the callback holds its own copy
  // of what went out.
  PathUpdateMap sent = Queue();
  writer(sent, [sent, done](bool ok) {
    if (!ok) {  // everything stays for the next send
      if (done) done(false);
      return;
    }
    PathUpdateMap& q = Queue();
    PathUpdateMap kept = PathUpdateMap::object();
    for (auto it = q.begin(); it != q.end(); ++it) {
      // An entry stays if its path was not sent or its value has changed since. If 5 went out and
      // the path now holds 7, the 7 waits for the next send.
      auto s = sent.find(it.key());
      if (s == sent.end() || *s != it.value()) kept[it.key()] = it.value();
    }
    q = std::move(kept);
    if (done) done(true);
  });
}

}  // namespace lx
