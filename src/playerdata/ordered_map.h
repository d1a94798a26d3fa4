/*
 * Keeps the entries in a vector, which gives the iteration order, and a hash index from key to
 * vector position for lookups. The two must change together: set appends to both, erase rebuilds
 * the index and clear empties both. Changing a key through an iterator would break that match.
 */
#pragma once
// Insertion-ordered string-keyed map. Player data maps are written in the order
// their entries were added, and the catalogue merge relies on catalogue order.
#include <cstddef>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace lx {

template <typename V>
class OrderedMap {
 public:
  using value_type = std::pair<std::string, V>;
  using iterator = typename std::vector<value_type>::iterator;
  using const_iterator = typename std::vector<value_type>::const_iterator;

  bool contains(const std::string& key) const { return index_.count(key) != 0; }
  std::size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }

  // The pointer goes into the vector, so adding or erasing an entry can invalidate it.
  V* find(const std::string& key) {
    auto it = index_.find(key);
    return it == index_.end() ? nullptr : &entries_[it->second].second;
  }
  const V* find(const std::string& key) const {
    auto it = index_.find(key);
    return it == index_.end() ? nullptr : &entries_[it->second].second;
  }

  // Replaces the value of an existing key in place (its position is kept).
  V& set(const std::string& key, V value) {
    if (V* v = find(key)) {
      *v = std::move(value);
      return *v;
    }
    // The size before the append is the new entry's position: with three entries it is 3.
    index_.emplace(key, entries_.size());
    entries_.emplace_back(key, std::move(value));
    return entries_.back().second;
  }

  // A missing key is added with a default value; use find to look without adding.
  V& operator[](const std::string& key) {
    if (V* v = find(key)) return *v;
    return set(key, V{});
  }

  // Later entries move down one place, so their positions are rebuilt: erasing a from a, b, c
  // leaves b at 0 and c at 1.
  bool erase(const std::string& key) {
    auto it = index_.find(key);
    if (it == index_.end()) return false;
    entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(it->second));
    Reindex();
    return true;
  }

  void clear() {
    entries_.clear();
    index_.clear();
  }

  iterator begin() { return entries_.begin(); }
  iterator end() { return entries_.end(); }
  const_iterator begin() const { return entries_.begin(); }
  const_iterator end() const { return entries_.end(); }

  // Order counts: the same pairs added in another order compare unequal.
  friend bool operator==(const OrderedMap& a, const OrderedMap& b) { return a.entries_ == b.entries_; }

 private:
  void Reindex() {
    index_.clear();
    for (std::size_t i = 0; i < entries_.size(); ++i) index_.emplace(entries_[i].first, i);
  }

  std::vector<value_type> entries_;
  std::unordered_map<std::string, std::size_t> index_;
};

}  // namespace lx
