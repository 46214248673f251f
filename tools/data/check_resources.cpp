// torvik-resource-check: reads generated resource files through the engine's own readers and
// checks a few known answers.
//
//   torvik-resource-check [--skip-missing] <resource folder> <checks.tsv> [file ...]
//
// Each check line is: file TAB kind TAB key TAB expected. Only the lines of the files named after
// the checks file are run (all lines when none is named). Lines that are empty or start with "#"
// are skipped. Kinds, by file:
//   wubi86.bin        "wubi" code: the first exact text is `expected`;
//                     "wubicode" text: its Wubi code is `expected`;
//   emoji.tsv         "emoji" word: `expected` is one of its emojis;
//   english.txt       "contains" word: `expected` is "yes" or "no";
//                     "t9" digits: the first nine-key word is `expected`;
//                     "meaning" word: the short meaning begins with `expected`;
//                     "split" letters: the phrase split, words joined by spaces, is `expected`;
//                     "common" word: `expected` is "yes" or "no";
//   gloss.tsv         "gloss" word, or word SPACE reading: the gloss begins with `expected`;
//   phrase_gloss.tsv  "phrase" text: the phrase lookup begins with `expected`;
//   follow.tsv        "follow" word: `expected` is one of its followers;
//   names.tsv         "name" code: the first name is `expected`.
// Prints one line per check and a summary per file; exits 0 when every check passes, 1 when one
// fails or a file cannot be read, 2 on a usage error. With --skip-missing, checks of files that
// are absent are skipped, and the exit code is 77 when every check was skipped.

#include <cstdint>
#include <filesystem>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "IMECore/Auxiliary/EmojiLexicon.h"
#include "IMECore/Auxiliary/FollowTable.h"
#include "IMECore/Auxiliary/GlossTable.h"
#include "IMECore/Auxiliary/NameTable.h"
#include "IMECore/Auxiliary/PhraseGloss.h"
#include "IMECore/English/EnglishLexicon.h"
#include "IMECore/Lexicon/ResourceFile.h"
#include "IMECore/Text/Text.h"
#include "IMECore/Wubi/WubiTable.h"

namespace {

namespace fs = std::filesystem;

constexpr int kSkipped = 77;

struct Check {
  std::string file;
  std::string kind;
  std::string key;
  std::string expected;
  int64_t line = 0;
};

// The outcome of one check: what the reader answered (for the report) and whether it matched.
struct Outcome {
  std::string answer;
  bool ok = false;
};

std::string joined(const std::vector<std::string>& items, std::string_view separator,
                   size_t limit) {
  std::string out;
  for (size_t i = 0; i < items.size() && i < limit; ++i) {
    if (i > 0) out += separator;
    out += items[i];
  }
  return out;
}

bool contains(const std::vector<std::string>& items, std::string_view wanted) {
  for (const auto& item : items) {
    if (item == wanted) return true;
  }
  return false;
}

Outcome beginsWith(const std::optional<std::string>& answer, std::string_view expected) {
  if (!answer) return {"(none)", false};
  return {*answer, answer->starts_with(expected)};
}

Outcome yesNo(bool answer, std::string_view expected) {
  return {answer ? "yes" : "no", (answer ? "yes" : "no") == expected};
}

// Opens each file once, on first use, through the reader the engine uses for it.
class Readers {
 public:
  explicit Readers(fs::path folder) : folder_(std::move(folder)) {}

  [[nodiscard]] bool present(const std::string& file) const {
    std::error_code error;
    return fs::is_regular_file(folder_ / file, error);
  }

