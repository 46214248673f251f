// torvik-lexicon-check: samples a generated "lexicon.bin" the way the engine reads it and checks
// which word comes first for a few keys.
//
//   torvik-lexicon-check lexicon.bin checks.tsv
//
// Each check line is: kind TAB key TAB expected first word. Kinds: "code" (exact code range in
// stored order, as the exact lexicon hits take it), "abbr" (exact initials range) and "t9" (the
// nine-key trailer's stored records for a 1-6 digit prefix). Lines that are empty or start with
// "#" are skipped. Prints one line per check with the first five words found; exits 1 when any
// check fails or the file cannot be read, 2 on a usage error.

#include <cstdint>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "IMECore/Lexicon/Lexicon.h"
#include "IMECore/Lexicon/ResourceFile.h"
#include "IMECore/Text/Text.h"

namespace {

constexpr int64_t kShown = 5;

// The first kShown words under `key`, or none when the kind is unknown or the nine-key trailer
// is missing or refuses the key.
std::optional<std::vector<std::string>> firstWords(const torvik::Lexicon& lexicon,
                                                   std::string_view kind, std::string_view key) {
  std::vector<std::string> words;
  if (kind == "code" || kind == "abbr") {
    const auto k = kind == "code" ? torvik::Lexicon::KeyKind::code : torvik::Lexicon::KeyKind::abbr;
    for (int64_t position : lexicon.range(k, key, false)) {
      if (static_cast<int64_t>(words.size()) == kShown) break;
      words.push_back(lexicon.entry(lexicon.record(k, position)).word);
    }
    return words;
  }
  if (kind == "t9") {
    const auto* index = lexicon.t9Index();
    if (index == nullptr) return std::nullopt;
    const auto records = index->prefixRecords(key, kShown);
    if (!records) return std::nullopt;
    for (int64_t record : *records) words.push_back(lexicon.entry(record).word);
    return words;
  }
  return std::nullopt;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: torvik-lexicon-check <lexicon.bin> <checks.tsv>\n";
    return 2;
  }
  const auto lexicon = torvik::Lexicon::open(argv[1]);
  if (!lexicon) {
    std::cerr << argv[1] << ": not a valid lexicon file\n";
    return 1;
  }
  const auto text = torvik::ResourceFile::string(argv[2]);
  if (!text) {
    std::cerr << argv[2] << ": cannot read\n";
    return 1;
  }
  int failures = 0;
  int64_t lineNumber = 0;
  for (std::string_view line : torvik::text::splitLines(*text, true)) {
    ++lineNumber;
    if (line.empty() || line.front() == '#') continue;
    const auto fields = torvik::text::split(line, '\t', true);
    if (fields.size() != 3) {
      std::cerr << argv[2] << ":" << lineNumber << ": expected kind TAB key TAB word\n";
      return 1;
    }
    const auto words = firstWords(*lexicon, fields[0], fields[1]);
    const bool ok = words && !words->empty() && words->front() == fields[2];
    if (!ok) ++failures;
    std::cout << (ok ? "ok  " : "FAIL") << " " << fields[0] << " " << fields[1] << " -> ";
    if (!words) {
      std::cout << "(no answer)";
    } else {
      for (const auto& w : *words) std::cout << w << " ";
    }
    std::cout << "(want " << fields[2] << ")\n";
  }
  std::cout << lexicon->count() << " records, " << lexicon->size() << " bytes, nine-key trailer "
            << (lexicon->t9Index() != nullptr ? "present" : "missing") << "\n";
  if (lexicon->t9Index() == nullptr) ++failures;
  return failures == 0 ? 0 : 1;
}
