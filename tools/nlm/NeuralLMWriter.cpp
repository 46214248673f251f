#include "tools/nlm/NeuralLMWriter.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <limits>
#include <unordered_map>

#include "Foundation/AtomicFile.h"
#include "IMECore/Text/Text.h"

namespace torvik::tools {
namespace {

constexpr int64_t kMaxU32 = std::numeric_limits<uint32_t>::max();
// Counts above this would overflow as byte sizes; no real model comes near it.
constexpr int64_t kMaxWeightCount = int64_t{1} << 62;

void putU32(std::string& out, uint32_t v) {
  for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<char>((v >> shift) & 0xFF));
}

uint32_t getU32(std::string_view bytes, size_t offset) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data() + offset);
  return uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
}

// Checked count for dimensions already known to be non-negative; none on overflow.
std::optional<int64_t> checkedWeightCount(uint64_t V, uint64_t E, uint64_t H, uint64_t L) {
  bool overflow = false;
  const auto mul = [&overflow](uint64_t a, uint64_t b) {
    uint64_t r = 0;
    overflow |= __builtin_mul_overflow(a, b, &r);
    return r;
  };
  const auto add = [&overflow](uint64_t a, uint64_t b) {
    uint64_t r = 0;
    overflow |= __builtin_add_overflow(a, b, &r);
    return r;
  };
  const uint64_t gates = mul(3, H);
  const uint64_t firstLayer = add(add(mul(gates, E), mul(gates, H)), mul(6, H));
  const uint64_t laterLayer = add(mul(mul(2, gates), H), mul(6, H));
  const uint64_t layers = L == 0 ? 0 : add(firstLayer, mul(L - 1, laterLayer));
  const uint64_t total = add(add(mul(V, E), layers), mul(V, add(H, 1)));
  if (overflow || total > static_cast<uint64_t>(kMaxWeightCount)) return std::nullopt;
  return static_cast<int64_t>(total);
}

bool isOneCharacter(std::string_view piece) {
  return !piece.empty() && text::characterCount(piece) == 1;
}

std::string escaped(std::string_view piece) {
  std::string out;
  for (const char c : piece) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '\\') {
      out += "\\\\";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\n') {
      out += "\\n";
    } else if (byte < 0x20 || byte == 0x7F) {
      char buffer[8];
      std::snprintf(buffer, sizeof buffer, "\\x%02X", static_cast<unsigned>(byte));
      out += buffer;
    } else {
      out.push_back(c);
    }
  }
  return out;
}

