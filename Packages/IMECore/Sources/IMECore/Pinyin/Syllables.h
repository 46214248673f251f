#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace torvik {

// Hash set of strings that keeps the order its members were added in, so walks over it are
// reproducible from run to run. Looks up string_view without building a string.
class SyllableSet {
 public:
  SyllableSet() = default;
  explicit SyllableSet(std::vector<std::string> ordered);

  [[nodiscard]] bool contains(std::string_view s) const {
    if (!packed_.empty()) return containsPacked(s);
    return set_.find(s) != set_.end();
  }
  [[nodiscard]] size_t size() const { return ordered_.size(); }
  // Members in the order they were added.
  [[nodiscard]] const std::vector<std::string>& ordered() const { return ordered_; }

 private:
  struct Hash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };
  // `s` as a number, when it is 1 to 12 letters a-z: each letter a base-27 digit from 1, so no
  // two texts share one and none is 0.
  [[nodiscard]] static std::optional<uint64_t> pack(std::string_view s);
  [[nodiscard]] bool containsPacked(std::string_view s) const;

  std::vector<std::string> ordered_;
  std::unordered_set<std::string, Hash, std::equal_to<>> set_;
  // When every member packs, the packed members in an open-addressed table (0 marks a free slot)
  // a few kilobytes long: segmentation asks for membership many times per key press, and this
  // answers from the processor's nearest cache without hashing a string. Empty otherwise.
  std::vector<uint64_t> packed_;
};

// The fixed inventory of toneless pinyin syllables, lower-case ASCII with "v" for a lone ü.
namespace Syllables {

// The 419 valid syllables, in alphabetical order by first letter as listed. Built once on first
// use (thread-safe) and never changed.
const SyllableSet& all();

}  // namespace Syllables
}  // namespace torvik