  // The answer to `check`, or none when the kind is unknown or the file cannot be opened.
  std::optional<Outcome> run(const Check& c) {
    const auto& k = c.kind;
    if (c.file == "wubi86.bin") {
      const auto* table = wubi();
      if (table == nullptr) return std::nullopt;
      if (k == "wubi") {
        std::vector<std::string> texts;
        for (const auto& e : table->exact(c.key)) texts.push_back(e.text);
        return Outcome{joined(texts, " ", 5), !texts.empty() && texts.front() == c.expected};
      }
      if (k == "wubicode") {
        const auto code = table->code(c.key);
        return Outcome{code.value_or("(none)"), code == c.expected};
      }
    } else if (c.file == "emoji.tsv" && k == "emoji") {
      const auto emojis = emoji().emojis(c.key);
      return Outcome{joined(emojis, " ", 10), contains(emojis, c.expected)};
    } else if (c.file == "english.txt") {
      const auto& words = english();
      if (k == "contains") return yesNo(words.contains(c.key), c.expected);
      if (k == "common") return yesNo(words.isCommon(c.key), c.expected);
      if (k == "t9") {
        const auto found = words.t9Matches(c.key, 5);
        return Outcome{joined(found, " ", 5), !found.empty() && found.front() == c.expected};
      }
      if (k == "meaning") return beginsWith(words.meaning(c.key), c.expected);
      if (k == "split") {
        const auto split = words.phraseSplit(c.key);
        if (!split) return Outcome{"(none)", false};
        const auto text = joined(*split, " ", split->size());
        return Outcome{text, text == c.expected};
      }
    } else if (c.file == "gloss.tsv" && k == "gloss") {
      const auto* table = gloss();
      if (table == nullptr) return std::nullopt;
      const auto space = c.key.find(' ');
      if (space == std::string::npos) return beginsWith(table->gloss(c.key), c.expected);
      return beginsWith(table->gloss(std::string_view(c.key).substr(0, space),
                                     std::string_view(c.key).substr(space + 1)),
                        c.expected);
    } else if (c.file == "phrase_gloss.tsv" && k == "phrase") {
      if (!phraseTableInstalled()) return std::nullopt;
      return beginsWith(torvik::PhraseGloss::lookup(c.key), c.expected);
    } else if (c.file == "follow.tsv" && k == "follow") {
      const auto* table = follow();
      if (table == nullptr) return std::nullopt;
      const auto followers = table->followers(c.key);
      return Outcome{joined(followers, " ", 8), contains(followers, c.expected)};
    } else if (c.file == "names.tsv" && k == "name") {
      const auto* table = names();
      if (table == nullptr) return std::nullopt;
      const auto found = table->names(c.key);
      std::vector<std::string> texts;
      for (const auto& n : found) texts.push_back(n.text + "(" + std::to_string(n.score) + ")");
      return Outcome{joined(texts, " ", 4), !found.empty() && found.front().text == c.expected};
    }
    return std::nullopt;
  }

  // One line per opened file: what its reader holds.
  void printSummary() const {
    if (wubi_) {
      std::cout << "wubi86.bin: " << (*wubi_ ? std::to_string((*wubi_)->count()) : "unreadable")
                << " rows";
      if (*wubi_) std::cout << ", " << (*wubi_)->revCount() << " reverse rows";
      std::cout << "\n";
    }
    if (emoji_) std::cout << "emoji.tsv: " << emoji_->size() << " words\n";
    if (english_) {
      int64_t count = 0;
      english_->withWords(
          [&](const std::vector<std::string>& w) { count = static_cast<int64_t>(w.size()); });
      std::cout << "english.txt: " << count << " words\n";
    }
    if (gloss_) printLines("gloss.tsv", *gloss_ ? &(*gloss_)->lines() : nullptr);
    if (phrase_) printLines("phrase_gloss.tsv", *phrase_ ? &(*phrase_)->lines() : nullptr);
    if (follow_) printLines("follow.tsv", *follow_ ? &(*follow_)->lines() : nullptr);
    if (names_) {
      std::cout << "names.tsv: "
                << (*names_ ? std::to_string((*names_)->count()) + " names" : "unreadable") << "\n";
    }
  }

 private:
  static void printLines(std::string_view name, const torvik::SortedLineTable* lines) {
    std::cout << name << ": "
              << (lines != nullptr ? std::to_string(lines->lineCount()) + " lines" : "unreadable")
              << "\n";
  }