// splitmix64: a tiny generator whose output is fixed by its definition, unlike the standard
// distributions, so a seed names the same model everywhere.
uint64_t nextRandom(uint64_t& state) {
  uint64_t z = (state += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

}  // namespace

std::expected<int64_t, std::string> neuralLMWeightCount(int64_t V, int64_t E, int64_t H,
                                                        int64_t L) {
  if (V < 4) return std::unexpected("the vocabulary needs at least 4 pieces (V ≥ 4)");
  if (E < 0) return std::unexpected("the embedding width must not be negative");
  if (H < 1) return std::unexpected("the hidden width must be at least 1");
  if (L < 1) return std::unexpected("there must be at least one layer");
  const auto count = checkedWeightCount(static_cast<uint64_t>(V), static_cast<uint64_t>(E),
                                        static_cast<uint64_t>(H), static_cast<uint64_t>(L));
  if (!count) return std::unexpected("the dimensions need more weights than a file can hold");
  return *count;
}

std::expected<std::string, std::string> encodeNeuralLM(const NeuralLMModel& model) {
  const auto V = static_cast<int64_t>(model.vocabulary.size());
  const auto count = neuralLMWeightCount(V, model.embeddingWidth, model.hiddenWidth, model.layers);
  if (!count) return std::unexpected(count.error());
  if (V > kMaxU32 || model.embeddingWidth > kMaxU32 || model.hiddenWidth > kMaxU32 ||
      model.layers > kMaxU32) {
    return std::unexpected("a dimension does not fit in 32 bits");
  }
  if (model.format == NeuralLMFormat::nlm1 && model.layers != 1) {
    return std::unexpected("an NLM1 file has exactly one layer; use NLM2");
  }
  std::string vocabulary;
  for (size_t i = 0; i < model.vocabulary.size(); ++i) {
    const std::string& piece = model.vocabulary[i];
    const auto fail = [i](const char* why) {
      return std::unexpected("vocabulary piece " + std::to_string(i) + " " + why);
    };
    if (!text::isValidUtf8(piece)) return fail("is not valid UTF-8");
    if (piece.find('\n') != std::string::npos) return fail("holds a line feed");
    // Before the separating LF, a CR would form one CR LF character and join two pieces.
    if (!piece.empty() && piece.back() == '\r' && i + 1 < model.vocabulary.size()) {
      return fail("ends with a carriage return");
    }
    if (i > 0) vocabulary.push_back('\n');
    vocabulary += piece;
  }
  if (static_cast<int64_t>(vocabulary.size()) > kMaxU32) {
    return std::unexpected("the vocabulary text is longer than 2^32 − 1 bytes");
  }
  if (static_cast<int64_t>(model.weights.size()) != *count) {
    return std::unexpected("the dimensions need " + std::to_string(*count) + " weights, " +
                           std::to_string(model.weights.size()) + " given");
  }
  for (size_t k = 0; k < model.weights.size(); ++k) {
    if (!std::isfinite(model.weights[k])) {
      return std::unexpected("weight " + std::to_string(k) + " is not finite");
    }
  }

  std::string out;
  out.reserve(24 + vocabulary.size() + 3 + model.weights.size() * 4);
  out += model.format == NeuralLMFormat::nlm1 ? "NLM1" : "NLM2";
  putU32(out, static_cast<uint32_t>(V));
  putU32(out, static_cast<uint32_t>(model.embeddingWidth));
  putU32(out, static_cast<uint32_t>(model.hiddenWidth));
  putU32(out, static_cast<uint32_t>(vocabulary.size()));
  if (model.format == NeuralLMFormat::nlm2) putU32(out, static_cast<uint32_t>(model.layers));
  out += vocabulary;
  while (out.size() % 4 != 0) out.push_back('\0');
  for (const float w : model.weights) putU32(out, std::bit_cast<uint32_t>(w));
  return out;
}

std::expected<void, std::string> writeNeuralLM(const std::filesystem::path& path,
                                               const NeuralLMModel& model) {
  const auto bytes = encodeNeuralLM(model);
  if (!bytes) return std::unexpected(bytes.error());
  // A shipped resource: readable by everyone, and written only into a folder that exists.
  const auto written =
      platform::AtomicFile::writeAtomically(path, *bytes, {.mode = 0644, .createFolders = false});
  if (!written) return std::unexpected(written.error().message);
  return {};
}

std::expected<NeuralLMHeader, std::string> readNeuralLMHeader(std::string_view bytes) {
  if (bytes.size() < 4) return std::unexpected("shorter than a magic");
  NeuralLMHeader header;
  const std::string_view magic = bytes.substr(0, 4);
  if (magic == "NLM1") {
    header.format = NeuralLMFormat::nlm1;
    header.vocabularyOffset = 20;
  } else if (magic == "NLM2") {
    header.format = NeuralLMFormat::nlm2;
    header.vocabularyOffset = 24;
  } else {
    return std::unexpected("the magic is neither NLM1 nor NLM2");
  }
  if (bytes.size() < static_cast<size_t>(header.vocabularyOffset)) {
    return std::unexpected("shorter than its header");
  }
  header.V = getU32(bytes, 4);
  header.E = getU32(bytes, 8);
  header.H = getU32(bytes, 12);
  header.B = getU32(bytes, 16);
  header.L = header.format == NeuralLMFormat::nlm2 ? getU32(bytes, 20) : 1;
  header.weightsOffset = (header.vocabularyOffset + int64_t{header.B} + 3) / 4 * 4;
  header.weightCount = checkedWeightCount(header.V, header.E, header.H, header.L);
  if (header.weightCount && *header.weightCount <= (kMaxWeightCount - header.weightsOffset) / 4) {
    header.requiredSize = header.weightsOffset + *header.weightCount * 4;
  }
  return header;
}

std::expected<NeuralLMModel, std::string> decodeNeuralLM(std::string_view bytes) {
  if (bytes.size() <= 20) return std::unexpected("20 bytes or fewer");
  const auto header = readNeuralLMHeader(bytes);
  if (!header) return std::unexpected(header.error());
  if (header->V < 4) return std::unexpected("V is below 4");
  if (header->H == 0) return std::unexpected("H is 0");
  if (header->L == 0) return std::unexpected("L is 0");
  if (header->vocabularyOffset + int64_t{header->B} > static_cast<int64_t>(bytes.size())) {
    return std::unexpected("the vocabulary text runs past the end of the file");
  }
  if (!header->requiredSize) return std::unexpected("the dimensions overflow");
  if (*header->requiredSize > static_cast<int64_t>(bytes.size())) {
    return std::unexpected("the file has " + std::to_string(bytes.size()) +
                           " bytes, the weights need " + std::to_string(*header->requiredSize));
  }
  const auto text =
      bytes.substr(static_cast<size_t>(header->vocabularyOffset), static_cast<size_t>(header->B));
  NeuralLMModel model;
  model.format = header->format;
  model.embeddingWidth = header->E;
  model.hiddenWidth = header->H;
  model.layers = header->L;
  for (const auto piece : text::splitLinesAtLF(text, /*keepEmpty=*/true)) {
    model.vocabulary.emplace_back(piece);
  }
  if (model.vocabulary.size() != header->V) {
    return std::unexpected("the vocabulary has " + std::to_string(model.vocabulary.size()) +
                           " pieces, the header says V = " + std::to_string(header->V));
  }
  const auto count = static_cast<size_t>(*header->weightCount);
  model.weights.resize(count);
  for (size_t k = 0; k < count; ++k) {
    model.weights[k] =
        std::bit_cast<float>(getU32(bytes, static_cast<size_t>(header->weightsOffset) + 4 * k));
  }
  return model;
}

std::expected<NeuralLMModel, std::string> randomNeuralLM(const RandomNeuralLMOptions& options) {
  NeuralLMModel model;
  model.format = options.format;
  model.embeddingWidth = options.embeddingWidth;
  model.hiddenWidth = options.hiddenWidth;
  model.layers = options.layers;
  model.vocabulary = options.vocabulary.empty() ? sampleNeuralLMVocabulary(options.vocabularySize)
                                                : options.vocabulary;
  const auto count = neuralLMWeightCount(static_cast<int64_t>(model.vocabulary.size()),
                                         model.embeddingWidth, model.hiddenWidth, model.layers);
  if (!count) return std::unexpected(count.error());
  const double scale =
      options.scale.value_or(1.0 / std::sqrt(static_cast<double>(options.hiddenWidth)));
  if (!std::isfinite(scale) || scale < 0) {
    return std::unexpected("the scale must be a finite, non-negative number");
  }
  uint64_t state = options.seed;
  model.weights.resize(static_cast<size_t>(*count));
  for (float& w : model.weights) {
    // 53 random bits give a double in [0, 1), mapped onto [−scale, scale].
    const double unit = static_cast<double>(nextRandom(state) >> 11) * 0x1.0p-53;
    w = static_cast<float>((2 * unit - 1) * scale);
  }
  return model;
}

std::vector<std::string> sampleNeuralLMVocabulary(int64_t V) {
  const int64_t size = std::clamp<int64_t>(V, 4, 20004);
  std::vector<std::string> pieces = {"<pad>", "<unk>", "<s>", "</s>"};
  for (int64_t i = 4; i < size; ++i) {
    std::string piece;
    text::appendUtf8(piece, static_cast<char32_t>(0x4E00 + (i - 4)));
    pieces.push_back(std::move(piece));
  }
  return pieces;
}

std::vector<std::string> parseNeuralLMVocabularyLines(std::string_view text) {
  if (!text.empty() && text.back() == '\n') text.remove_suffix(1);
  std::vector<std::string> pieces;
  for (const auto piece : text::split(text, '\n', /*keepEmpty=*/true)) pieces.emplace_back(piece);
  return pieces;
}

std::string formatNeuralLMVocabularyLines(const std::vector<std::string>& pieces) {
  std::string out;
  for (const auto& piece : pieces) {
    out += piece;
    out.push_back('\n');
  }
  return out;
}

std::expected<std::vector<float>, std::string> parseRawFloats(std::string_view bytes) {
  if (bytes.size() % 4 != 0) {
    return std::unexpected("the weights file has " + std::to_string(bytes.size()) +
                           " bytes, not a multiple of 4");
  }
  std::vector<float> weights(bytes.size() / 4);
  for (size_t k = 0; k < weights.size(); ++k) {
    weights[k] = std::bit_cast<float>(getU32(bytes, 4 * k));
  }
  return weights;
}

std::string formatRawFloats(const std::vector<float>& weights) {
  std::string out;
  out.reserve(weights.size() * 4);
  for (const float w : weights) putU32(out, std::bit_cast<uint32_t>(w));
  return out;
}

std::string describeNeuralLM(const NeuralLMHeader& header,
                             const std::vector<std::string>& vocabulary, bool withVocabulary) {
  std::string out;
  const auto line = [&out](std::string_view key, const std::string& value) {
    out.append(key);
    out.push_back('\t');
    out += value;
    out.push_back('\n');
  };
  line("format", header.format == NeuralLMFormat::nlm1 ? "NLM1" : "NLM2");
  line("V", std::to_string(header.V));
  line("E", std::to_string(header.E));
  line("H", std::to_string(header.H));
  line("L", std::to_string(header.L));
  line("vocabulary_bytes", std::to_string(header.B));
  line("vocabulary_offset", std::to_string(header.vocabularyOffset));
  line("weights_offset", std::to_string(header.weightsOffset));
  line("weights", header.weightCount ? std::to_string(*header.weightCount) : "overflow");
  line("required_bytes", header.requiredSize ? std::to_string(*header.requiredSize) : "overflow");
  if (!withVocabulary) return out;
  // The reader keeps the last of several equal one-character pieces.
  std::unordered_map<std::string, size_t> lastIndex;
  for (size_t i = 0; i < vocabulary.size(); ++i) {
    if (isOneCharacter(vocabulary[i])) lastIndex[vocabulary[i]] = i;
  }
  for (size_t i = 0; i < vocabulary.size(); ++i) {
    const auto it = lastIndex.find(vocabulary[i]);
    const bool indexed = it != lastIndex.end() && it->second == i;
    out += std::to_string(i);
    out.push_back('\t');
    out += escaped(vocabulary[i]);
    out += indexed ? "\tindexed\n" : "\t-\n";
  }
  return out;
}

}  // namespace torvik::tools
