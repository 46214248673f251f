// torvik-answers: every keystroke's full answer, for checking that a change to the engine leaves
// what users see untouched. Reads clauses `pinyin<TAB>clause` on standard input (further fields
// and `#` lines are ignored) and types each one, letter by letter, into a fresh input session in
// every input mode asked for: full pinyin as written; double pinyin (the clause's syllables in the
// double-pinyin keys of one scheme, the scheme picked from the clause's pinyin); nine-key (the
// letters' keypad digits); Wubi (the Wubi 86 codes of the clause's characters, two at a time).
// With --slips each input is typed a second time with one key replaced by its neighbour on the
// keyboard (the key and the neighbour picked from the input, so every run picks the same).
//
// For each keystroke it prints one header line and then one line per candidate:
//   @<TAB>mode<TAB>input typed so far<TAB>preedit<TAB>best score or "-"
//   <TAB>text<TAB>consumed<TAB>score<TAB>comment or "-"<TAB>syllables joined by spaces<TAB>kind
// and in the nine-key mode one more line for the syllable strip:
//   ~<TAB>text:length:at for each strip entry, TAB-separated
// The date and time candidates are those of one fixed moment. Every cache is emptied before each
// input, so a line's answers do not depend on the lines before it and a set can be cut into
// slices run side by side.
//
// Usage: torvik-answers [--resources DIR] [--modes full,double,nine,wubi] [--slips]
// Without --resources it uses the data the build generated (RealResources in its build tree).
// Exit status: 0 after the whole input, 1 when the data cannot be loaded, 2 for a usage error.

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "IMECore/Engine/PinyinEngine.h"
#include "IMECore/English/EnglishLexicon.h"
#include "IMECore/InputSession/InputSession.h"
#include "IMECore/Pinyin/Pinyin.h"
#include "IMECore/Pinyin/Shuangpin.h"
#include "IMECore/Text/Text.h"
#include "IMECore/Wubi/WubiTable.h"
#include "bench/TypingRoad.h"

namespace {

using torvik::InputSession;
using torvik::PinyinEngine;

constexpr std::string_view kUsage =
    "usage: torvik-answers [--resources DIR] [--modes full,double,nine,wubi] [--slips] < lines\n";

enum class Mode { full, doublePinyin, nineKey, wubi };

struct ModeName {
  Mode mode;
  std::string_view name;
};
constexpr ModeName kModes[] = {{Mode::full, "full"},
                               {Mode::doublePinyin, "double"},
                               {Mode::nineKey, "nine"},
                               {Mode::wubi, "wubi"}};

std::string_view nameOf(Mode mode) {
  for (const auto& m : kModes) {
    if (m.mode == mode) return m.name;
  }
  return "?";
}

// The digit of a letter on a phone keypad.
char keypadDigit(char letter) {
  static constexpr std::string_view kKeys[] = {"abc", "def",  "ghi", "jkl",
                                               "mno", "pqrs", "tuv", "wxyz"};
  for (int k = 0; k < 8; ++k) {
    if (kKeys[k].find(letter) != std::string_view::npos) return static_cast<char>('2' + k);
  }
  return letter;
}

// The key beside `key`: the next one to the right on its keyboard row (the row's last key gives
// the one before it); a keypad digit gives the next digit (9 gives 8).
char neighbour(char key) {
  if (key >= '2' && key <= '9') return key == '9' ? '8' : static_cast<char>(key + 1);
  static constexpr std::string_view kRows[] = {"qwertyuiop", "asdfghjkl", "zxcvbnm"};
  for (const auto row : kRows) {
    const auto at = row.find(key);
    if (at == std::string_view::npos) continue;
    return at + 1 < row.size() ? row[at + 1] : row[at - 1];
  }
  return key;
}

uint32_t fnv1a(std::string_view text) {
  uint32_t hash = 2166136261u;
  for (const unsigned char c : text) hash = (hash ^ c) * 16777619u;
  return hash;
}

// `input` with one key after the first replaced by its neighbour; the input itself when it is
// shorter than two keys.
std::string withOneSlip(std::string input) {
  if (input.size() < 2) return input;
  const size_t at = 1 + fnv1a(input) % (input.size() - 1);
  input[at] = neighbour(input[at]);
  return input;
}

std::optional<std::string> doublePinyinKeys(std::string_view pinyin,
                                            const torvik::ShuangpinScheme& scheme) {
  std::string keys;
  for (const auto& token : torvik::Pinyin::segment(pinyin)) {
    if (!token.isFullSyllable) return std::nullopt;
    const auto code = scheme.encode(token.text);
    if (!code) return std::nullopt;
    keys += *code;
  }
  return keys;
}

std::optional<std::string> wubiKeys(std::string_view clause, const torvik::WubiTable& table) {
  const auto characters = torvik::text::characters(clause);
  std::string keys;
  for (size_t i = 0; i < characters.size(); i += 2) {
    std::string word = characters[i];
    if (i + 1 < characters.size()) word += characters[i + 1];
    const auto code = table.code(word);
    if (!code) return std::nullopt;
    keys += *code;
  }
  return keys;
}

// What is typed for one clause in `mode`; none when the mode cannot spell it.
std::optional<std::string> inputFor(Mode mode, std::string_view pinyin, std::string_view clause,
                                    const PinyinEngine& engine) {
  switch (mode) {
    case Mode::full:
      return std::string(pinyin);
    case Mode::doublePinyin: {
      const auto schemes = torvik::ShuangpinScheme::allCases();
      return doublePinyinKeys(pinyin, schemes[fnv1a(pinyin) % schemes.size()]);
    }
    case Mode::nineKey: {
      std::string digits(pinyin);
      for (auto& c : digits) c = keypadDigit(c);
      return digits;
    }
    case Mode::wubi:
      if (!engine.wubiTable()) return std::nullopt;
      return wubiKeys(clause, *engine.wubiTable());
  }
  return std::nullopt;
}

void setMode(InputSession& session, Mode mode, std::string_view pinyin) {
  switch (mode) {
    case Mode::full:
      break;
    case Mode::doublePinyin: {
      const auto schemes = torvik::ShuangpinScheme::allCases();
      session.setShuangpin(schemes[fnv1a(pinyin) % schemes.size()]);
      break;
    }
    case Mode::nineKey:
      session.setLayout(InputSession::Layout::pinyin9);
      break;
    case Mode::wubi:
      session.setWubi(true);
      break;
  }
}

std::string oneField(std::string_view text) {
  std::string out(text);
  for (auto& c : out) {
    if (c == '\t' || c == '\n' || c == '\r') c = ' ';
  }
  return out;
}

void printKeystroke(std::string& out, Mode mode, std::string_view typed,
                    const InputSession& session) {
  const auto& result = session.result();
  out += "@\t";
  out += nameOf(mode);
  out += '\t';
  out += typed;
  out += '\t';
  out += oneField(result.preedit);
  out += '\t';
  out += result.bestScore ? std::to_string(*result.bestScore) : "-";
  out += '\n';
  for (const auto& c : result.candidates) {
    out += '\t';
    out += oneField(c.text);
    out += '\t' + std::to_string(c.consumed) + '\t' + std::to_string(c.score) + '\t';
    out += c.comment ? oneField(*c.comment) : "-";
    out += '\t';
    for (size_t i = 0; i < c.syllables.size(); ++i) {
      if (i > 0) out += ' ';
      out += oneField(c.syllables[i]);
    }
    out += '\t';
    out += torvik::Candidate::kindRawValue(c.kind);
    out += '\n';
  }
  if (mode == Mode::nineKey) {
    out += '~';
    for (const auto& choice : session.t9Choices()) {
      out += '\t' + oneField(choice.text) + ':' + std::to_string(choice.length) + ':' +
             std::to_string(choice.at);
    }
    out += '\n';
  }
}

void typeInput(PinyinEngine& engine, Mode mode, std::string_view pinyin, std::string_view input) {
  torvik::bench::forgetEverythingTyped(engine);
  InputSession session(engine);
  setMode(session, mode, pinyin);
  std::string typed;
  std::string out;
  for (const auto& key : torvik::text::characters(input)) {
    torvik::bench::typeLetterOnce(session, key);
    typed += key;
    printKeystroke(out, mode, typed, session);
  }
  std::fwrite(out.data(), 1, out.size(), stdout);
}

std::optional<std::vector<Mode>> parseModes(std::string_view list) {
  std::vector<Mode> modes;
  while (!list.empty()) {
    const auto comma = list.find(',');
    const auto name = list.substr(0, comma);
    bool known = false;
    for (const auto& m : kModes) {
      if (m.name == name) {
        modes.push_back(m.mode);
        known = true;
      }
    }
    if (!known) return std::nullopt;
    list = comma == std::string_view::npos ? std::string_view{} : list.substr(comma + 1);
  }
  return modes;
}

}  // namespace

