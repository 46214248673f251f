#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace torvik {

template <class T>
class FlatStringMapView;

// A map from strings to small values, for the tables an engine builds once from a text file and
// then only reads. The keys are copied one after another into a single buffer and the slots sit in
// one array probed linearly, so a table of a hundred thousand words costs a few growing buffers
// instead of an allocation per entry, and a look-up touches one slot and one key. A key may be
// given as two pieces joined by a separator byte, which looks up the joined text without building
// it. Never more than half full.
//
// Threads: const members may be called from any thread at once; the others need the only access.
template <class T>
class FlatStringMap {
 public:
  // The storage as two byte blocks that FlatStringMapView reads back: the slots, each field at
  // its place in memory with the padding zeroed (so equal tables give equal bytes), and the keys.
  [[nodiscard]] std::string slotImage() const {
    std::string image(slots_.size() * sizeof(Slot), '\0');
    for (size_t i = 0; i < slots_.size(); ++i) {
      char* at = image.data() + i * sizeof(Slot);
      const Slot& slot = slots_[i];
      std::memcpy(at + offsetof(Slot, hash), &slot.hash, sizeof slot.hash);
      std::memcpy(at + offsetof(Slot, offset), &slot.offset, sizeof slot.offset);
      std::memcpy(at + offsetof(Slot, length), &slot.length, sizeof slot.length);
      std::memcpy(at + offsetof(Slot, value), &slot.value, sizeof slot.value);
    }
    return image;
  }
  [[nodiscard]] std::string_view keyImage() const { return keys_; }

  [[nodiscard]] size_t size() const { return size_; }
  [[nodiscard]] bool empty() const { return size_ == 0; }

  // Makes room for `count` keys without growing the slot array.
  void reserve(size_t count) {
    if (count * 2 > slots_.size()) rehash(std::bit_ceil(std::max<size_t>(count * 2, 16)));
  }

  // The value stored under `first` + `separator` + `second` (under `key` alone in the one-piece
  // form), and whether it was stored now, as `value`. Throws std::length_error when the keys would
  // pass 4 GiB in all.
  std::pair<T*, bool> tryEmplace(std::string_view key, T value) {
    return emplacePieces(Pieces{key}, std::move(value));
  }
  std::pair<T*, bool> tryEmplace(std::string_view first, char separator, std::string_view second,
                                 T value) {
    return emplacePieces(Pieces{first, separator, second}, std::move(value));
  }

  // Asks the processor to start loading the slot where the key's search begins. A table too large
  // for the caches is built fastest by announcing the keys a few inserts ahead: each insert then
  // finds its slot loaded instead of waiting for memory. Only a hint; it changes nothing.
  void prefetch(std::string_view key) const { prefetchHash(Pieces{key}.hash()); }
  void prefetch(std::string_view first, char separator, std::string_view second) const {
    prefetchHash(Pieces{first, separator, second}.hash());
  }

  // The value stored under the key; null when there is none.
  [[nodiscard]] const T* find(std::string_view key) const { return findPieces(Pieces{key}); }
  [[nodiscard]] const T* find(std::string_view first, char separator,
                              std::string_view second) const {
    return findPieces(Pieces{first, separator, second});
  }

 private:
  static constexpr uint32_t kEmpty = UINT32_MAX;

  struct Slot {
    uint64_t hash = 0;
    uint32_t offset = 0;
    uint32_t length = kEmpty;
    T value{};
  };

  // A key as one piece, or as two joined by a separator byte.
  struct Pieces {
    std::string_view first;
    char separator = 0;
    std::string_view second;
    bool joined = false;

    explicit Pieces(std::string_view key) : first(key) {}
    Pieces(std::string_view a, char sep, std::string_view b)
        : first(a), separator(sep), second(b), joined(true) {}

    [[nodiscard]] size_t size() const { return joined ? first.size() + 1 + second.size() : first.size(); }

    // FNV-1a over the bytes of the joined key.
    [[nodiscard]] uint64_t hash() const {
      uint64_t h = 0xcbf29ce484222325ull;
      const auto mix = [&h](unsigned char byte) { h = (h ^ byte) * 0x100000001b3ull; };
      for (const char c : first) mix(static_cast<unsigned char>(c));
      if (joined) {
        mix(static_cast<unsigned char>(separator));
        for (const char c : second) mix(static_cast<unsigned char>(c));
      }
      return h;
    }

    [[nodiscard]] bool equals(std::string_view stored) const {
      if (stored.size() != size()) return false;
      if (!joined) return stored == first;
      return stored.substr(0, first.size()) == first && stored[first.size()] == separator &&
             stored.substr(first.size() + 1) == second;
    }

    void appendTo(std::string& out) const {
      out.append(first);
      if (joined) {
        out.push_back(separator);
        out.append(second);
      }
    }
  };

  void prefetchHash(uint64_t hash) const {
    if (!slots_.empty()) __builtin_prefetch(&slots_[hash & (slots_.size() - 1)]);
  }

  [[nodiscard]] std::string_view keyOf(const Slot& slot) const {
    return std::string_view(keys_).substr(slot.offset, slot.length);
  }

