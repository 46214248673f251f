// torvik-cloud-floor: scores words with libime's language model, beside their unigram in a word
// n-gram table, for the generator of the floor table of cloud words.
//
//   torvik-cloud-floor <libime zh_CN.lm> <bigram.bin>  < words
//
// Reads one word per line (UTF-8; a CR before the LF is dropped; empty lines are skipped) and
// prints, per word in input order: word TAB libime TAB unigram, where libime is the word's log10
// probability as a lone word (no sentence start) under libime's model with 6 decimals, empty when
// the model does not know the word, and unigram is the word's unigram score in bigram.bin
// (1000 * ln P), empty when the table has none. Lines that are not valid UTF-8 or hold a TAB stop
// the run. Exit status 0 on success, 1 on a file or input error, 2 on a usage error.

#include <libime/core/languagemodel.h>

#include <cstdio>
#include <exception>
#include <iostream>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "IMECore/Bigram/BigramModel.h"
#include "IMECore/Text/Text.h"
#include "tools/toolmain/ToolMain.h"

namespace {

constexpr char kUsage[] = "usage: torvik-cloud-floor <zh_CN.lm> <bigram.bin>  < words\n";

int fail(const std::string& message) {
  std::cerr << "torvik-cloud-floor: " << message << "\n";
  return 1;
}

int score(const std::vector<std::string>& args) {
  if (args.size() != 2) return torvik::tools::usageError(kUsage);
  const std::string& modelPath = args[0];
  const std::string& tablePath = args[1];
  // libime throws when the model file cannot be read or is not a model.
  std::unique_ptr<libime::LanguageModel> model;
  try {
    model = std::make_unique<libime::LanguageModel>(modelPath.c_str());
  } catch (const std::exception& error) {
    return fail(modelPath + ": " + error.what());
  }
  const auto table = torvik::BigramModel::open(tablePath);
  if (!table) return fail(tablePath + ": not a readable n-gram table");

  std::string line;
  int64_t number = 0;
  char buffer[32];
  while (std::getline(std::cin, line)) {
    ++number;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) continue;
    if (!torvik::text::isValidUtf8(line) || line.find('\t') != std::string::npos) {
      return fail("line " + std::to_string(number) + ": not valid UTF-8 or holds a TAB");
    }
    std::cout << line << '\t';
    // An unknown word would get libime's unknown-word penalty, which says nothing about it.
    if (!model->isUnknown(model->index(line), line)) {
      std::snprintf(buffer, sizeof buffer, "%.6f",
                    static_cast<double>(model->singleWordScore(model->nullState(), line)));
      std::cout << buffer;
    }
    std::cout << '\t';
    if (const auto unigram = table->unigram(torvik::BigramModel::hash(line))) std::cout << *unigram;
    std::cout << '\n';
  }
  if (std::cin.bad()) return fail("cannot read the words");
  std::cout.flush();
  return std::cout ? 0 : fail("cannot write the scores");
}

}  // namespace

int main(int argc, char** argv) {
  return torvik::tools::runTool(argc, argv, kUsage, {{"", score}});
}
