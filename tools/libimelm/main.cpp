// torvik-libime-lm: conditional word scores under libime's language model, for the generator of
// the word n-gram tables.
//
//   torvik-libime-lm <libime zh_CN.lm>  < sequences
//   torvik-libime-lm --pairs <libime zh_CN.lm> <words> <probes>
//   torvik-libime-lm --triples <libime zh_CN.lm> <histories> <words> <probes>
//
// Reads one word sequence per line, words separated by TABs (UTF-8; a CR before the LF is
// dropped). Prints one line per input line, in order: log10 P(last word | the words before it),
// with no sentence start in front, to 6 decimals; the line is empty when the sequence is empty or
// the model does not know one of its words (the unknown-word penalty says nothing about a word).
// Lines that are not valid UTF-8 stop the run. Exit status 0 on success, 1 on a file or input
// error, 2 on a usage error.
//
// With --pairs it looks for the word pairs libime stores among every ordered pair of <words> (one
// word per line), since libime's n-grams cannot be listed: for each first word w1 it reads the
// back-off weight as the median over the <probes> (rare words no stored pair ends in) of
// log10 P(probe|w1) - log10 P(probe), and prints "w1 TAB w2 TAB gain" for every w2 whose
// log10 P(w2|w1) - back-off - log10 P(w2) is at least 0.0005 away from 0 (a pair libime does not
// store gets exactly its back-off). Words the model does not know are skipped.
//
// With --triples it does the same one order up: <histories> holds "w1 TAB w2" lines; for each, the
// back-off of w1 w2 is the median over the probes of log10 P(probe|w1 w2) - log10 P(probe|w2), and
// it prints "w1 TAB w2 TAB w3 TAB gain" for every w3 of <words> whose log10 P(w3|w1 w2) - back-off
// - log10 P(w3|w2) is at least 0.0005 away from 0.
//
// Both searches split their first words or histories over as many threads as the process may
// use (at most 8) and print in input order, so the output does not depend on the thread count.

#include <libime/core/languagemodel.h>
#include <libime/core/lattice.h>

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <exception>
#include <fstream>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "IMECore/Text/Text.h"
#include "tools/toolmain/ToolMain.h"

namespace {

constexpr char kUsage[] =
    "usage: torvik-libime-lm <zh_CN.lm>  < sequences\n"
    "       torvik-libime-lm --pairs <zh_CN.lm> <words> <probes>\n"
    "       torvik-libime-lm --triples <zh_CN.lm> <histories> <words> <probes>\n";

int usage() { return torvik::tools::usageError(kUsage); }

int fail(const std::string& message) {
  std::cerr << "torvik-libime-lm: " << message << "\n";
  return 1;
}

std::vector<std::string_view> splitTabs(std::string_view line) {
  std::vector<std::string_view> words;
  size_t start = 0;
  while (true) {
    const size_t tab = line.find('\t', start);
    words.push_back(line.substr(start, tab == std::string_view::npos ? tab : tab - start));
    if (tab == std::string_view::npos) break;
    start = tab + 1;
  }
  return words;
}

// Runs work(begin, end, out) over contiguous slices of [0, count) on up to 8 threads (the CPUs
// this process may run on) and writes the slices' outputs in order. A KenLM model answers
// queries from several threads at once; each slice keeps its own states.
template <class Work>
bool inSlices(size_t count, const Work& work) {
  cpu_set_t allowed;
  const int cpus = sched_getaffinity(0, sizeof allowed, &allowed) == 0 ? CPU_COUNT(&allowed) : 1;
  // Many small slices even out the uneven cost of histories; each holds its text until written.
  const size_t threads = std::clamp<size_t>(static_cast<size_t>(cpus), 1, 8);
  const size_t slices = std::min(count, threads * 16);
  if (slices == 0) return true;
  std::vector<std::string> outputs(slices);
  std::vector<std::thread> pool;
  std::atomic<size_t> next{0};
  for (size_t t = 0; t < threads; ++t) {
    pool.emplace_back([&] {
      for (size_t k = next++; k < slices; k = next++) {
        work(count * k / slices, count * (k + 1) / slices, outputs[k]);
      }
    });
  }
  for (auto& thread : pool) thread.join();
  for (const std::string& out : outputs) std::cout << out;
  return static_cast<bool>(std::cout);
}

struct Word {
  std::string text;
  libime::WordIndex index;
  float alone;  // log10 P(word) with no history
};

// The words of `path` that the model knows, in file order; nullopt when the file cannot be read.
std::optional<std::vector<Word>> readWords(const libime::LanguageModel& model,
                                           const std::string& path) {
  std::ifstream in(path);
  if (!in) return std::nullopt;
  std::vector<Word> words;
  std::string line;
  libime::State out;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || !torvik::text::isValidUtf8(line)) continue;
    const libime::WordIndex index = model.index(line);
    if (model.isUnknown(index, line)) continue;
    const float alone = model.score(model.nullState(), libime::WordNode(line, index), out);
    words.push_back({line, index, alone});
  }
  if (in.bad()) return std::nullopt;
  return words;
}

