// torvik-nlm: builds a neural character model file ("NLM1"/"NLM2") from a vocabulary and raw
// weights, writes small random models, and prints a file's header, vocabulary or scores.

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <iostream>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Foundation/AtomicFile.h"
#include "IMECore/Lexicon/ResourceFile.h"
#include "IMECore/NeuralLM/NeuralLM.h"
#include "IMECore/Text/Text.h"
#include "tools/nlm/NeuralLMWriter.h"
#include "tools/toolmain/ToolMain.h"

namespace {

using torvik::tools::NeuralLMFormat;

constexpr const char* kUsage =
    "usage: torvik-nlm info in.bin\n"
    "       torvik-nlm dump in.bin\n"
    "       torvik-nlm export in.bin vocab.txt weights.f32\n"
    "       torvik-nlm build [--nlm1] --embedding E --hidden H [--layers L]\n"
    "                        vocab.txt weights.f32 out.bin\n"
    "       torvik-nlm random [--nlm1] [--vocab vocab.txt | --vocab-size V] [--embedding E]\n"
    "                         [--hidden H] [--layers L] [--seed S] [--scale X] out.bin\n"
    "       torvik-nlm score in.bin [--context TEXT] text...\n"
    "info:   the header, the sizes it implies, and whether the model opens.\n"
    "dump:   the header and one line per vocabulary piece (index, piece, indexed or -).\n"
    "export: the vocabulary (one piece a line) and the weights (raw little-endian float32).\n"
    "build:  the inverse of export; NLM2 unless --nlm1 (one layer only).\n"
    "random: a model with seeded uniform weights (default 16 pieces, E = H = 8, L = 1).\n"
    "score:  log-probability of each text with its end; with --context, of each text's\n"
    "        characters after the context and at a text start (cond TAB uncond).\n";

int usage() { return torvik::tools::usageError(kUsage); }

int fail(const std::string& message) {
  std::cerr << "torvik-nlm: " << message << "\n";
  return 1;
}

// Splits `args` into "--name value" options (flags listed in `flags` take no value) and the rest.
struct Arguments {
  std::map<std::string, std::string> options;
  std::vector<std::string> positional;
  bool bad = false;
};

Arguments parseArguments(const std::vector<std::string>& args,
                         const std::vector<std::string>& flags) {
  Arguments out;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a.size() > 2 && a.starts_with("--")) {
      const bool isFlag = std::find(flags.begin(), flags.end(), a) != flags.end();
      if (isFlag) {
        out.options[a] = "";
      } else if (i + 1 < args.size()) {
        out.options[a] = args[++i];
      } else {
        out.bad = true;
      }
    } else {
      out.positional.push_back(a);
    }
  }
  return out;
}

std::optional<int64_t> integerOption(const Arguments& args, const std::string& name,
                                     int64_t fallback) {
  const auto it = args.options.find(name);
  if (it == args.options.end()) return fallback;
  return torvik::text::parseInt(it->second);
}

std::optional<std::string> readFile(const std::string& path) {
  return torvik::ResourceFile::data(path);
}

int info(const std::vector<std::string>& rest, bool withVocabulary) {
  if (rest.size() != 1) return usage();
  const auto bytes = readFile(rest[0]);
  if (!bytes) return fail("cannot read " + rest[0]);
  const auto header = torvik::tools::readNeuralLMHeader(*bytes);
  if (!header) return fail(rest[0] + ": " + header.error());
  const auto model = torvik::tools::decodeNeuralLM(*bytes);
  const std::vector<std::string> noVocabulary;
  std::cout << torvik::tools::describeNeuralLM(*header, model ? model->vocabulary : noVocabulary,
                                               withVocabulary && model.has_value());
  if (!withVocabulary) {
    std::cout << "file_bytes\t" << bytes->size() << "\n";
    std::cout << "valid\t" << (model ? "yes" : "no: " + model.error()) << "\n";
    std::cout << "opens\t" << (torvik::NeuralLM::open(rest[0]) ? "yes" : "no") << "\n";
  }
  if (!model) return fail(rest[0] + ": " + model.error());
  return 0;
}

int exportModel(const std::vector<std::string>& rest) {
  if (rest.size() != 3) return usage();
  const auto bytes = readFile(rest[0]);
  if (!bytes) return fail("cannot read " + rest[0]);
  const auto model = torvik::tools::decodeNeuralLM(*bytes);
  if (!model) return fail(rest[0] + ": " + model.error());
  for (const auto& piece : model->vocabulary) {
    if (piece.find('\n') != std::string::npos) {
      return fail("a vocabulary piece holds a CR LF pair and cannot be written one a line");
    }
  }
  const auto vocabulary = torvik::tools::formatNeuralLMVocabularyLines(model->vocabulary);
  const auto weights = torvik::tools::formatRawFloats(model->weights);
  using torvik::platform::AtomicFile::writeAtomically;
  for (const auto& [path, data] : {std::pair{rest[1], &vocabulary}, std::pair{rest[2], &weights}}) {
    const auto written = writeAtomically(path, *data, {.mode = 0644, .createFolders = false});
    if (!written) return fail(written.error().message);
  }
  return 0;
}

