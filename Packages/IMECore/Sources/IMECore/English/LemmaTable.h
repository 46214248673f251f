#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace torvik {

// The base forms of English words for the word look-up: the irregular forms of a table generated
// from WordNet's exception lists ("en_lemmas.tsv", format in en-lemmas-text-format.md), then the
// regular suffix rules of English inflection (plurals, verb endings, comparatives), whose
// candidates only count when the caller's dictionary knows them.
//
// Immutable once opened; any thread.
class LemmaTable {
 public:
  // The file's name in the resource folder.
  static constexpr std::string_view kFileName = "en_lemmas.tsv";

  // The table from the text of a lemma file; none when the text is damaged (not UTF-8, a line
  // without exactly two non-empty fields, a form or lemma that is not lower-case letters with
  // inner apostrophes, hyphens or spaces). `why` gets the reason.
  [[nodiscard]] static std::optional<LemmaTable> parse(std::string_view text,
                                                       std::string* why = nullptr);
  // The table's text form for `pairs` of (form, lemma): one "form<TAB>lemma" line per pair,
  // sorted by form, the first lemma of a form kept. Pairs that the reader would refuse are
  // left out.
  [[nodiscard]] static std::string write(std::vector<std::pair<std::string, std::string>> pairs);

  // The irregular base form of a lower-case word, when the table lists it.
  [[nodiscard]] std::optional<std::string_view> irregular(std::string_view word) const;

  // The base form of a lower-case word other than the word itself: its irregular form, else the
  // first regular-rule candidate that `known` accepts; none otherwise.
  template <typename Known>
  [[nodiscard]] std::optional<std::string> lemma(std::string_view word, Known&& known) const {
    if (auto base = irregular(word)) return std::string(*base);
    for (std::string& candidate : regularCandidates(word)) {
      if (candidate != word && known(std::string_view(candidate))) return candidate;
    }
    return std::nullopt;
  }

  // The candidates of the regular rules for a lower-case word, in rule order (nouns, verbs,
  // adjectives), each at least two letters long.
  [[nodiscard]] static std::vector<std::string> regularCandidates(std::string_view word);

  [[nodiscard]] size_t size() const { return forms_.size(); }

 private:
  std::map<std::string, std::string, std::less<>> forms_;
};

}  // namespace torvik