// libime's model at `path`, or null once the reason is printed.
std::unique_ptr<libime::LanguageModel> loadModel(const std::string& path) {
  // libime throws when the model file cannot be read or is not a model.
  std::unique_ptr<libime::LanguageModel> model;
  try {
    model = std::make_unique<libime::LanguageModel>(path.c_str());
  } catch (const std::exception& error) {
    fail(path + ": " + error.what());
    return nullptr;
  }
  std::ios::sync_with_stdio(false);
  return model;
}

int pairs(const libime::LanguageModel& model, const std::string& wordsPath,
          const std::string& probesPath) {
  const auto words = readWords(model, wordsPath);
  if (!words) return fail(wordsPath + ": cannot read the words");
  const auto probes = readWords(model, probesPath);
  if (!probes || probes->empty()) return fail(probesPath + ": no known probe words");
  const bool written = inSlices(words->size(), [&](size_t begin, size_t end, std::string& text) {
    libime::State history;
    libime::State out;
    std::vector<float> backoffs(probes->size());
    char buffer[32];
    for (size_t i = begin; i < end; ++i) {
      const Word& first = (*words)[i];
      model.score(model.nullState(), libime::WordNode(first.text, first.index), history);
      for (size_t k = 0; k < probes->size(); ++k) {
        const Word& probe = (*probes)[k];
        backoffs[k] = model.score(history, libime::WordNode(probe.text, probe.index), out) -
                      probe.alone;
      }
      std::nth_element(backoffs.begin(), backoffs.begin() + backoffs.size() / 2, backoffs.end());
      const float backoff = backoffs[backoffs.size() / 2];
      for (const Word& second : *words) {
        const float gain =
            model.score(history, libime::WordNode(second.text, second.index), out) - backoff -
            second.alone;
        if (gain > -0.0005f && gain < 0.0005f) continue;
        std::snprintf(buffer, sizeof buffer, "%.6f", static_cast<double>(gain));
        text.append(first.text).append("\t").append(second.text).append("\t").append(buffer);
        text.push_back('\n');
      }
    }
  });
  std::cout.flush();
  return written && std::cout ? 0 : fail("cannot write the pairs");
}

