/*
 * Validates the game's content and collects problems as issue lists instead of stopping at the
 * first one. CheckTables comes first: it parses the tables into the checker's members, which the
 * other checks then only read. From those members the code derives the files the views need, the
 * charts to test and the names that must exist in each language. The shop checks work on the same
 * data: one looks at how products are spread over tabs and currencies, the other compares what the
 * catalogue costs with what playing pays. Messages begin with the table or area concerned, so that
 * an entry can be found from its text.
 */
#include "catalogue/content_check.h"

#include "catalogue/settings_content.h"

#include <algorithm>
#include <map>
#include <set>

#include <nlohmann/json.hpp>

#include "catalogue/const.h"
#include "catalogue/content_load.h"
#include "catalogue/enums.h"
#include "catalogue/view_build.h"

namespace lx {

namespace {

std::string SongWhere(const SongContent& s, size_t i) {
  return std::string(Lx_SongDt::kResource) + ": Songs[" + std::to_string(i) + "] (" + s.dir_str + ")";
}

std::string LevelWhere(const SongContent& s, size_t i, size_t dif) {
  return SongWhere(s, i) + ": Level[" + std::to_string(dif) + " " +
         Const::DiffStr(static_cast<int>(dif)) + "]";
}

// Type 3 lies inside the range but is left out, so CrossCheckProducts passes such an item on to
// its item-kind test.
bool IsCurrency(int32_t t) { return (t >= 1 && t <= 6) && t != 3; }

// The four product tables of the shop: where each is read from, its member name in
// messages, and the folder of its thumbnails.
struct ProductTable {
  const char* resource;
  const char* member;
  // A pointer to member lets one loop visit the four lists of any shop object. Comparing it with,
  // say, &ShopProductDt::MusicPacks also tells which table an entry stands for.
  std::vector<ShopProduct> ShopProductDt::*list;
  const char* thumbnail_folder;
};
constexpr ProductTable kProductTables[] = {
    {ShopProductDt::kSinglesResource, "MusicSingles", &ShopProductDt::MusicSingles,
     "Lx_Image/ShopProducts/ItemThumbnails/"},
    {ShopProductDt::kPacksResource, "MusicPacks", &ShopProductDt::MusicPacks, "Lx_Image/ShopProducts/ItemThumbnails/"},
    {ShopProductDt::kCollectionsResource, "MusicCollections", &ShopProductDt::MusicCollections,
     "Lx_Image/MusicSelection/CollectionThumbnails/"},
    {ShopProductDt::kShopResource, "ShopProducts", &ShopProductDt::ShopProducts,
     "Lx_Image/ShopProducts/ItemThumbnails/"}};

// Files shared by several entries (a song's music, the title image) are listed once, under
// the first entry that needs them.
class FileLister {
 public:
  // Keeps a reference to the caller's vector, which must outlive the lister.
  explicit FileLister(std::vector<RequiredFile>& out) : out_(out) {}
  void operator()(const std::string& where, const char* what, const std::string& resource,
                  std::initializer_list<const char*> exts) {
    // insert reports false for a resource already seen. Only the resource name is compared, so a
    // later request for the same name with other extensions is dropped.
    if (!seen_.insert(resource).second) return;
    out_.push_back({where, what, resource, std::vector<std::string>(exts.begin(), exts.end())});
  }

