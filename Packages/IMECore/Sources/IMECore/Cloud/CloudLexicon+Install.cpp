#include <map>
#include <system_error>

#include "Foundation/AtomicFile.h"
#include "IMECore/Cloud/CloudLexicon.h"

namespace torvik {

std::string CloudLexicon::wordsFileText(const Parsed& parsed) {
  std::string out;
  out += kMarker;
  out += '\t';
  out += std::to_string(kFormatVersion);
  out += '\t';
  out += std::to_string(parsed.version);
  out += '\n';
  for (const Word& word : parsed.words) {
    out += word.alt ? "R\t" : "W\t";
    out += word.w;
    out += '\t';
    out += word.p();
    out += '\t';
    out += std::to_string(word.weight);
    out += '\t';
    if (const auto it = parsed.glosses.find(word.w); it != parsed.glosses.end()) out += it->second;
    out += '\n';
  }
  for (const std::string& word : parsed.blocked) {
    out += "B\t";
    out += word;
    out += '\n';
  }
  return out;
}

std::string CloudLexicon::phrasesFileText(
    std::span<const std::pair<std::string, std::string>> phrases) {
  // std::map orders by unsigned bytes, which is the order the gloss table's binary search needs;
  // a later pair for the same phrase replaces the earlier one.
  std::map<std::string, std::string> unique;
  for (const auto& [phrase, gloss] : phrases) unique.insert_or_assign(phrase, gloss);
  std::string out;
  for (const auto& [phrase, gloss] : unique) {
    out += phrase;
    out += "\t\t";
    out += gloss;
    out += '\n';
  }
  return out;
}

std::optional<int64_t> CloudLexicon::install(std::string_view pack,
                                             const std::filesystem::path& to) {
  const auto parsed = parse(pack);
  if (!parsed) return std::nullopt;

  // Each write creates the folder (and any missing parent) with mode 0700 when it is missing.
  using platform::AtomicFile::writeAtomically;
  const std::string phrasesText = phrasesFileText(parsed->phrases);
  const std::filesystem::path phrasesPath = to / "phrases.tsv";
  if (!phrasesText.empty()) {
    if (!writeAtomically(phrasesPath, phrasesText)) return std::nullopt;
  } else {
    std::error_code ec;
    std::filesystem::remove(phrasesPath, ec);
  }
  if (!writeAtomically(to / "words.tsv", wordsFileText(*parsed))) return std::nullopt;
  return parsed->version;
}

}  // namespace torvik