int triples(const libime::LanguageModel& model, const std::string& historiesPath,
            const std::string& wordsPath, const std::string& probesPath) {
  const auto words = readWords(model, wordsPath);
  if (!words) return fail(wordsPath + ": cannot read the words");
  const auto probes = readWords(model, probesPath);
  if (!probes || probes->empty()) return fail(probesPath + ": no known probe words");
  std::ifstream in(historiesPath);
  if (!in) return fail(historiesPath + ": cannot read the histories");
  std::vector<std::string> histories;
  for (std::string line; std::getline(in, line);) histories.push_back(std::move(line));
  if (in.bad()) return fail(historiesPath + ": cannot read the histories");
  const bool written = inSlices(histories.size(), [&](size_t begin, size_t end, std::string& text) {
    libime::State first;
    libime::State longer;
    libime::State shorter;
    libime::State out;
    std::vector<float> backoffs(probes->size());
    char buffer[32];
    for (size_t h = begin; h < end; ++h) {
      const auto pair = splitTabs(histories[h]);
      if (pair.size() != 2) continue;
      const libime::WordIndex i1 = model.index(pair[0]);
      const libime::WordIndex i2 = model.index(pair[1]);
      if (model.isUnknown(i1, pair[0]) || model.isUnknown(i2, pair[1])) continue;
      model.score(model.nullState(), libime::WordNode(pair[0], i1), first);
      model.score(first, libime::WordNode(pair[1], i2), longer);
      model.score(model.nullState(), libime::WordNode(pair[1], i2), shorter);
      for (size_t k = 0; k < probes->size(); ++k) {
        const libime::WordNode probe((*probes)[k].text, (*probes)[k].index);
        backoffs[k] = model.score(longer, probe, out) - model.score(shorter, probe, out);
      }
      std::nth_element(backoffs.begin(), backoffs.begin() + backoffs.size() / 2, backoffs.end());
      const float backoff = backoffs[backoffs.size() / 2];
      for (const Word& third : *words) {
        const libime::WordNode node(third.text, third.index);
        const float gain =
            model.score(longer, node, out) - backoff - model.score(shorter, node, out);
        if (gain > -0.0005f && gain < 0.0005f) continue;
        std::snprintf(buffer, sizeof buffer, "%.6f", static_cast<double>(gain));
        text.append(pair[0]).append("\t").append(pair[1]).append("\t").append(third.text);
        text.append("\t").append(buffer).push_back('\n');
      }
    }
  });
  std::cout.flush();
  return written && std::cout ? 0 : fail("cannot write the triples");
}

int pairsCommand(const std::vector<std::string>& args) {
  if (args.size() != 3) return usage();
  const auto model = loadModel(args[0]);
  return model ? pairs(*model, args[1], args[2]) : 1;
}

int triplesCommand(const std::vector<std::string>& args) {
  if (args.size() != 4) return usage();
  const auto model = loadModel(args[0]);
  return model ? triples(*model, args[1], args[2], args[3]) : 1;
}

int sequences(const std::vector<std::string>& args) {
  if (args.size() != 1) return usage();
  const auto model = loadModel(args[0]);
  if (!model) return 1;

  std::string line;
  int64_t number = 0;
  char buffer[32];
  while (std::getline(std::cin, line)) {
    ++number;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!torvik::text::isValidUtf8(line)) {
      return fail("line " + std::to_string(number) + ": not valid UTF-8");
    }
    if (line.empty()) {
      std::cout << '\n';
      continue;
    }
    bool known = true;
    libime::State state = model->nullState();
    libime::State next;
    float last = 0;
    for (const std::string_view word : splitTabs(line)) {
      const libime::WordIndex index = model->index(word);
      if (word.empty() || model->isUnknown(index, word)) {
        known = false;
        break;
      }
      last = model->score(state, libime::WordNode(word, index), next);
      state = next;
    }
    if (known) {
      std::snprintf(buffer, sizeof buffer, "%.6f", static_cast<double>(last));
      std::cout << buffer;
    }
    std::cout << '\n';
  }
  if (std::cin.bad()) return fail("cannot read the sequences");
  std::cout.flush();
  return std::cout ? 0 : fail("cannot write the scores");
}

}  // namespace

int main(int argc, char** argv) {
  return torvik::tools::runTool(
      argc, argv, kUsage,
      {{"--pairs", pairsCommand}, {"--triples", triplesCommand}, {"", sequences}});
}