  const torvik::WubiTable* wubi() {
    if (!wubi_) wubi_ = torvik::WubiTable::open(folder_ / "wubi86.bin");
    return wubi_->get();
  }
  const torvik::EmojiLexicon& emoji() {
    if (!emoji_) emoji_ = std::make_unique<torvik::EmojiLexicon>(folder_ / "emoji.tsv");
    return *emoji_;
  }
  const torvik::EnglishLexicon& english() {
    if (!english_) {
      english_ = std::make_unique<torvik::EnglishLexicon>(folder_ / "english.txt");
      english_->waitUntilLoaded();
    }
    return *english_;
  }
  const torvik::GlossTable* gloss() {
    if (!gloss_) gloss_ = torvik::GlossTable::open(folder_ / "gloss.tsv");
    return gloss_->get();
  }
  bool phraseTableInstalled() {
    if (!phrase_) {
      phrase_ = torvik::GlossTable::open(folder_ / "phrase_gloss.tsv");
      torvik::PhraseGloss::setTable(*phrase_);
    }
    return *phrase_ != nullptr;
  }
  const torvik::FollowTable* follow() {
    if (!follow_) follow_ = torvik::FollowTable::open(folder_ / "follow.tsv");
    return follow_->get();
  }
  const torvik::NameTable* names() {
    if (!names_) {
      const auto text = torvik::ResourceFile::string(folder_ / "names.tsv");
      names_ = text ? std::make_shared<const torvik::NameTable>(*text) : nullptr;
    }
    return names_->get();
  }

  fs::path folder_;
  std::optional<std::shared_ptr<const torvik::WubiTable>> wubi_;
  std::unique_ptr<torvik::EmojiLexicon> emoji_;
  std::unique_ptr<torvik::EnglishLexicon> english_;
  std::optional<std::shared_ptr<const torvik::GlossTable>> gloss_;
  std::optional<std::shared_ptr<const torvik::GlossTable>> phrase_;
  std::optional<std::shared_ptr<const torvik::FollowTable>> follow_;
  std::optional<std::shared_ptr<const torvik::NameTable>> names_;
};

int usage() {
  std::cerr << "usage: torvik-resource-check [--skip-missing] <resource folder> <checks.tsv> "
               "[file ...]\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  bool skipMissing = false;
  if (!args.empty() && args.front() == "--skip-missing") {
    skipMissing = true;
    args.erase(args.begin());
  }
  if (args.size() < 2) return usage();
  const fs::path folder = args[0];
  const std::string checksPath = args[1];
  const std::set<std::string> only(args.begin() + 2, args.end());

  const auto text = torvik::ResourceFile::string(checksPath);
  if (!text) {
    std::cerr << checksPath << ": cannot read\n";
    return 1;
  }
  std::vector<Check> checks;
  int64_t lineNumber = 0;
  for (std::string_view line : torvik::text::splitLines(*text, true)) {
    ++lineNumber;
    if (line.empty() || line.front() == '#') continue;
    const auto fields = torvik::text::split(line, '\t', true);
    if (fields.size() != 4) {
      std::cerr << checksPath << ":" << lineNumber
                << ": expected file TAB kind TAB key TAB expected\n";
      return 1;
    }
    Check check{std::string(fields[0]), std::string(fields[1]), std::string(fields[2]),
                std::string(fields[3]), lineNumber};
    if (only.empty() || only.contains(check.file)) checks.push_back(std::move(check));
  }

  Readers readers(folder);
  int failures = 0;
  int run = 0;
  for (const auto& c : checks) {
    if (skipMissing && !readers.present(c.file)) continue;
    ++run;
    const auto outcome = readers.run(c);
    if (!outcome) {
      ++failures;
      std::cout << "FAIL " << c.file << " " << c.kind << " " << c.key
                << " -> (file unreadable or kind unknown, line " << c.line << ")\n";
      continue;
    }
    if (!outcome->ok) ++failures;
    std::cout << (outcome->ok ? "ok   " : "FAIL ") << c.file << " " << c.kind << " " << c.key
              << " -> " << outcome->answer << " (want " << c.expected << ")\n";
  }
  readers.printSummary();
  if (run == 0 && skipMissing) return kSkipped;
  if (run == 0) {
    std::cerr << "no checks for the named files\n";
    return 1;
  }
  return failures == 0 ? 0 : 1;
}