 private:
  std::vector<RequiredFile>& out_;
  std::set<std::string> seen_;
};

}  // namespace

// Asks ItemKindTextKey for the keys instead of repeating them, so the two agree on spelling. The
// set folds kinds that share a key, such as Core and CoreEvent, and a number that no case matches
// adds "item_unknown".
std::set<std::string> CatalogueTextKeys() {
  std::set<std::string> keys;
  for (int t : {1, 2, 3, 4, 5, 6, 10, 11, 12, 13, 14, 20, 21, 22, 23, 24, -1}) {
    keys.insert(Const::ItemKindTextKey(static_cast<ItemType>(t)));
  }
  return keys;
}

// A table that cannot be read is reported and its member stays as it was, empty on a new checker.
// The cross-check still runs, so one unread table can cause further issues: without the song
// table, each song a product sells is reported as well.
TableIssues ContentChecker::CheckTables() {
  TableIssues issues;
  auto read = [&](const char* resource) -> std::optional<std::string> {
    auto text = roots_.ReadText(resource);
    if (!text) issues.Add(std::string(resource) + ": not found in the asset roots");
    return text;
  };
  if (auto t = read(Lx_SongDt::kResource)) songs_ = Lx_SongDt::Parse(*t, Lx_SongDt::kResource, issues);
  for (const ItemKindInfo& kind : ItemKinds()) {
    if (auto t = read(kind.resource)) {
      *items_.ListOf(kind.type) = Lx_ItemDt::Parse(*t, kind.resource, kind, issues);
    }
  }
  for (const ProductTable& p : kProductTables) {
    // p.list selects the member of shop_ to fill, so each row of kProductTables loads its own
    // list.
    if (auto t = read(p.resource)) shop_.*p.list = ShopProductDt::Parse(*t, p.resource, p.member, issues);
  }
  if (auto t = read(Lx_RewardDt::kResource)) rewards_ = Lx_RewardDt::Parse(*t, issues);
  // Has to come after all the parsing, because songs refer to packs and collections while products
  // refer to songs and items.
  issues.Append(CrossCheck());
  return issues;
}

TableIssues ContentChecker::CrossCheck() const {
  TableIssues issues;
  CrossCheckSongs(issues);
  CrossCheckProducts(issues);
  return issues;
}

// Each song's collection and the price or pack that unlocks it.
void ContentChecker::CrossCheckSongs(TableIssues& issues) const {
  for (size_t i = 0; i < songs_.size(); ++i) {
    const SongContent& s = songs_[i];
    std::string where = SongWhere(s, i);
    // The size is cast to a signed type so that a negative index stays negative and passes this
    // test, instead of turning into a huge unsigned number.
    if (s.collection_index >= static_cast<int32_t>(shop_.MusicCollections.size())) {
      issues.Add(where + ": collection_index " + std::to_string(s.collection_index) +
                 " has no music collection");
    }
    switch (static_cast<SongUnlockType>(s.unlock_type)) {
      case SongUnlockType::UnlockWithDisc:
      case SongUnlockType::UnlockWithCoreIndiviudal: {
        // The select screen shows unlock_type_append; the popup charges the fixed price.
        int32_t fixed = UnlockPopupSongPrice(s.unlock_type);
        // Both numbers reach the player, one as the displayed price and one as the amount charged,
        // so any difference is reported.
        if (s.unlock_type_append != fixed) {
          issues.Add(where + ": unlock_type_append " + std::to_string(s.unlock_type_append) +
                     " disagrees with the unlock popup's price " + std::to_string(fixed));
        }
        break;
      }
      // Here unlock_type_append is a pack index, not a price. The link must hold in both
      // directions: the song names the pack, and the pack lists the song.
      case SongUnlockType::MusicPack_Core: {
        const ShopProduct* pack = shop_.PackAt(s.unlock_type_append);
        if (pack == nullptr) {
          issues.Add(where + ": unlock_type_append " + std::to_string(s.unlock_type_append) +
                     " names no music pack");
          // Leaves the switch before the null pack is used below; the loop then goes on with the
          // next song.
          break;
        }
        bool listed = false;
        for (const auto& it : pack->Items) {
          // Item type 0 is a song and its value is the position in the song table, so song 12
          // needs an item of type 0 with value 12.
          listed = listed || (it.item_type == 0 && it.item_value == static_cast<int32_t>(i));
        }
        if (!listed) {
          issues.Add(where + ": music pack " + std::to_string(s.unlock_type_append) +
                     " does not sell this song");
        }
        if (pack->price_type != static_cast<int32_t>(ItemType::Core)) {
          issues.Add(where + ": music pack " + std::to_string(s.unlock_type_append) +
                     " should be priced in Core");
        }
        break;
      }
      default: break;
    }
  }
}

// Each product's tabs, and that every item it sells exists.
void ContentChecker::CrossCheckProducts(TableIssues& issues) const {
  // Taken as signed ints so that the range tests below can compare them with item values that may
  // be negative.
  const int song_count = static_cast<int>(songs_.size());
  const int pack_count = static_cast<int>(shop_.MusicPacks.size());
  for (const ProductTable& part : kProductTables) {
    const std::vector<ShopProduct>& list = shop_.*part.list;
    for (size_t i = 0; i < list.size(); ++i) {
      const ShopProduct& p = list[i];
      std::string where = std::string(part.resource) + ": " + part.member + "[" +
                          std::to_string(i) + "]";
      for (int32_t code : p.tabs) {
        if (ShopTabMain(code) < 0) {
          issues.Add(where + ": tab code " + std::to_string(code) + " names no shop tab");
        }
      }
      for (size_t k = 0; k < p.Items.size(); ++k) {
        const ShopProductItem& it = p.Items[k];
        std::string iw = where + ": Items[" + std::to_string(k) + "]";
        const std::string v = std::to_string(it.item_value);
        // item_type decides what item_value means: a song index for 0, a pack index for 50, an
        // amount for a currency, and an index within its own list for an item kind. A type that
        // fits none of these is reported as granting nothing.
        if (it.item_type == 0) {
          if (it.item_value < 0 || it.item_value >= song_count) {
            issues.Add(iw + ": song " + v + " is not in the song table");
          }
        } else if (it.item_type == 50) {
          // Packs inside packs are refused, so code that opens a pack, as CheckReachability does,
          // need not follow further levels.
          if (part.list == &ShopProductDt::MusicPacks) {
            issues.Add(iw + ": a music pack may hold only songs");
          } else if (it.item_value < 0 || it.item_value >= pack_count) {
            issues.Add(iw + ": music pack " + v + " is not in " + ShopProductDt::kPacksResource);
          }
        } else if (IsCurrency(it.item_type)) {
          if (it.item_value <= 0) issues.Add(iw + ": currency amount " + v + " should be above 0");
        } else if (ItemKindSlot(static_cast<ItemType>(it.item_type)) >= 0) {
          if (items_.ItemAt(static_cast<ItemType>(it.item_type), it.item_value) == nullptr) {
            // The branch condition has shown that the slot is not negative, so it can be converted
            // to an index here.
            issues.Add(iw + ": item " + v + " is not in " +
                       ItemKinds()[static_cast<size_t>(ItemKindSlot(static_cast<ItemType>(it.item_type)))].resource);
          }
        } else {
          issues.Add(iw + ": item_type " + std::to_string(it.item_type) + " grants nothing");
        }
        if (part.list == &ShopProductDt::MusicPacks && it.item_type != 0) {
          // Type 50 was reported above and is left out to avoid the same message twice. Other
          // kinds can still get two issues, for example a currency amount of 0 inside a pack.
          if (it.item_type != 50) issues.Add(iw + ": a music pack may hold only songs");
        }
      }
    }
  }
}

// One existing extension is enough. If none is found, the message lists them all, as in "(.ogg or
// .wav)".
TableIssues ContentChecker::CheckPaths() const {
  TableIssues issues;
  for (const RequiredFile& f : RequiredFiles()) {
    bool found = false;
    for (const std::string& ext : f.exts) found = found || roots_.FindExactCase(f.resource, {ext}).has_value();
    if (found) continue;
    std::string tried;
    for (const auto& e : f.exts) tried += (tried.empty() ? "" : " or ") + e;
    issues.Add(f.where + ": " + f.what + " " + f.resource + " (" + tried +
               ") is missing or differs in case");
  }
  return issues;
}

// The order of the sections matters: a file needed in several places is reported under the first
// one, so songs come before the tutorial, the settings, the items and the products. Nothing is
// read from disk here; CheckPaths does the lookup.
std::vector<RequiredFile> ContentChecker::RequiredFiles() const {
  std::vector<RequiredFile> files;
  FileLister require(files);
  for (size_t i = 0; i < songs_.size(); ++i) {
    const SongContent& s = songs_[i];
    if (!IsSafeNamePart(s.dir_str)) continue;  // already reported
    for (size_t dif = 0; dif < s.Level.size(); ++dif) {
      const LevelContent& lv = s.Level[dif];
      // Slots without a valid level need no files.
      if (!lv.valid) continue;
      std::string where = LevelWhere(s, i, dif);
      require(where, "chart", ChartPath(s, lv, static_cast<int>(dif)), {".txt"});
      require(where, "music", MusicFilePath(s, lv), {".ogg", ".wav"});
      require(where, "preview", MusicPreviewPath(s, lv), {".ogg", ".wav"});
      require(where, "cover", CoverPath(s, lv), {".png"});
    }
  }
  const std::string tut = "tutorial level";
  const LevelContentLoad tutorial = LevelContentLoad::Tutorial();
  require(tut, "chart", tutorial.chart_path, {".txt"});
  require(tut, "music", tutorial.music_file_path, {".ogg", ".wav"});
  require(tut, "preview", tutorial.music_p_file_path, {".ogg", ".wav"});
  require(tut, "cover", tutorial.cover_path, {".png"});
  const std::string settings = "gameplay settings";
  require(settings, "sample chart", kSettingsSampleChart, {".txt"});
  require(settings, "preview loop", kSettingsPreviewLoop, {".ogg", ".wav"});
  require(settings, "quick sync music", kSettingsQuickSyncMusic, {".ogg", ".wav"});

  for (const ItemKindInfo& kind : ItemKinds()) {
    const auto& list = *items_.ListOf(kind.type);
    for (size_t i = 0; i < list.size(); ++i) {
      std::string where = std::string(kind.resource) + ": " + kind.member + "[" + std::to_string(i) + "]";
      // The user title kinds yield the same path for every index, so the lister keeps just one
      // entry for them.
      require(where, "thumbnail", Const::GetCustomizableItemSprite(kind.type, static_cast<int>(i)),
              {".png"});
      // Rarity 0 uses the blank picture from the common folder; other values put their number in
      // the name, so 3 needs "Image/Items/rareity_3".
      if (list[i].rareity == 0) {
        require(where, "rarity image", "Image/Common/none", {".png"});
      } else {
        require(where, "rarity image", "Image/Items/rareity_" + std::to_string(list[i].rareity),
                {".png"});
      }
    }
  }
  for (const ProductTable& part : kProductTables) {
    const std::vector<ShopProduct>& list = shop_.*part.list;
    for (size_t i = 0; i < list.size(); ++i) {
      const ShopProduct& p = list[i];
      // A product without a thumbnail name asks for no file, and a name that fails IsSafeNamePart
      // is never built into a path.
      if (p.thumbnail.empty() || !IsSafeNamePart(p.thumbnail)) continue;
      std::string where = std::string(part.resource) + ": " + part.member + "[" + std::to_string(i) + "]";
      require(where, "thumbnail", part.thumbnail_folder + p.thumbnail, {".png"});
      // Collections placed in the shop also appear as shop cards, which read the shop folder.
      if (part.list == &ShopProductDt::MusicCollections && !p.tabs.empty()) {
        require(where, "thumbnail", "Lx_Image/ShopProducts/ItemThumbnails/" + p.thumbnail,
                {".png"});
      }
    }
  }
  return files;
}

// Works in two passes, because the keys to demand are known only after each language has been
// read: a key found in one language is then required in the others. Names stored in the item and
// product tables are checked afterwards, so CheckTables must have run for them to be covered.
TableIssues ContentChecker::CheckTexts(const std::set<std::string>& required) const {
  TableIssues issues;
  std::map<std::string, std::map<std::string, std::string>> tables;  // lang -> key -> text
  std::set<std::string> all = required;
  for (const char* lang : kLanguages) {
    std::string resource = std::string("Databases/ScriptCodes/ScriptCodes_") + lang;
    auto text = roots_.ReadText(resource);
    if (!text) {
      issues.Add(resource + ": not found in the asset roots");
      // The language gets no entry in tables, so an unreadable file gives one issue instead of one
      // for each key.
      continue;
    }
    // With exceptions turned off, broken JSON comes back as a discarded value, which the test
    // below catches.
    auto doc = nlohmann::ordered_json::parse(*text, nullptr, false);
    auto it = doc.is_object() ? doc.find("ScriptCodeSet") : doc.end();
    // The order of these conditions matters: the iterator is dereferenced only after it is known
    // not to be the end.
    if (doc.is_discarded() || !doc.is_object() || it == doc.end() || !it->is_array()) {
      issues.Add(resource + ": not a text table (an object with the list \"ScriptCodeSet\")");
      continue;
    }
    // Creates the entry even when the list turns out empty, so such a language is reported for
    // each required key.
    auto& table = tables[lang];
    for (size_t i = 0; i < it->size(); ++i) {
      const auto& e = (*it)[i];
      if (!e.is_object() || !e.contains("key") || !e["key"].is_string() ||
          !e.contains("script") || !e["script"].is_string()) {
        issues.Add(resource + ": ScriptCodeSet[" + std::to_string(i) +
                   "]: needs a string key and a string script");
        continue;
      }
      std::string key = e["key"].get<std::string>();
      // If a key occurs twice in a file, the later text replaces the earlier one.
      table[key] = e["script"].get<std::string>();
      all.insert(key);
    }
  }
  for (const auto& [lang, table] : tables) {
    std::string resource = "Databases/ScriptCodes/ScriptCodes_" + lang;
    for (const std::string& key : all) {
      auto it = table.find(key);
      if (it == table.end()) {
        issues.Add(resource + ": key \"" + key + "\" is missing");
      } else if (it->second.empty()) {
        issues.Add(resource + ": key \"" + key + "\" has an empty text");
      }
    }
  }
  // Names shown in the player's language.
  for (const ItemKindInfo& kind : ItemKinds()) {
    const auto& list = *items_.ListOf(kind.type);
    for (size_t i = 0; i < list.size(); ++i) {
      for (const char* lang : kLanguages) {
        if (list[i].GetItemName(lang).empty()) {
          issues.Add(std::string(kind.resource) + ": " + kind.member + "[" + std::to_string(i) +
                     "]: name_" + lang + " is empty");
        }
      }
    }
  }
  for (const ProductTable& part : kProductTables) {
    const std::vector<ShopProduct>& list = shop_.*part.list;
    for (size_t i = 0; i < list.size(); ++i) {
      const ShopProduct& p = list[i];
      // A product shown by its own name, and every pack and collection card, needs names.
      bool named = p.use_product_name || part.list == &ShopProductDt::MusicPacks ||
                   part.list == &ShopProductDt::MusicCollections;
      if (!named) continue;
      for (const char* lang : kLanguages) {
        if (p.GetItemName(lang).empty()) {
          issues.Add(std::string(part.resource) + ": " + part.member + "[" + std::to_string(i) +
                     "]: product_name_" + lang + " is empty");
        }
      }
    }
  }
  return issues;
}

// Skips the same songs and levels as RequiredFiles, so the charts returned are among the files
// CheckPaths looks for. The tutorial and the settings sample come last and carry negative song
// numbers, which must not be used as indexes into Songs().
std::vector<ChartRef> ContentChecker::Charts() const {
  std::vector<ChartRef> out;
  for (size_t i = 0; i < songs_.size(); ++i) {
    const SongContent& s = songs_[i];
    if (!IsSafeNamePart(s.dir_str)) continue;
    for (size_t dif = 0; dif < s.Level.size(); ++dif) {
      const LevelContent& lv = s.Level[dif];
      if (!lv.valid) continue;
      out.push_back({LevelWhere(s, i, dif), ChartPath(s, lv, static_cast<int>(dif)),
                     static_cast<int>(i), static_cast<int>(dif), lv.note_count});
    }
  }
  const LevelContentLoad tutorial = LevelContentLoad::Tutorial();
  out.push_back({"tutorial level", tutorial.chart_path, -1, tutorial.dif, 0});
  out.push_back({"gameplay settings", kSettingsSampleChart, kSettingsSampleSong, 0, 0});
  return out;
}

}  // namespace lx

