#pragma once

#include <cstddef>
#include <iterator>
#include <list>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

namespace torvik {

// A hash map from text keys that iterates in insertion order, so that every walk over the user's
// tables (saving, rebuilding indexes, tie-breaking in stable sorts) comes out the same on every
// run. Replacing the value of an existing key keeps its place; erasing and inserting again moves
// the key to the end.
//
// Lookups and erasure by key are one hash lookup; iterators and references stay valid until their
// element is erased (also across moves of the whole map). Not thread-safe.
template <class V>
class OrderedMap {
 public:
  using value_type = std::pair<const std::string, V>;
  using iterator = typename std::list<value_type>::iterator;
  using const_iterator = typename std::list<value_type>::const_iterator;

  OrderedMap() = default;
  OrderedMap(const OrderedMap& other) {
    for (const auto& [key, value] : other) insertOrAssign(key, value);
  }
  OrderedMap& operator=(const OrderedMap& other) {
    if (this != &other) {
      OrderedMap copy(other);
      swap(copy);
    }
    return *this;
  }
  // The index keys point into list nodes, which a move hands over intact.
  OrderedMap(OrderedMap&&) noexcept = default;
  OrderedMap& operator=(OrderedMap&&) noexcept = default;

  void swap(OrderedMap& other) noexcept {
    entries_.swap(other.entries_);
    index_.swap(other.index_);
  }

  [[nodiscard]] size_t size() const { return entries_.size(); }
  [[nodiscard]] bool empty() const { return entries_.empty(); }

  iterator begin() { return entries_.begin(); }
  iterator end() { return entries_.end(); }
  const_iterator begin() const { return entries_.begin(); }
  const_iterator end() const { return entries_.end(); }

  [[nodiscard]] iterator find(std::string_view key) {
    const auto it = index_.find(key);
    return it == index_.end() ? entries_.end() : it->second;
  }
  [[nodiscard]] const_iterator find(std::string_view key) const {
    const auto it = index_.find(key);
    return it == index_.end() ? entries_.end() : const_iterator(it->second);
  }
  [[nodiscard]] bool contains(std::string_view key) const { return index_.contains(key); }

  // The value under `key`, or null. The pointer lives until the key is erased.
  [[nodiscard]] V* get(std::string_view key) {
    const auto it = find(key);
    return it == end() ? nullptr : &it->second;
  }
  [[nodiscard]] const V* get(std::string_view key) const {
    const auto it = find(key);
    return it == end() ? nullptr : &it->second;
  }

  // The value under `key`, first appending a default value when the key is new.
  V& operator[](std::string_view key) {
    if (V* value = get(key)) return *value;
    return append(std::string(key), V{})->second;
  }

  // Stores `value` under `key`: in place when the key exists (returns false), else appended at the
  // end (returns true).
  std::pair<iterator, bool> insertOrAssign(std::string key, V value) {
    if (const auto it = find(key); it != end()) {
      it->second = std::move(value);
      return {it, false};
    }
    return {append(std::move(key), std::move(value)), true};
  }

  // Removes `key`; returns whether it was there.
  bool erase(std::string_view key) {
    const auto it = index_.find(key);
    if (it == index_.end()) return false;
    const auto entry = it->second;
    index_.erase(it);
    entries_.erase(entry);
    return true;
  }
  // Removes the element at `position`; returns the element after it.
  iterator erase(const_iterator position) {
    index_.erase(std::string_view(position->first));
    return entries_.erase(position);
  }

  void clear() {
    index_.clear();
    entries_.clear();
  }

  // Equal when both hold the same keys with equal values, whatever their order.
  friend bool operator==(const OrderedMap& a, const OrderedMap& b) {
    if (a.size() != b.size()) return false;
    for (const auto& [key, value] : a) {
      const V* other = b.get(key);
      if (other == nullptr || !(*other == value)) return false;
    }
    return true;
  }

 private:
  iterator append(std::string key, V value) {
    entries_.emplace_back(std::move(key), std::move(value));
    const auto it = std::prev(entries_.end());
    index_.emplace(std::string_view(it->first), it);
    return it;
  }

  std::list<value_type> entries_;
  std::unordered_map<std::string_view, iterator> index_;  // views into the keys of entries_
};

// A set of texts that iterates in insertion order; the same guarantees as OrderedMap.
class OrderedSet {
 public:
  using const_iterator = OrderedMap<char>::const_iterator;

  class Iterator {
   public:
    using value_type = std::string;
    using difference_type = std::ptrdiff_t;
    using reference = const std::string&;
    using pointer = const std::string*;
    using iterator_category = std::bidirectional_iterator_tag;

    Iterator() = default;
    explicit Iterator(const_iterator it) : it_(it) {}
    reference operator*() const { return it_->first; }
    pointer operator->() const { return &it_->first; }
    Iterator& operator++() {
      ++it_;
      return *this;
    }
    Iterator operator++(int) {
      Iterator old = *this;
      ++it_;
      return old;
    }
    Iterator& operator--() {
      --it_;
      return *this;
    }
    Iterator operator--(int) {
      Iterator old = *this;
      --it_;
      return old;
    }
    friend bool operator==(const Iterator&, const Iterator&) = default;

   private:
    const_iterator it_;
  };

  [[nodiscard]] size_t size() const { return members_.size(); }
  [[nodiscard]] bool empty() const { return members_.empty(); }
  [[nodiscard]] Iterator begin() const { return Iterator(members_.begin()); }
  [[nodiscard]] Iterator end() const { return Iterator(members_.end()); }
  [[nodiscard]] bool contains(std::string_view text) const { return members_.contains(text); }

  // Adds `text` at the end unless present; returns whether it was added.
  bool insert(std::string text) { return members_.insertOrAssign(std::move(text), 0).second; }
  // Removes `text`; returns whether it was there.
  bool erase(std::string_view text) { return members_.erase(text); }
  void clear() { members_.clear(); }

  friend bool operator==(const OrderedSet&, const OrderedSet&) = default;

 private:
  OrderedMap<char> members_;
};

}  // namespace torvik
