#pragma once

#include <cstddef>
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

  [[nodiscard]] bool contains(std::string_view s) const { return set_.find(s) != set_.end(); }
  [[nodiscard]] size_t size() const { return ordered_.size(); }
  // Members in the order they were added.
  [[nodiscard]] const std::vector<std::string>& ordered() const { return ordered_; }

 private:
  struct Hash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };
  std::vector<std::string> ordered_;
  std::unordered_set<std::string, Hash, std::equal_to<>> set_;
};

// The fixed inventory of toneless pinyin syllables, lower-case ASCII with "v" for a lone ü.
namespace Syllables {

// The 419 valid syllables, in alphabetical order by first letter as listed. Built once on first
// use (thread-safe) and never changed.
const SyllableSet& all();

}  // namespace Syllables
}  // namespace torvik