namespace lx {

TableIssues ContentChecker::CheckShopCoverage() const {
  TableIssues issues;
  struct List {
    const char* name;
    const std::vector<ShopProduct>* products;
  };
  const List lists[] = {{"ShopProducts", &shop_.ShopProducts},
                        {"MusicCollections", &shop_.MusicCollections},
                        {"MusicPacks", &shop_.MusicPacks},
                        {"MusicSingles", &shop_.MusicSingles}};
  // Shared by the four lists, since any of them may fill a tab, while the Core and Disc flags
  // start again for each list.
  std::set<int32_t> tabs;
  for (const List& l : lists) {
    bool core = false, disc = false;
    for (const ShopProduct& p : *l.products) {
      bool shown = false;
      for (int32_t code : p.tabs) {
        if (ShopTabMain(code) >= 0) tabs.insert(ShopTabMain(code)), shown = true;
      }
      // A product whose tab codes are all unknown, or that has none, does not count towards its
      // list's Core or Disc example.
      if (!shown) continue;
      core = core || p.price_type == static_cast<int32_t>(ItemType::Core);
      disc = disc || p.price_type == static_cast<int32_t>(ItemType::Disc);
    }
    if (!core) issues.Add(std::string("shop: no Core-priced product of ") + l.name + " is placed in a tab");
    if (!disc) issues.Add(std::string("shop: no Disc-priced product of ") + l.name + " is placed in a tab");
  }
  const char* names[] = {"music", "currency", "profile", "skin"};
  // The names stand in the order of the numbers ShopTabMain returns, so tab 0 is "music" and tab 3
  // is "skin".
  for (int t = 0; t < 4; ++t) {
    if (!tabs.count(t)) issues.Add(std::string("shop: the ") + names[t] + " tab has no product");
  }
  return issues;
}

std::string Reachability::Summary() const {
  return "the whole catalogue (" + std::to_string(songs) + " songs, " + std::to_string(items) +
         " items) takes roughly " + std::to_string(plays) + " plays: " + std::to_string(disc_needed) + " Disc and " +
         std::to_string(core_needed) + " Core; one full combo on each of the " + std::to_string(levels) +
         " levels pays " + std::to_string(disc_from_firsts) + " Disc and " + std::to_string(core_from_firsts) +
         " Core, then about " + std::to_string(disc_per_play) + " Disc a play";
}

// Lists what the player does not own at the start, finds the lowest price of each thing, adds up
// the cheaper currency for each, and sets the total against what playing pays. A shortage of Core
// is converted into Disc where the shop allows it, and the remaining Disc becomes a number of
// plays. The result is an estimate, since split pack prices and exchange rates are rounded.
Reachability ContentChecker::CheckReachability(const DiscForPlay& disc_for_play) const {
  Reachability r;
  // What the player can own, and the cheapest price of each in either currency.
  struct Thing {
    std::string what;
    int64_t core = -1, disc = -1;  // -1: not sold for it
  };
  // Keyed by item type and index, the same pair a product item carries; songs use type 0.
  std::map<std::pair<int32_t, int32_t>, Thing> things;
  for (size_t i = 0; i < songs_.size(); ++i) {
    const SongContent& s = songs_[i];
    if (s.unlock_type == 0 || s.IsRemovedType()) continue;
    things[{0, static_cast<int32_t>(i)}].what = SongWhere(s, i);
    ++r.songs;
  }
  for (const ItemKindInfo& kind : ItemKinds()) {
    const auto& list = *items_.ListOf(kind.type);
    for (size_t i = 0; i < list.size(); ++i) {
      if (list[i].init_open) continue;
      things[{static_cast<int32_t>(kind.type), static_cast<int32_t>(i)}].what =
          std::string(kind.resource) + ": " + kind.member + "[" + std::to_string(i) + "]";
      ++r.items;
    }
  }
  double disc_per_core = -1;  // the best exchange, when a product sells Core for Disc
  auto offer = [&](int32_t type, int32_t value, double price, int32_t currency) {
    auto it = things.find({type, value});
    // Things that are free, owned from the start or removed are not in the map, so offers for them
    // are ignored.
    if (it == things.end()) return;
    // Anything that is not Core goes into the Disc slot, which holds because the loop below passes
    // on only price types 1 and 2.
    int64_t& slot = currency == static_cast<int32_t>(ItemType::Core) ? it->second.core : it->second.disc;
    // The fraction is cut off, so a share of 33.3 counts as 33.
    const int64_t p = static_cast<int64_t>(price);
    if (slot < 0 || p < slot) slot = p;
  };
  for (const auto* list : {&shop_.ShopProducts, &shop_.MusicCollections, &shop_.MusicPacks, &shop_.MusicSingles}) {
    for (const ShopProduct& p : *list) {
      if (p.price_type != 1 && p.price_type != 2) continue;
      // With the bundle rule the whole bundle costs up to the discount rate less.
      const double keep = p.allow_partial_discount ? 1.0 - p.discount_rate : 1.0;
      for (const ShopProductItem& it : p.Items) {
        if (it.item_value < 0 || it.price < 0) continue;
        // With the partial discount allowed and a rate of 0.25, an item priced 200 counts as 150.
        const double price = it.price * keep;
        if (it.item_type == static_cast<int32_t>(ItemType::MusicPack)) {
          const ShopProduct* pack = shop_.PackAt(it.item_value);
          if (!pack || pack->Items.empty()) continue;
          // The pack price is spread evenly over its contents: a pack of four songs for 300 offers
          // each at 75. The empty pack was skipped above, which keeps the division valid.
          for (const ShopProductItem& s : pack->Items) offer(s.item_type, s.item_value, price / pack->Items.size(), p.price_type);
        } else if ((it.item_type == 1 || it.item_type == 6) && p.price_type == 2 && it.item_value > 0) {
          // Disc paid for one Core: 500 Disc for 100 Core gives 5. The lowest rate among the
          // products is kept.
          const double rate = price / it.item_value;
          if (disc_per_core < 0 || rate < disc_per_core) disc_per_core = rate;
        } else {
          offer(it.item_type, it.item_value, price, p.price_type);
        }
      }
    }
  }
  for (const auto& [key, t] : things) {
    // A thing sold for both currencies is compared in Disc: at a rate of 5, a price of 400 Disc
    // beats 100 Core, which is worth 500. A tie goes to Disc, and so does the choice when no
    // product exchanges Disc for Core.
    if (t.core < 0 && t.disc < 0) {
      r.issues.Add(t.what + ": can never be obtained: no product sells it for Core or Disc");
    } else if (t.disc >= 0 && (t.core < 0 || disc_per_core < 0 || t.disc <= t.core * disc_per_core)) {
      r.disc_needed += t.disc;
    } else {
      r.core_needed += t.core;
    }
  }
  // Must run before the comparisons below, which read the earnings it adds to r.
  CountPlayEarnings(disc_for_play, r);
  if (r.core_needed > r.core_from_firsts) {
    const int64_t short_core = r.core_needed - r.core_from_firsts;
    if (disc_per_core < 0) {
      r.issues.Add("shop: Core-priced things cost " + std::to_string(r.core_needed) + " Core but playing pays only " +
                   std::to_string(r.core_from_firsts) + " (" + std::string(Lx_RewardDt::kResource) +
                   ") and no product sells Core for Disc");
    } else {
      // Adding 0.999 before the cut rounds a fraction up: 3 Core short at 2.5 Disc each is 7.5,
      // which counts as 8.
      r.disc_needed += static_cast<int64_t>(short_core * disc_per_core + 0.999);
    }
  }
  // Clamped at zero, so a surplus from the first full combos does not reduce the number of plays.
  const int64_t rest = std::max<int64_t>(0, r.disc_needed - r.disc_from_firsts);
  if (rest > 0 && r.disc_per_play <= 0) {
    r.issues.Add("shop: the catalogue costs " + std::to_string(r.disc_needed) +
                 " Disc but a repeated play pays none");
  }
  // Each level is played once, then the rest is divided rounding up: 1000 Disc at 300 a play takes
  // (1000 + 299) / 300 = 4 more plays. If a repeated play pays nothing, only the first plays are
  // counted.
  r.plays = r.levels + (r.disc_per_play > 0 ? (rest + r.disc_per_play - 1) / r.disc_per_play : 0);
  return r;
}

// What playing pays: every level's firsts once, then repeated plays.
void ContentChecker::CountPlayEarnings(const DiscForPlay& disc_for_play, Reachability& r) const {
  std::vector<std::pair<int32_t, int32_t>> levels;  // (dif, p_level)
  for (const SongContent& s : songs_) {
    if (s.IsRemovedType()) continue;
    for (size_t d = 0; d < s.Level.size(); ++d) {
      if (!s.Level[d].valid) continue;
      levels.push_back({static_cast<int32_t>(d), s.Level[d].p_level});
      r.core_from_firsts += rewards_.CoreForLevel(static_cast<int32_t>(d));
      // Priced as a first full combo: clear state 0 before, 4 now. Without a disc_for_play
      // function the Disc sums stay 0.
      if (disc_for_play) r.disc_from_firsts += disc_for_play(static_cast<int32_t>(d), s.Level[d].p_level, 0, 4, 980000.0f);
    }
  }
  r.levels = static_cast<int32_t>(levels.size());
  if (!levels.empty() && disc_for_play) {
    std::sort(levels.begin(), levels.end(), [](auto a, auto b) { return a.second < b.second; });
    // Levels are sorted by p_level, so this is the median, or the upper of the two middle ones for
    // an even count. The sort is not stable, so among equal p_level values the difficulty picked
    // is not fixed.
    const auto mid = levels[levels.size() / 2];
    // State 4 before and after makes this a repeat of a full combo already achieved.
    r.disc_per_play = disc_for_play(mid.first, mid.second, 4, 4, 980000.0f);
  }
}

}  // namespace lx