int build(const std::vector<std::string>& args) {
  const auto parsed = parseArguments(args, {"--nlm1"});
  if (parsed.bad || parsed.positional.size() != 3) return usage();
  torvik::tools::NeuralLMModel model;
  model.format = parsed.options.contains("--nlm1") ? NeuralLMFormat::nlm1 : NeuralLMFormat::nlm2;
  const auto E = integerOption(parsed, "--embedding", -1);
  const auto H = integerOption(parsed, "--hidden", -1);
  const auto L = integerOption(parsed, "--layers", 1);
  if (!E || !H || !L || *E < 0 || *H < 0) return usage();
  model.embeddingWidth = *E;
  model.hiddenWidth = *H;
  model.layers = *L;
  const auto vocabulary = readFile(parsed.positional[0]);
  if (!vocabulary) return fail("cannot read " + parsed.positional[0]);
  model.vocabulary = torvik::tools::parseNeuralLMVocabularyLines(*vocabulary);
  const auto raw = readFile(parsed.positional[1]);
  if (!raw) return fail("cannot read " + parsed.positional[1]);
  auto weights = torvik::tools::parseRawFloats(*raw);
  if (!weights) return fail(parsed.positional[1] + ": " + weights.error());
  model.weights = std::move(*weights);
  const auto written = torvik::tools::writeNeuralLM(parsed.positional[2], model);
  if (!written) return fail(written.error());
  return 0;
}

int randomModel(const std::vector<std::string>& args) {
  const auto parsed = parseArguments(args, {"--nlm1"});
  if (parsed.bad || parsed.positional.size() != 1) return usage();
  torvik::tools::RandomNeuralLMOptions options;
  options.format = parsed.options.contains("--nlm1") ? NeuralLMFormat::nlm1 : NeuralLMFormat::nlm2;
  const auto V = integerOption(parsed, "--vocab-size", options.vocabularySize);
  const auto E = integerOption(parsed, "--embedding", options.embeddingWidth);
  const auto H = integerOption(parsed, "--hidden", options.hiddenWidth);
  const auto L = integerOption(parsed, "--layers", options.layers);
  const auto seed = integerOption(parsed, "--seed", 1);
  if (!V || !E || !H || !L || !seed || *seed < 0) return usage();
  options.vocabularySize = *V;
  options.embeddingWidth = *E;
  options.hiddenWidth = *H;
  options.layers = *L;
  options.seed = static_cast<uint64_t>(*seed);
  if (const auto it = parsed.options.find("--scale"); it != parsed.options.end()) {
    double scale = 0;
    const auto& s = it->second;
    const auto [end, error] = std::from_chars(s.data(), s.data() + s.size(), scale);
    if (error != std::errc() || end != s.data() + s.size()) return usage();
    options.scale = scale;
  }
  if (const auto it = parsed.options.find("--vocab"); it != parsed.options.end()) {
    const auto vocabulary = readFile(it->second);
    if (!vocabulary) return fail("cannot read " + it->second);
    options.vocabulary = torvik::tools::parseNeuralLMVocabularyLines(*vocabulary);
  } else if (*V < 4 || *V > 20004) {
    return fail("--vocab-size must lie in 4 … 20004");
  }
  const auto model = torvik::tools::randomNeuralLM(options);
  if (!model) return fail(model.error());
  const auto written = torvik::tools::writeNeuralLM(parsed.positional[0], *model);
  if (!written) return fail(written.error());
  return 0;
}

int score(const std::vector<std::string>& args) {
  const auto parsed = parseArguments(args, {});
  if (parsed.bad || parsed.positional.empty()) return usage();
  auto model = torvik::NeuralLM::open(parsed.positional[0]);
  if (!model) return fail(parsed.positional[0] + " does not open as a model");
  const std::vector<std::string> texts(parsed.positional.begin() + 1, parsed.positional.end());
  char buffer[64];
  torvik::NeuralLM::StateCache states;
  if (const auto it = parsed.options.find("--context"); it != parsed.options.end()) {
    const auto scores = model->continuationLogProbs(it->second, texts, states);
    for (size_t i = 0; i < texts.size(); ++i) {
      std::snprintf(buffer, sizeof buffer, "\t%.9g\t%.9g\n", scores[i].cond, scores[i].uncond);
      std::cout << texts[i] << buffer;
    }
  } else {
    const auto scores = model->logProbs(texts, states);
    for (size_t i = 0; i < texts.size(); ++i) {
      std::snprintf(buffer, sizeof buffer, "\t%.9g\n", scores[i]);
      std::cout << texts[i] << buffer;
    }
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  return torvik::tools::runTool(
      argc, argv, kUsage,
      {{"info", [](const std::vector<std::string>& a) { return info(a, false); }},
       {"dump", [](const std::vector<std::string>& a) { return info(a, true); }},
       {"export", exportModel},
       {"build", build},
       {"random", randomModel},
       {"score", score}});
}
