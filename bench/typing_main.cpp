// torvik-typing: types each line of standard input into a fresh input session, letter by letter,
// and prints what a user meets: for each line one line
//   pinyin<TAB>top candidate<TAB>µs for the whole line<TAB>µs per key, comma-separated
// The top candidate is what Space commits after the last letter (Space again while a partial
// pick leaves input behind); the whole-line time is one refresh of the whole input at once; each
// per-key time is one keystroke's road (append, then one refresh as the controller runs it). The
// engine is set up as the input method's host sets it up (no backward neural model), and timing
// starts once the record weights it works out after loading are built. Each line runs once
// untimed first, and every cache of the engine and its neural models is emptied before
// each timed part, so a line is timed as typed for the first time rather than from its own
// warm-up. Nothing is learned: the engine has no user lexicon and every line gets a fresh
// session.
//
// Usage: torvik-typing [--resources DIR] [--cpu-time]
//        torvik-typing [--resources DIR] --check-reuse
// With --check-reuse nothing is timed: each line is typed letter by letter into one engine whose
// caches carry over from key to key (emptied only before the line), and after every keystroke
// the session's candidates are compared with those of a second engine asked for the same prefix
// at once with every cache emptied. One line out per line in:
//   pinyin<TAB>"same", or the 1-based keystrokes whose candidates differed, comma-separated
// and exit status 3 when any keystroke differed.
// Without --resources it uses the data the build generated (RealResources in its build tree).
// Times are wall-clock µs; with --cpu-time they are the thread's CPU µs instead, for comparisons
// on a machine that other work keeps busy.
// Exit status: 0 after the whole input, 1 when the data cannot be loaded, 2 for a usage error,
// 3 when --check-reuse found a keystroke whose candidates differed.

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "IMECore/Engine/PinyinEngine.h"
#include "IMECore/English/EnglishLexicon.h"
#include "IMECore/InputSession/InputSession.h"
#include "IMECore/Text/Text.h"
#include "bench/AnswerLine.h"
#include "bench/Stopwatch.h"
#include "bench/TypingRoad.h"

namespace {

using torvik::InputSession;
using torvik::PinyinEngine;
using torvik::bench::Stopwatch;

constexpr std::string_view kUsage =
    "usage: torvik-typing [--resources DIR] [--cpu-time | --check-reuse] < lines\n";

struct LineRun {
  std::string top;
  int64_t wholeLine = 0;
  std::vector<int64_t> perKey;
};

// Space until the composition commits: once when candidate 0 covers the input, again after each
// partial pick. Bounded by the input's length, since every pick consumes at least one unit.
std::string commitWithSpace(InputSession& session, size_t keys) {
  for (size_t press = 0; press <= keys + 1; ++press) {
    if (auto text = session.commitFirst()) return *text;
    if (!session.isComposing()) break;
  }
  return {};
}

LineRun typeLine(PinyinEngine& engine, const Stopwatch& clock, const std::vector<std::string>& keys,
                 std::string_view line) {
  LineRun run;
  torvik::bench::forgetEverythingTyped(engine);
  {
    InputSession session(engine);
    for (const auto& key : keys) {
      const int64_t start = clock.now();
      torvik::bench::typeLetterOnce(session, key);
      run.perKey.push_back(Stopwatch::microseconds(start, clock.now()));
    }
    run.top = commitWithSpace(session, keys.size());
  }
  torvik::bench::forgetEverythingTyped(engine);
  {
    InputSession session(engine);
    session.setRaw(std::string(line));
    const int64_t start = clock.now();
    session.refreshCandidates();
    run.wholeLine = Stopwatch::microseconds(start, clock.now());
  }
  return run;
}

// The keystrokes (1-based) after which the candidates of `typed`, which kept its caches from key
// to key, differ from those of `fresh` asked for the same prefix at once with its caches emptied.
std::vector<size_t> reuseDifferences(PinyinEngine& typed, PinyinEngine& fresh,
                                     const std::vector<std::string>& keys) {
  std::vector<size_t> differing;
  torvik::bench::forgetEverythingTyped(typed);
  InputSession session(typed);
  std::string prefix;
  for (size_t i = 0; i < keys.size(); ++i) {
    torvik::bench::typeLetterOnce(session, keys[i]);
    prefix += keys[i];
    torvik::bench::forgetEverythingTyped(fresh);
    InputSession once(fresh);
    once.setRaw(prefix);
    once.refreshCandidates();
    if (session.candidates() != once.candidates()) differing.push_back(i + 1);
  }
  return differing;
}

// Tabs and line breaks in a candidate would break the line format.
std::string oneField(std::string text) {
  for (auto& c : text) {
    if (c == '\t' || c == '\n' || c == '\r') c = ' ';
  }
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  std::optional<std::filesystem::path> resources;
  bool cpuTime = false;
  bool checkReuse = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--resources" && i + 1 < argc) {
      resources = argv[++i];
    } else if (arg == "--cpu-time") {
      cpuTime = true;
    } else if (arg == "--check-reuse") {
      checkReuse = true;
    } else if (arg == "--help" || arg == "-h") {
      std::cout << kUsage;
      return 0;
    } else {
      std::cerr << kUsage;
      return 2;
    }
  }
  auto engine = torvik::bench::loadForProgram(resources, "torvik-typing");
  if (!engine) return 1;

  if (cpuTime && checkReuse) {
    std::cerr << kUsage;
    return 2;
  }
  std::unique_ptr<PinyinEngine> fresh;
  if (checkReuse) fresh = torvik::bench::loadAsHost(*resources);
  if (checkReuse && !fresh) return 1;
  // The English words arrive in the background; a keystroke answered before and one after would
  // differ for that reason alone.
  if (checkReuse) {
    engine->english().waitUntilLoaded();
    fresh->english().waitUntilLoaded();
  }

  // The record weights and the n-gram search indexes are worked out in the background while a user
  // would still be bringing the input method up; keystrokes are timed as they are typed after that.
  for (PinyinEngine* e : {engine.get(), fresh.get()}) {
    if (!e) continue;
    e->waitForRecordWeights();
    e->waitForSearchIndexes();
  }

  const Stopwatch clock(cpuTime);
  bool anyDiffered = false;
  std::string raw;
  while (std::getline(std::cin, raw)) {
    const std::string decoded = torvik::text::decodeLossy(raw);
    const std::string line(torvik::text::trimWhitespaceAndNewlines(decoded));
    const auto keys = torvik::text::characters(line);
    if (checkReuse) {
      const auto differing = reuseDifferences(*engine, *fresh, keys);
      std::string out = oneField(line) + '\t';
      if (differing.empty()) out += "same";
      for (size_t i = 0; i < differing.size(); ++i) {
        if (i > 0) out += ',';
        out += std::to_string(differing[i]);
      }
      out += '\n';
      std::fwrite(out.data(), 1, out.size(), stdout);
      std::fflush(stdout);
      anyDiffered = anyDiffered || !differing.empty();
      continue;
    }
    static_cast<void>(typeLine(*engine, clock, keys, line));
    const LineRun run = typeLine(*engine, clock, keys, line);

    torvik::bench::writeAnswerLine(oneField(line), oneField(run.top), run.wholeLine, run.perKey);
  }
  return anyDiffered ? 3 : 0;
}
