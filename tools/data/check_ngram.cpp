// torvik-ngram-check: reads generated n-gram tables through the engine's table reader and its
// character scores, and checks a few known answers.
//
//   torvik-ngram-check [--skip-missing] [--lexicon lexicon.bin] <resource folder> <checks.tsv>
//
// Each check line is: file TAB kind TAB key TAB expected, where expected is a comparison "<N",
// ">N" or "=N" (N a whole number) or "absent". Lines that are empty or start with "#" are skipped.
// Kinds, by file:
//   bigram.bin    "unigram" word: the word's unigram;
//                 "pair" "w1 w2": the pair value the decoder adds (0 when absent);
//   wordtri.bin   "pair" "w1 w2 w3": the triple value the decoder adds (0 when absent);
//   charlm.bin    "unigram" character: its unigram;
//                 "prefer" "A B": the character score of sentence A minus that of sentence B, each
//                 scored as the beam search scores a whole input: every Han character after up to
//                 three before it from "^", then the end marker less its unigram, through the
//                 engine's charScore4 with "charlm.bin" and, when present, "chartri.bin";
//                 "prefer4": the same with "charquad.bin" in use, as for abbreviated input.
// The character kinds need an engine, which needs a lexicon: --lexicon, else the folder's
// "lexicon.bin".
// Prints one line per check; exits 0 when every check passes, 1 when one fails or a file cannot be
// read, 2 on a usage error. With --skip-missing, checks of absent files are skipped, and the exit
// code is 77 when every check was skipped.

#include <cstdint>
#include <filesystem>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "IMECore/Auxiliary/EmojiLexicon.h"
#include "IMECore/Bigram/BigramModel.h"
#include "IMECore/Engine/ConversionModels.h"
#include "IMECore/Engine/PinyinEngine.h"
#include "IMECore/English/EnglishLexicon.h"
#include "IMECore/Lexicon/Lexicon.h"
#include "IMECore/Lexicon/ResourceFile.h"
#include "IMECore/Text/Text.h"
#include "IMECore/UserLexicon/UserLexicon.h"

namespace {

namespace fs = std::filesystem;
using torvik::BigramModel;

constexpr int kSkipped = 77;

struct Check {
  std::string file;
  std::string kind;
  std::string key;
  std::string expected;
  int64_t line = 0;
};

// `value` against "<N", ">N", "=N" or "absent"; none when `expected` is not one of those.
std::optional<bool> compare(std::optional<int64_t> value, std::string_view expected) {
  if (expected == "absent") return !value.has_value();
  if (expected.size() < 2) return std::nullopt;
  const auto bound = torvik::text::parseInt(expected.substr(1));
  if (!bound) return std::nullopt;
  if (!value) return false;
  switch (expected.front()) {
    case '<':
      return *value < *bound;
    case '>':
      return *value > *bound;
    case '=':
      return *value == *bound;
    default:
      return std::nullopt;
  }
}

std::vector<std::string> words(std::string_view key) {
  std::vector<std::string> out;
  for (const auto part : torvik::text::split(key, ' ', false)) out.emplace_back(part);
  return out;
}

class Tables {
 public:
  Tables(fs::path folder, std::optional<fs::path> lexicon)
      : folder_(std::move(folder)), lexicon_(std::move(lexicon)) {}

  [[nodiscard]] bool present(const std::string& file) const {
    std::error_code error;
    return fs::is_regular_file(folder_ / file, error);
  }

  // What the reader answers for `c`, or an error text when the check cannot be run.
  std::pair<std::optional<int64_t>, std::string> run(const Check& c) {
    if (c.file == "bigram.bin" || c.file == "wordtri.bin") {
      const auto* model = table(c.file);
      if (model == nullptr) return {std::nullopt, "cannot open " + c.file};
      const auto w = words(c.key);
      if (c.kind == "unigram" && w.size() == 1) {
        return {model->unigram(BigramModel::hash(w[0])), ""};
      }
      if (c.kind == "pair" && c.file == "bigram.bin" && w.size() == 2) {
        return {model->bonus(BigramModel::hash(w[0]), BigramModel::hash(w[1])), ""};
      }
      if (c.kind == "pair" && c.file == "wordtri.bin" && w.size() == 3) {
        return {model->bonus(BigramModel::hash(w[0] + "|" + w[1]), BigramModel::hash(w[2])), ""};
      }
    } else if (c.file == "charlm.bin") {
      if (c.kind == "unigram") {
        const auto* model = table(c.file);
        if (model == nullptr) return {std::nullopt, "cannot open " + c.file};
        return {model->unigram(BigramModel::hash(c.key)), ""};
      }
      if (c.kind == "prefer" || c.kind == "prefer4") {
        const auto w = words(c.key);
        if (w.size() != 2) return {std::nullopt, "expected two sentences"};
        const auto* e = engine();
        if (e == nullptr) return {std::nullopt, "no engine (lexicon or charlm.bin unreadable)"};
        const bool quad = c.kind == "prefer4";
        if (quad && e->models()->charQuad == nullptr)
          return {std::nullopt, "cannot open charquad.bin"};
        return {sentenceScore(*e, w[0], quad) - sentenceScore(*e, w[1], quad), ""};
      }
    }
    return {std::nullopt, "unknown kind for this file"};
  }

