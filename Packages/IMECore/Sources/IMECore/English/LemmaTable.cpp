#include "IMECore/English/LemmaTable.h"

#include <algorithm>

#include "IMECore/Text/Text.h"

namespace torvik {

namespace {

// Lower-case ASCII letters, with apostrophes, hyphens, full stops and single spaces inside (the
// exception lists hold a few forms such as "an'", "corps_de_ballet" written with spaces).
bool wellFormed(std::string_view word) {
  if (word.empty() || word.size() > 64) return false;
  const auto letter = [](char c) { return c >= 'a' && c <= 'z'; };
  if (!letter(word.front()) && word.front() != '\'') return false;
  char previous = 0;
  for (const char c : word) {
    const bool inner = c == '\'' || c == '-' || c == '.' || c == ' ';
    if (!letter(c) && !inner) return false;
    if (c == ' ' && previous == ' ') return false;
    previous = c;
  }
  return word.back() != ' ';
}

struct Rule {
  std::string_view suffix;
  std::string_view ending;
};

// The detachment rules of English inflection, nouns first, then verbs, then adjectives.
constexpr Rule kRules[] = {
    {"ses", "s"}, {"xes", "x"}, {"zes", "z"}, {"ches", "ch"}, {"shes", "sh"}, {"men", "man"},
    {"ies", "y"}, {"s", ""},    {"es", "e"},  {"es", ""},     {"ed", "e"},    {"ed", ""},
    {"ing", "e"}, {"ing", ""},  {"er", ""},   {"est", ""},    {"er", "e"},    {"est", "e"},
};

}  // namespace

std::optional<LemmaTable> LemmaTable::parse(std::string_view text, std::string* why) {
  const auto refuse = [why](std::string reason) -> std::optional<LemmaTable> {
    if (why) *why = std::move(reason);
    return std::nullopt;
  };
  if (!text::isValidUtf8(text)) return refuse("not UTF-8");
  LemmaTable table;
  int64_t number = 0;
  for (const std::string_view line : text::splitLinesAtLF(text, true)) {
    ++number;
    if (line.empty()) continue;
    const std::vector<std::string_view> fields = text::split(line, '\t', true);
    if (fields.size() != 2 || !wellFormed(fields[0]) || !wellFormed(fields[1])) {
      return refuse("line " + std::to_string(number) + " is not a form and its lemma");
    }
    table.forms_.try_emplace(std::string(fields[0]), std::string(fields[1]));
  }
  return table;
}

std::string LemmaTable::write(std::vector<std::pair<std::string, std::string>> pairs) {
  std::stable_sort(pairs.begin(), pairs.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  std::string out;
  std::string_view last;
  bool any = false;
  for (const auto& [form, lemma] : pairs) {
    if (!wellFormed(form) || !wellFormed(lemma) || form == lemma) continue;
    if (any && form == last) continue;
    out += form;
    out += '\t';
    out += lemma;
    out += '\n';
    last = form;
    any = true;
  }
  return out;
}

std::optional<std::string_view> LemmaTable::irregular(std::string_view word) const {
  const auto found = forms_.find(word);
  if (found == forms_.end()) return std::nullopt;
  return std::string_view(found->second);
}

std::vector<std::string> LemmaTable::regularCandidates(std::string_view word) {
  std::vector<std::string> out;
  for (const Rule& rule : kRules) {
    if (word.size() <= rule.suffix.size() || !word.ends_with(rule.suffix)) continue;
    std::string candidate(word.substr(0, word.size() - rule.suffix.size()));
    candidate += rule.ending;
    if (candidate.size() < 2) continue;
    if (std::find(out.begin(), out.end(), candidate) == out.end()) out.push_back(candidate);
    // A doubled final consonant before -ed, -ing, -er, -est ("stopped", "running", "bigger").
    const size_t n = candidate.size();
    if (rule.ending.empty() && n >= 3 && candidate[n - 1] == candidate[n - 2] &&
        rule.suffix != "s" && rule.suffix != "es") {
      std::string single = candidate.substr(0, n - 1);
      if (std::find(out.begin(), out.end(), single) == out.end()) out.push_back(single);
    }
  }
  return out;
}

}  // namespace torvik
