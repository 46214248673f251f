// torvik-libime-runner: the reference engine for the development set. Types each line of standard
// input (joined pinyin letters) letter by letter into a fresh fcitx5 libime pinyin context over
// its packaged dictionary and language model, and prints, in torvik-typing's format,
//   pinyin<TAB>top sentence<TAB>µs for the whole line<TAB>µs per key, comma-separated
// The top sentence is what Space commits: candidate 0 selected until the whole input is taken.
// libime runs with its library defaults (fuzzy flags, beam, n-best); nothing is learned.
//
// Usage: torvik-libime-runner [--dict sc.dict] [--model zh_CN.lm] [--cpu-time]
// Times are wall-clock µs; with --cpu-time the thread's CPU µs, as torvik-typing's option.
// Exit status: 0 after the whole input, 1 when the data cannot be loaded, 2 for a usage error.

#include <libime/core/userlanguagemodel.h>
#include <libime/pinyin/pinyincontext.h>
#include <libime/pinyin/pinyindictionary.h>
#include <libime/pinyin/pinyinime.h>

#include <cstdint>
#include <cstdio>
#include <exception>
#include <iostream>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "bench/AnswerLine.h"
#include "bench/Stopwatch.h"

namespace {

using torvik::bench::Stopwatch;

constexpr std::string_view kUsage =
    "usage: torvik-libime-runner [--dict sc.dict] [--model zh_CN.lm] [--cpu-time] < lines\n";

struct LineRun {
  std::string top;
  int64_t wholeLine = 0;
  std::vector<int64_t> perKey;
};

std::string commitWithSpace(libime::PinyinContext& context, size_t keys) {
  for (size_t press = 0; press <= keys + 1 && !context.selected(); ++press) {
    if (context.candidates().empty()) break;
    context.select(0);
  }
  return context.selectedSentence();
}

LineRun typeLine(libime::PinyinIME& ime, const Stopwatch& clock, std::string_view line) {
  LineRun run;
  {
    libime::PinyinContext context(&ime);
    for (const char letter : line) {
      const int64_t start = clock.now();
      context.type(std::string_view(&letter, 1));
      run.perKey.push_back(Stopwatch::microseconds(start, clock.now()));
    }
    run.top = commitWithSpace(context, line.size());
  }
  {
    libime::PinyinContext context(&ime);
    const int64_t start = clock.now();
    context.type(line);
    run.wholeLine = Stopwatch::microseconds(start, clock.now());
  }
  return run;
}

}  // namespace

int main(int argc, char** argv) {
  std::string dictPath = TORVIK_LIBIME_DICT;
  std::string modelPath = TORVIK_LIBIME_MODEL;
  bool cpuTime = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--dict" && i + 1 < argc) {
      dictPath = argv[++i];
    } else if (arg == "--model" && i + 1 < argc) {
      modelPath = argv[++i];
    } else if (arg == "--cpu-time") {
      cpuTime = true;
    } else {
      std::cerr << kUsage;
      return 2;
    }
  }

  std::unique_ptr<libime::PinyinIME> ime;
  try {
    auto dictionary = std::make_unique<libime::PinyinDictionary>();
    dictionary->load(libime::PinyinDictionary::SystemDict, dictPath.c_str(),
                     libime::PinyinDictFormat::Binary);
    auto model = std::make_unique<libime::UserLanguageModel>(modelPath.c_str());
    ime = std::make_unique<libime::PinyinIME>(std::move(dictionary), std::move(model));
  } catch (const std::exception& e) {
    std::cerr << "torvik-libime-runner: cannot load " << dictPath << " / " << modelPath << ": "
              << e.what() << "\n";
    return 1;
  }

  const Stopwatch clock(cpuTime);
  std::string raw;
  while (std::getline(std::cin, raw)) {
    const std::string_view line = torvik::bench::trimmedLine(raw);
    static_cast<void>(typeLine(*ime, clock, line));
    const LineRun run = typeLine(*ime, clock, line);
    torvik::bench::writeAnswerLine(line, run.top, run.wholeLine, run.perKey);
  }
  return 0;
}
