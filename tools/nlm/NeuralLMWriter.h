#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace torvik::tools {

// The two layouts of a neural character model file: "NLM1" has one layer and a 20-byte header,
// "NLM2" a 24-byte header ending with the layer count.
enum class NeuralLMFormat { nlm1, nlm2 };

// A whole model as the file stores it. V is vocabulary.size().
//
// `weights` holds every block in file order, each matrix row-major:
//   emb (V × E);
//   for each layer l: wih (3H × in(l)), whh (3H × H), bih (3H), bhh (3H), with in(0) = E and
//   in(l) = H above; each 3H block is reset gate, update gate, candidate;
//   ow (V × H); ob (V).
// The candidate is n = tanh(W_in x + b_in + r ⊙ (W_hn h + b_hn)) and h' = (1 − z) ⊙ n + z ⊙ h,
// so a GRU trained with that convention exports its parameters unchanged.
struct NeuralLMModel {
  NeuralLMFormat format = NeuralLMFormat::nlm2;
  int64_t embeddingWidth = 0;  // E
  int64_t hiddenWidth = 0;     // H
  int64_t layers = 1;          // L
  // Index order. Index 1 is the unknown character, 2 the start-of-text input, 3 the end-of-text
  // output; index 0 has no role. Only one-character pieces are ever matched against text.
  std::vector<std::string> vocabulary;
  std::vector<float> weights;

  friend bool operator==(const NeuralLMModel&, const NeuralLMModel&) = default;
};

// The header fields of a file as they stand, and where its parts lie.
struct NeuralLMHeader {
  NeuralLMFormat format = NeuralLMFormat::nlm2;
  uint32_t V = 0;
  uint32_t E = 0;
  uint32_t H = 0;
  uint32_t B = 0;  // byte length of the vocabulary text
  uint32_t L = 0;
  int64_t vocabularyOffset = 0;  // 20 or 24
  int64_t weightsOffset = 0;     // vocabulary end rounded up to a multiple of 4
  // Floats and bytes the dimensions need; none when they overflow 64 bits.
  std::optional<int64_t> weightCount;
  std::optional<int64_t> requiredSize;

  friend bool operator==(const NeuralLMHeader&, const NeuralLMHeader&) = default;
};

// Floats that a model of these dimensions stores; fails on negative or zero-where-refused
// dimensions (V < 4, H < 1, L < 1, E < 0) and when the count passes 2^62.
[[nodiscard]] std::expected<int64_t, std::string> neuralLMWeightCount(int64_t V, int64_t E,
                                                                      int64_t H, int64_t L);

// The file bytes of `model`. Fails with a message when V < 4, H < 1, L < 1, E < 0, a dimension or
// the vocabulary text does not fit in 32 bits, "NLM1" is asked with L ≠ 1, a piece is not valid
// UTF-8, holds a line feed or ends with a carriage return (which would join it to the next), the
// weight count differs from what the dimensions need, or a weight is NaN or infinite.
[[nodiscard]] std::expected<std::string, std::string> encodeNeuralLM(const NeuralLMModel& model);

// encodeNeuralLM, then writes the bytes to `path` through a temporary file renamed into place
// (mode 0644; the folder must exist). Fails with a message on any encoding or file error.
[[nodiscard]] std::expected<void, std::string> writeNeuralLM(const std::filesystem::path& path,
                                                             const NeuralLMModel& model);

// The header of `bytes`; fails when the file is too short for its header or the magic is not
// "NLM1" or "NLM2". Nothing beyond the header is checked.
[[nodiscard]] std::expected<NeuralLMHeader, std::string> readNeuralLMHeader(std::string_view bytes);

// The model that `bytes` hold, with the checks the reader makes (vocabulary pieces are split at
// LF as the reader splits them, kept as raw bytes). Fails with a message saying what is wrong.
[[nodiscard]] std::expected<NeuralLMModel, std::string> decodeNeuralLM(std::string_view bytes);

// Settings of a model with random weights, for tests and benchmarks.
struct RandomNeuralLMOptions {
  NeuralLMFormat format = NeuralLMFormat::nlm2;
  std::vector<std::string> vocabulary;  // empty: sampleNeuralLMVocabulary(vocabularySize)
  int64_t vocabularySize = 16;
  int64_t embeddingWidth = 8;
  int64_t hiddenWidth = 8;
  int64_t layers = 1;
  uint64_t seed = 1;
  // Weights are uniform in [−scale, scale]; none: 1 / sqrt(hiddenWidth).
  std::optional<double> scale;
};

// A model whose weights come from a seeded generator: the same options give the same weights on
// every platform. Fails as neuralLMWeightCount does, or on a negative or non-finite scale.
[[nodiscard]] std::expected<NeuralLMModel, std::string> randomNeuralLM(
    const RandomNeuralLMOptions& options);

// "<pad>", "<unk>", "<s>", "</s>", then V − 4 consecutive Han characters from U+4E00 (at most
// 20 000 of them; V is clamped to 4 … 20 004).
[[nodiscard]] std::vector<std::string> sampleNeuralLMVocabulary(int64_t V);

// The vocabulary file of the build command: one piece per line, each line ended by LF (the last
// LF may be missing). An empty piece is an empty line, so a file ending in two LFs has an empty
// last piece.
[[nodiscard]] std::vector<std::string> parseNeuralLMVocabularyLines(std::string_view text);
[[nodiscard]] std::string formatNeuralLMVocabularyLines(const std::vector<std::string>& pieces);

// Weights as raw little-endian 32-bit floats, the form an exporter writes them in; parsing fails
// when the byte count is not a multiple of 4.
[[nodiscard]] std::expected<std::vector<float>, std::string> parseRawFloats(std::string_view bytes);
[[nodiscard]] std::string formatRawFloats(const std::vector<float>& weights);

// The text dump: header lines "key TAB value" and, when `withVocabulary`, one line a piece:
// index TAB piece (escaped: \\, \t, \r, \n and other control bytes as \xHH) TAB "indexed" when a
// one-character piece enters the character index (the last duplicate wins), else "-".
[[nodiscard]] std::string describeNeuralLM(const NeuralLMHeader& header,
                                           const std::vector<std::string>& vocabulary,
                                           bool withVocabulary);

}  // namespace torvik::tools
