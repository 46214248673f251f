// torvik-demo: shows conversion on a resource folder. For each typed input it prints the syllable
// segmentation, what the lexicon answers for it by pinyin code, by initials and by nine-key
// digits, and the first candidates of the engine's 26-key or nine-key query.
//
//   torvik-demo [--resources <folder>] [--user <user lexicon file>] <input>...
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "IMECore/Engine/PinyinEngine.h"
#include "IMECore/Lexicon/Lexicon.h"
#include "IMECore/Pinyin/Pinyin.h"
#include "IMECore/WordAudio/WordAudioPack.h"
#include "tools/toolmain/ToolMain.h"

namespace {

using torvik::Lexicon;

constexpr char kUsage[] =
    "usage: torvik-demo [--resources <folder>] [--user <user lexicon file>] <input>...\n";

void printRange(const Lexicon& lexicon, Lexicon::KeyKind kind, std::string_view label,
                std::string_view key, bool prefix) {
  const auto range = lexicon.range(kind, key, prefix);
  std::printf("  %-9s %-12.*s", std::string(label).c_str(), static_cast<int>(key.size()),
              key.data());
  if (range.empty()) {
    std::printf(" (none)\n");
    return;
  }
  int shown = 0;
  for (const int64_t position : range) {
    if (++shown > 6) {
      std::printf(" …");
      break;
    }
    const auto entry = lexicon.entry(lexicon.record(kind, position));
    std::printf(" %s[%s %lld]", entry.word.c_str(), entry.pinyin().c_str(),
                static_cast<long long>(entry.weight));
  }
  std::printf("\n");
}

void printCandidates(torvik::PinyinEngine& engine, std::string_view raw, bool nineKey) {
  const auto result = nineKey ? engine.queryT9(raw) : engine.query(raw);
  std::printf("  %-9s", nineKey ? "query9" : "query");
  if (result.candidates.empty()) std::printf(" (none)");
  int shown = 0;
  for (const auto& candidate : result.candidates) {
    if (++shown > 8) {
      std::printf(" …");
      break;
    }
    std::printf(" %s", candidate.text.c_str());
    if (candidate.comment) std::printf("(%s)", candidate.comment->c_str());
  }
  std::printf("\n");
}

void show(torvik::PinyinEngine& engine, std::string_view raw) {
  const Lexicon& lexicon = engine.lexicon();
  const auto cleaned = torvik::PinyinEngine::clean(raw);
  const auto tokens = torvik::Pinyin::segment(cleaned.letters, cleaned.forced);
  std::string segmentation, code, initials;
  bool allDigits = !cleaned.letters.empty();
  for (const auto& letter : cleaned.letters) {
    allDigits = allDigits && letter.size() == 1 && letter[0] >= '2' && letter[0] <= '9';
    code += letter;
  }
  for (const auto& token : tokens) {
    if (!segmentation.empty()) segmentation += " ";
    segmentation += token.text;
    if (!token.isFullSyllable) segmentation += "…";
    initials += token.text.substr(0, 1);
  }
  std::printf("%.*s\n", static_cast<int>(raw.size()), raw.data());
  if (allDigits) {
    printRange(lexicon, Lexicon::KeyKind::t9, "digits", code, false);
    printRange(lexicon, Lexicon::KeyKind::t9, "digits+", code, true);
    printCandidates(engine, raw, true);
    return;
  }
  std::printf("  %-9s %s\n", "syllables", segmentation.c_str());
  printRange(lexicon, Lexicon::KeyKind::code, "code", code, false);
  printRange(lexicon, Lexicon::KeyKind::abbr, "initials", initials, false);
  printCandidates(engine, raw, false);
}

int demo(const std::vector<std::string>& args) {
  std::filesystem::path resources = "Resources";
  // The user lexicon file; the cloud word pack is read from the folder beside it.
  std::optional<std::filesystem::path> user;
  std::vector<std::string> inputs;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--resources" && i + 1 < args.size()) {
      resources = args[++i];
    } else if (arg == "--user" && i + 1 < args.size()) {
      user = args[++i];
    } else {
      inputs.push_back(arg);
    }
  }
  auto engine = torvik::PinyinEngine::load(resources, user);
  if (!engine) {
    std::fprintf(stderr, "torvik-demo: no usable lexicon.bin in %s\n", resources.c_str());
    return 1;
  }
  // The engine does not read the word audio pack; opening it here shows a damaged one in the log
  // with the rest.
  (void)torvik::WordAudioPack::open(resources / "word_audio.pack");
  for (const auto& input : inputs) show(*engine, input);
  return 0;
}

}  // namespace

int main(int argc, char** argv) { return torvik::tools::runTool(argc, argv, kUsage, {{"", demo}}); }