  [[nodiscard]] const T* findPieces(const Pieces& key) const {
    if (slots_.empty()) return nullptr;
    const uint64_t hash = key.hash();
    const size_t mask = slots_.size() - 1;
    for (size_t i = hash & mask;; i = (i + 1) & mask) {
      const Slot& slot = slots_[i];
      if (slot.length == kEmpty) return nullptr;
      if (slot.hash == hash && key.equals(keyOf(slot))) return &slot.value;
    }
  }

  std::pair<T*, bool> emplacePieces(const Pieces& key, T value) {
    if ((size_ + 1) * 2 > slots_.size()) rehash(std::max<size_t>(16, slots_.size() * 2));
    const uint64_t hash = key.hash();
    const size_t mask = slots_.size() - 1;
    size_t i = hash & mask;
    for (;; i = (i + 1) & mask) {
      Slot& slot = slots_[i];
      if (slot.length == kEmpty) break;
      if (slot.hash == hash && key.equals(keyOf(slot))) return {&slot.value, false};
    }
    const size_t length = key.size();
    if (length >= kEmpty || keys_.size() + length >= kEmpty) {
      throw std::length_error("FlatStringMap: keys past 4 GiB");
    }
    Slot& slot = slots_[i];
    slot.hash = hash;
    slot.offset = static_cast<uint32_t>(keys_.size());
    slot.length = static_cast<uint32_t>(length);
    slot.value = std::move(value);
    key.appendTo(keys_);
    ++size_;
    return {&slot.value, true};
  }

  void rehash(size_t capacity) {
    std::vector<Slot> old(capacity);
    old.swap(slots_);
    const size_t mask = slots_.size() - 1;
    for (Slot& slot : old) {
      if (slot.length == kEmpty) continue;
      size_t i = slot.hash & mask;
      while (slots_[i].length != kEmpty) i = (i + 1) & mask;
      slots_[i] = std::move(slot);
    }
  }

  friend class FlatStringMapView<T>;

  std::string keys_;
  std::vector<Slot> slots_;
  size_t size_ = 0;
};

// A FlatStringMap read in place: from a live map's storage, or from its image in bytes the view
// does not own (an index file mapped into memory), so a large table opens without being built.
// Slots are read field by field, so the bytes need no alignment, and a damaged image can make a
// look-up miss but never read outside the bytes it was given. The viewed bytes must outlive the
// view and stay unchanged. Values are plain bytes, hence trivially copyable.
template <class T>
class FlatStringMapView {
  using Map = FlatStringMap<T>;
  using Slot = typename Map::Slot;
  static_assert(std::is_trivially_copyable_v<T> && std::is_standard_layout_v<Slot>);

 public:
  // Bytes per slot in an image.
  static constexpr size_t kSlotSize = sizeof(Slot);

  FlatStringMapView() = default;
  // A view of `map`, which must outlive it and not change.
  explicit FlatStringMapView(const Map& map)
      : slots_(reinterpret_cast<const char*>(map.slots_.data())),
        slotCount_(map.slots_.size()),
        keys_(map.keys_),
        size_(map.size_) {}

  // A view of a map's slotImage() and keyImage() holding `size` keys; none when the slot bytes
  // cannot be a map's (not whole slots, or a slot count that is not a power of two).
  [[nodiscard]] static std::optional<FlatStringMapView> fromImage(std::string_view slots,
                                                                  std::string_view keys,
                                                                  size_t size) {
    if (slots.size() % kSlotSize != 0) return std::nullopt;
    const size_t count = slots.size() / kSlotSize;
    if (count != 0 && !std::has_single_bit(count)) return std::nullopt;
    FlatStringMapView view;
    view.slots_ = slots.data();
    view.slotCount_ = count;
    view.keys_ = keys;
    view.size_ = size;
    return view;
  }

  [[nodiscard]] size_t size() const { return size_; }

  [[nodiscard]] std::optional<T> find(std::string_view key) const {
    return findPieces(typename Map::Pieces{key});
  }
  [[nodiscard]] std::optional<T> find(std::string_view first, char separator,
                                      std::string_view second) const {
    return findPieces(typename Map::Pieces{first, separator, second});
  }

 private:
  template <class Field>
  [[nodiscard]] static Field read(const char* slot, size_t offset) {
    Field field;
    std::memcpy(&field, slot + offset, sizeof field);
    return field;
  }

  [[nodiscard]] std::optional<T> findPieces(const typename Map::Pieces& key) const {
    const uint64_t hash = key.hash();
    const size_t mask = slotCount_ - 1;
    // Bounded, so an image without an empty slot cannot probe forever.
    for (size_t probes = 0, i = hash & mask; probes < slotCount_; ++probes, i = (i + 1) & mask) {
      const char* slot = slots_ + i * kSlotSize;
      const auto length = read<uint32_t>(slot, offsetof(Slot, length));
      if (length == Map::kEmpty) return std::nullopt;
      if (read<uint64_t>(slot, offsetof(Slot, hash)) != hash) continue;
      const auto offset = read<uint32_t>(slot, offsetof(Slot, offset));
      if (offset > keys_.size() || length > keys_.size() - offset) continue;
      if (key.equals(keys_.substr(offset, length))) return read<T>(slot, offsetof(Slot, value));
    }
    return std::nullopt;
  }

  const char* slots_ = nullptr;
  size_t slotCount_ = 0;
  std::string_view keys_;
  size_t size_ = 0;
};

}  // namespace torvik
