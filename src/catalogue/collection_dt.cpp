/*
 * Turns the shop's packs and collections into lists of songs with title and price. Packs are built
 * first, because a collection may contain a pack and takes its songs from the finished list. Each
 * call rebuilds both lists from the shop data for the language given.
 */
#include "catalogue/collection_dt.h"

#include "catalogue/enums.h"
#include "catalogue/shop_dt.h"

namespace lx {

namespace {
CollectionContent FromProduct(const ShopProduct& p, int32_t num, std::string_view lang) {
  CollectionContent c;
  c.num = num;
  c.collection_title = p.GetItemName(lang);
  c.price_type = p.price_type;
  c.price_value = p.TotalPrice();
  return c;
}
}  // namespace

// The pointer goes into MusicPacks and is no longer valid once the lists are rebuilt.
const CollectionContent* Lx_CollectionDt::PackAt(int index) const {
  if (index < 0 || index >= static_cast<int>(MusicPacks.size())) return nullptr;
  return &MusicPacks[static_cast<size_t>(index)];
}

void Lx_CollectionDt::GetCollectionsAndMusicPacksData(const ShopProductDt& shop,
                                                      std::string_view lang) {
  // Clearing first lets a second call, say for another language, replace the entries instead of
  // appending to them.
  MusicPacks.clear();
  MusicCollections.clear();
  for (size_t i = 0; i < shop.MusicPacks.size(); ++i) {
    const ShopProduct& p = shop.MusicPacks[i];
    CollectionContent c = FromProduct(p, static_cast<int32_t>(i), lang);
    for (const auto& it : p.Items) {
      if (it.item_type == static_cast<int32_t>(ItemType::Song)) c.Songs.push_back(it.item_value);
    }
    MusicPacks.push_back(std::move(c));
  }
  for (size_t i = 0; i < shop.MusicCollections.size(); ++i) {
    const ShopProduct& p = shop.MusicCollections[i];
    CollectionContent c = FromProduct(p, static_cast<int32_t>(i), lang);
    for (const auto& it : p.Items) {
      if (it.item_type == static_cast<int32_t>(ItemType::Song)) {
        c.Songs.push_back(it.item_value);
      } else if (it.item_type == static_cast<int32_t>(ItemType::MusicPack)) {
        // A pack index outside the pack list adds nothing.
        if (const CollectionContent* pack = PackAt(it.item_value)) {
          // Copies the pack's songs in place, without removing duplicates: song 5 followed by a
          // pack of 5 and 6 gives 5, 5, 6.
          c.Songs.insert(c.Songs.end(), pack->Songs.begin(), pack->Songs.end());
        }
      }
    }
    MusicCollections.push_back(std::move(c));
  }
}

}  // namespace lx