int main(int argc, char** argv) {
  std::optional<std::filesystem::path> resources;
  std::vector<Mode> modes = {Mode::full, Mode::doublePinyin, Mode::nineKey, Mode::wubi};
  bool slips = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--resources" && i + 1 < argc) {
      resources = argv[++i];
    } else if (arg == "--modes" && i + 1 < argc) {
      const auto parsed = parseModes(argv[++i]);
      if (!parsed || parsed->empty()) {
        std::cerr << kUsage;
        return 2;
      }
      modes = *parsed;
    } else if (arg == "--slips") {
      slips = true;
    } else if (arg == "--help" || arg == "-h") {
      std::cout << kUsage;
      return 0;
    } else {
      std::cerr << kUsage;
      return 2;
    }
  }
  auto engine = torvik::bench::loadForProgram(resources, "torvik-answers");
  if (!engine) return 1;
  // The date and time candidates are of one fixed moment, so that a dump does not depend on when
  // it was made: 2026-01-01 00:00 UTC.
  engine->setClock([] { return 1767225600.0; });
  engine->setTimeZone("UTC");
  // Answers must not depend on how far the background loads have come.
  engine->english().waitUntilLoaded();
  engine->waitForRecordWeights();
  engine->waitForSearchIndexes();

  std::string raw;
  while (std::getline(std::cin, raw)) {
    if (raw.empty() || raw.front() == '#') continue;
    const std::string line = torvik::text::decodeLossy(raw);
    const auto tab = line.find('\t');
    const std::string_view pinyin = std::string_view(line).substr(0, tab);
    std::string_view clause;
    if (tab != std::string::npos) {
      clause = std::string_view(line).substr(tab + 1);
      clause = clause.substr(0, clause.find('\t'));
    }
    for (const Mode mode : modes) {
      const auto input = inputFor(mode, pinyin, clause, *engine);
      if (!input || input->empty()) continue;
      typeInput(*engine, mode, pinyin, *input);
      if (slips) typeInput(*engine, mode, pinyin, withOneSlip(*input));
    }
    std::fflush(stdout);
  }
  return 0;
}
