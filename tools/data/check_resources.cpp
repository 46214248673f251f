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
//   builtin_cloud_floor.tsv
//                     "floor" word: the word's table weight lies in `expected`, "LOW..HIGH", or
//                     `expected` is "none" and the table has no line for the word;
//   nlm.bin, nlm_rev.bin
//                     "prefer" text|other: the model scores `expected` (one of the two) higher;
//                     nlm_rev.bin is given both texts reversed, as the engine gives it;
//   word_audio.pack   "audio" word: `expected` is "caf" (a clip in Core Audio Format) or "none".
//   en_lemmas.tsv     "lemma" form: its irregular base form is `expected`.
// Prints one line per check and a summary per file; exits 0 when every check passes, 1 when one
// fails or a file cannot be read, 2 on a usage error. With --skip-missing, checks of files that
// are absent are skipped, and the exit code is 77 when every check was skipped.

#include <cmath>
#include <cstdint>
#include <cstdio>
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
#include "IMECore/Cloud/BuiltinCloudFloor.h"
#include "IMECore/English/EnglishLexicon.h"
#include "IMECore/English/LemmaTable.h"
#include "IMECore/Lexicon/ResourceFile.h"
#include "IMECore/NeuralLM/NeuralLM.h"
#include "IMECore/Text/Text.h"
#include "IMECore/WordAudio/WordAudioPack.h"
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

// `value` against "LOW..HIGH" (inclusive) or "none".
Outcome inRange(std::optional<int64_t> value, std::string_view expected) {
  const std::string answer = value ? std::to_string(*value) : "none";
  if (expected == "none") return {answer, !value};
  const size_t dots = expected.find("..");
  if (!value || dots == std::string_view::npos) return {answer, false};
  const auto low = torvik::text::parseInt(expected.substr(0, dots));
  const auto high = torvik::text::parseInt(expected.substr(dots + 2));
  return {answer, low && high && *low <= *value && *value <= *high};
}

// The characters (grapheme clusters) of `text` in reverse order.
std::string reversedCharacters(std::string_view text) {
  const auto characters = torvik::text::characters(text);
  std::string out;
  for (auto it = characters.rbegin(); it != characters.rend(); ++it) out += *it;
  return out;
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
    } else if (c.file == "en_lemmas.tsv" && k == "lemma") {
      const auto text = torvik::ResourceFile::data(folder_ / c.file);
      const auto table = text ? torvik::LemmaTable::parse(*text) : std::nullopt;
      if (!table) return std::nullopt;
      const auto base = table->irregular(c.key);
      return Outcome{base ? std::string(*base) : "(none)", base == c.expected};
    } else if (c.file == "phrase_gloss.tsv" && k == "phrase") {
      if (!phraseTableInstalled()) return std::nullopt;
      return beginsWith(torvik::PhraseGloss::lookup(c.key), c.expected);
    } else if (c.file == "follow.tsv" && k == "follow") {
      const auto* table = follow();
      if (table == nullptr) return std::nullopt;
      const auto followers = table->followers(c.key);
      return Outcome{joined(followers, " ", 8), contains(followers, c.expected)};
    } else if (c.file == "builtin_cloud_floor.tsv" && k == "floor") {
      const auto* table = floor();
      if (table == nullptr) return std::nullopt;
      return inRange(table->wordWeight(c.key), c.expected);
    } else if ((c.file == "nlm.bin" || c.file == "nlm_rev.bin") && k == "prefer") {
      auto* model = neural(c.file);
      const size_t bar = c.key.find('|');
      if (model == nullptr || bar == std::string::npos) return std::nullopt;
      std::vector<std::string> texts{c.key.substr(0, bar), c.key.substr(bar + 1)};
      const std::vector<std::string> shown = texts;
      if (c.file == "nlm_rev.bin") {
        for (auto& t : texts) t = reversedCharacters(t);
      }
      torvik::NeuralLM::StateCache states;
      const auto scores = model->logProbs(texts, states);
      const size_t best = scores[0] >= scores[1] ? 0 : 1;
      char buffer[96];
      std::snprintf(buffer, sizeof buffer, " (%.3f vs %.3f)", scores[0], scores[1]);
      const bool finite = std::isfinite(scores[0]) && std::isfinite(scores[1]);
      return Outcome{shown[best] + buffer, finite && shown[best] == c.expected};
    } else if (c.file == "word_audio.pack" && k == "audio") {
      const auto* pack = audio();
      if (pack == nullptr) return std::nullopt;
      const auto clip = pack->audio(c.key);
      if (!clip) return Outcome{"none", c.expected == "none"};
      const bool caf = clip->starts_with("caff");
      return Outcome{(caf ? "caf, " : "not caf, ") + std::to_string(clip->size()) + " bytes",
                     caf && c.expected == "caf"};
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
    if (floor_) {
      std::cout << "builtin_cloud_floor.tsv: "
                << (*floor_ ? std::to_string((*floor_)->wordCount()) + " words, " +
                                  std::to_string((*floor_)->readingCount()) + " readings"
                            : "unreadable")
                << "\n";
    }
    for (const auto& [file, model] : neural_) {
      std::cout << file << ": " << (model ? "opens" : "unreadable") << "\n";
    }
    if (audio_) {
      std::cout << "word_audio.pack: "
                << (*audio_ ? std::to_string((*audio_)->wordCount()) + " words" : "unreadable")
                << "\n";
    }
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

  const torvik::BuiltinCloudFloor* floor() {
    if (!floor_) {
      const auto text = torvik::ResourceFile::string(folder_ / "builtin_cloud_floor.tsv");
      floor_ = text ? std::make_shared<const torvik::BuiltinCloudFloor>(*text) : nullptr;
    }
    return floor_->get();
  }
  torvik::NeuralLM* neural(const std::string& file) {
    auto it = neural_.find(file);
    if (it == neural_.end())
      it = neural_.emplace(file, torvik::NeuralLM::open(folder_ / file)).first;
    return it->second.get();
  }
  const torvik::WordAudioPack* audio() {
    if (!audio_) audio_ = torvik::WordAudioPack::open(folder_ / "word_audio.pack");
    return audio_->get();
  }

  fs::path folder_;
  std::optional<std::shared_ptr<const torvik::BuiltinCloudFloor>> floor_;
  std::map<std::string, std::unique_ptr<torvik::NeuralLM>> neural_;
  std::optional<std::shared_ptr<const torvik::WordAudioPack>> audio_;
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
