#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace lx {

class ShopProductDt;
struct ShopProduct;

struct CollectionContent {
  int32_t num = 0;
  std::string collection_title;
  std::string collection_title_append;
  std::vector<int32_t> Songs;
  int32_t price_type = 0;
  int32_t price_value = 0;
};

// Song lists of the music packs and music collections, as music selection shows them.
class Lx_CollectionDt {
 public:
  std::vector<CollectionContent> MusicCollections;
  std::vector<CollectionContent> MusicPacks;

  void GetCollectionsAndMusicPacksData(const ShopProductDt& shop, std::string_view lang);
  const CollectionContent* PackAt(int index) const;
};

}  // namespace lx