 private:
  // The character term of the beam search for a whole input, unweighted.
  static int64_t sentenceScore(const torvik::PinyinEngine& e, std::string_view sentence,
                               bool quad) {
    const BigramModel& charLM = *e.models()->charLM;
    std::optional<std::string> x0, x1, x2 = "^";
    const auto view = [](const std::optional<std::string>& s) {
      return s ? std::optional<std::string_view>(*s) : std::nullopt;
    };
    int64_t sum = 0;
    for (const auto& c : torvik::text::characters(sentence)) {
      if (!torvik::text::isHan(c)) continue;
      sum += e.charScore4(view(x0), view(x1), view(x2), c, charLM, quad);
      x0 = std::move(x1);
      x1 = std::move(x2);
      x2 = c;
    }
    sum += e.charScore4(view(x0), view(x1), view(x2), "$", charLM, quad);
    return sum - charLM.unigram(BigramModel::sentenceEnd).value_or(0);
  }

  const BigramModel* table(const std::string& file) {
    auto [it, added] = tables_.try_emplace(file);
    if (added) it->second = BigramModel::open(folder_ / file);
    return it->second.get();
  }

  const torvik::PinyinEngine* engine() {
    if (engineTried_) return engine_.get();
    engineTried_ = true;
    auto lexicon = torvik::Lexicon::open(lexicon_.value_or(folder_ / "lexicon.bin"));
    if (!lexicon) return nullptr;
    engine_ = std::make_unique<torvik::PinyinEngine>(
        std::move(lexicon), std::make_unique<torvik::UserLexicon>(std::nullopt),
        std::make_shared<const torvik::EmojiLexicon>(std::nullopt),
        std::make_shared<torvik::EnglishLexicon>(std::nullopt));
    auto models = std::make_shared<torvik::ConversionModels>(*engine_->models());
    models->charLM = BigramModel::open(folder_ / "charlm.bin");
    models->charTri = BigramModel::open(folder_ / "chartri.bin");
    models->charQuad = BigramModel::open(folder_ / "charquad.bin");
    if (models->charLM == nullptr) {
      engine_.reset();
      return nullptr;
    }
    engine_->replaceModels(std::move(models));
    engine_->adoptReplacedModels();
    return engine_.get();
  }

  fs::path folder_;
  std::optional<fs::path> lexicon_;
  std::map<std::string, std::shared_ptr<const BigramModel>> tables_;
  std::unique_ptr<torvik::PinyinEngine> engine_;
  bool engineTried_ = false;
};

int usage() {
  std::cerr << "usage: torvik-ngram-check [--skip-missing] [--lexicon lexicon.bin] "
               "<resource folder> <checks.tsv>\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  bool skipMissing = false;
  std::optional<fs::path> lexicon;
  std::vector<std::string> paths;
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--skip-missing") {
      skipMissing = true;
    } else if (args[i] == "--lexicon" && i + 1 < args.size()) {
      lexicon = args[++i];
    } else {
      paths.push_back(args[i]);
    }
  }
  if (paths.size() != 2) return usage();

  const auto text = torvik::ResourceFile::string(paths[1]);
  if (!text) {
    std::cerr << paths[1] << ": cannot read\n";
    return 1;
  }
  std::vector<Check> checks;
  int64_t lineNumber = 0;
  for (std::string_view line : torvik::text::splitLines(*text, true)) {
    ++lineNumber;
    if (line.empty() || line.front() == '#') continue;
    const auto fields = torvik::text::split(line, '\t', true);
    if (fields.size() != 4) {
      std::cerr << paths[1] << ":" << lineNumber
                << ": expected file TAB kind TAB key TAB expected\n";
      return 1;
    }
    checks.push_back({std::string(fields[0]), std::string(fields[1]), std::string(fields[2]),
                      std::string(fields[3]), lineNumber});
  }

  Tables tables(paths[0], lexicon);
  int failures = 0;
  int run = 0;
  for (const auto& c : checks) {
    if (skipMissing && !tables.present(c.file)) continue;
    ++run;
    const auto [value, error] = tables.run(c);
    const auto ok = error.empty() ? compare(value, c.expected) : std::nullopt;
    if (!ok || !*ok) ++failures;
    std::cout << (ok && *ok ? "ok   " : "FAIL ") << c.file << " " << c.kind << " " << c.key
              << " -> ";
    if (!error.empty()) {
      std::cout << "(" << error << ", line " << c.line << ")\n";
    } else if (!ok) {
      std::cout << "(bad expectation " << c.expected << ", line " << c.line << ")\n";
    } else {
      std::cout << (value ? std::to_string(*value) : "absent") << " (want " << c.expected << ")\n";
    }
  }
  if (run == 0 && skipMissing) return kSkipped;
  if (run == 0) {
    std::cerr << "no checks\n";
    return 1;
  }
  return failures == 0 ? 0 : 1;
}
