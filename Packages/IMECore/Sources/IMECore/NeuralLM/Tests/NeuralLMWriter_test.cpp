#include "tools/nlm/NeuralLMWriter.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "IMECore/NeuralLM/NeuralLM.h"
#include "TestSupport/TempFolder.h"

namespace torvik::tools {
namespace {

const std::vector<std::string> kPieces = {"<pad>", "<unk>", "<s>", "</s>", "我", "你"};

NeuralLMModel tinyModel(NeuralLMFormat format, int64_t layers) {
  RandomNeuralLMOptions options;
  options.format = format;
  options.vocabulary = kPieces;
  options.embeddingWidth = 2;
  options.hiddenWidth = 3;
  options.layers = layers;
  options.seed = 7;
  auto model = randomNeuralLM(options);
  EXPECT_TRUE(model.has_value()) << model.error();
  return model.value_or(NeuralLMModel{});
}

uint32_t u32At(const std::string& bytes, size_t offset) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(bytes[offset + i]);
  return v;
}

TEST(NeuralLMWriter, LaysOutHeaderVocabularyPaddingAndWeights) {
  struct Case {
    NeuralLMFormat format;
    int64_t layers;
    std::string magic;
    size_t headerSize;
  };
  const Case cases[] = {
      {NeuralLMFormat::nlm1, 1, "NLM1", 20},
      {NeuralLMFormat::nlm2, 2, "NLM2", 24},
  };
  // "<pad>\n<unk>\n<s>\n</s>\n我\n你": 28 bytes.
  const size_t vocabularyBytes = 28;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.magic);
    const auto model = tinyModel(c.format, c.layers);
    const auto bytes = encodeNeuralLM(model);
    ASSERT_TRUE(bytes.has_value()) << bytes.error();
    EXPECT_EQ(bytes->substr(0, 4), c.magic);
    EXPECT_EQ(u32At(*bytes, 4), 6u);
    EXPECT_EQ(u32At(*bytes, 8), 2u);
    EXPECT_EQ(u32At(*bytes, 12), 3u);
    EXPECT_EQ(u32At(*bytes, 16), vocabularyBytes);
    if (c.format == NeuralLMFormat::nlm2) {
      EXPECT_EQ(u32At(*bytes, 20), 2u);
    }
    EXPECT_EQ(bytes->substr(c.headerSize, vocabularyBytes), "<pad>\n<unk>\n<s>\n</s>\n我\n你");
    const size_t weights = (c.headerSize + vocabularyBytes + 3) / 4 * 4;
    EXPECT_EQ(
        bytes->substr(c.headerSize + vocabularyBytes, weights - c.headerSize - vocabularyBytes),
        std::string(weights - c.headerSize - vocabularyBytes, '\0'));
    // V·E + per layer (3H·in + 3H·H + 6H) + V·H + V floats.
    const size_t count =
        6 * 2 + (9 * 2 + 9 * 3 + 18) + (c.layers - 1) * (9 * 3 + 9 * 3 + 18) + 6 * 3 + 6;
    ASSERT_EQ(model.weights.size(), count);
    EXPECT_EQ(bytes->size(), weights + 4 * count);
    EXPECT_EQ(std::bit_cast<float>(u32At(*bytes, weights)), model.weights.front());
    EXPECT_EQ(std::bit_cast<float>(u32At(*bytes, bytes->size() - 4)), model.weights.back());
  }
}

TEST(NeuralLMWriter, DecodeGivesBackTheModel) {
  for (const auto& [format, layers] :
       {std::pair{NeuralLMFormat::nlm1, 1}, std::pair{NeuralLMFormat::nlm2, 3}}) {
    SCOPED_TRACE(layers);
    const auto model = tinyModel(format, layers);
    const auto bytes = encodeNeuralLM(model);
    ASSERT_TRUE(bytes.has_value());
    const auto back = decodeNeuralLM(*bytes);
    ASSERT_TRUE(back.has_value()) << back.error();
    EXPECT_EQ(*back, model);
  }
}

TEST(NeuralLMWriter, RefusesInconsistentModels) {
  const auto good = tinyModel(NeuralLMFormat::nlm2, 2);
  const auto with = [&good](auto change) {
    NeuralLMModel m = good;
    change(m);
    return m;
  };
  struct Case {
    const char* name;
    NeuralLMModel model;
    bool encodes;
  };
  const Case cases[] = {
      {"valid", good, true},
      {"last piece ends with CR", with([](auto& m) { m.vocabulary.back() = "你\r"; }), true},
      {"empty last piece", with([](auto& m) { m.vocabulary.back() = ""; }), true},
      {"three pieces", with([](auto& m) { m.vocabulary.resize(3); }), false},
      {"no hidden width", with([](auto& m) { m.hiddenWidth = 0; }), false},
      {"no layers", with([](auto& m) { m.layers = 0; }), false},
      {"negative embedding width", with([](auto& m) { m.embeddingWidth = -1; }), false},
      {"NLM1 with two layers", with([](auto& m) { m.format = NeuralLMFormat::nlm1; }), false},
      {"one weight missing", with([](auto& m) { m.weights.pop_back(); }), false},
      {"one weight too many", with([](auto& m) { m.weights.push_back(0); }), false},
      {"NaN weight", with([](auto& m) { m.weights[3] = std::numeric_limits<float>::quiet_NaN(); }),
       false},
      {"infinite weight",
       with([](auto& m) { m.weights.back() = -std::numeric_limits<float>::infinity(); }), false},
      {"piece with LF", with([](auto& m) { m.vocabulary[4] = "我\n"; }), false},
      {"inner piece ends with CR", with([](auto& m) { m.vocabulary[4] = "我\r"; }), false},
      {"invalid UTF-8 piece", with([](auto& m) { m.vocabulary[4] = "\xE6\x88"; }), false},
      {"width above 32 bits", with([](auto& m) { m.embeddingWidth = int64_t{1} << 32; }), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto bytes = encodeNeuralLM(c.model);
    EXPECT_EQ(bytes.has_value(), c.encodes) << (bytes ? "" : bytes.error());
  }
}

TEST(NeuralLMWriter, WrittenFileOpensAsAModel) {
  test::TempFolder folder;
  const auto model = tinyModel(NeuralLMFormat::nlm2, 2);
  const auto path = folder / "nlm.bin";
  ASSERT_TRUE(writeNeuralLM(path, model).has_value());
  auto lm = NeuralLM::open(path);
  ASSERT_NE(lm, nullptr);
  EXPECT_EQ(lm->L(), 2);
  EXPECT_EQ(lm->index("你"), 5);
  EXPECT_FALSE(writeNeuralLM(folder / "missing" / "nlm.bin", model).has_value());
}

TEST(NeuralLMWriter, RandomModelsAreFixedBySeed) {
  RandomNeuralLMOptions options;
  options.vocabularySize = 10;
  options.embeddingWidth = 4;
  options.hiddenWidth = 4;
  options.layers = 2;
  const auto a = randomNeuralLM(options);
  const auto b = randomNeuralLM(options);
  options.seed = 2;
  const auto c = randomNeuralLM(options);
  ASSERT_TRUE(a && b && c);
  EXPECT_EQ(*a, *b);
  EXPECT_NE(a->weights, c->weights);
  EXPECT_EQ(a->vocabulary.size(), 10u);
  EXPECT_EQ(a->vocabulary[4], "一");
  for (const float w : a->weights) {
    EXPECT_LE(std::fabs(w), 0.5f);  // 1 / sqrt(4)
  }
  options.scale = -1;
  EXPECT_FALSE(randomNeuralLM(options).has_value());
}

TEST(NeuralLMWriter, VocabularyLinesAndRawFloats) {
  struct Case {
    std::string text;
    std::vector<std::string> pieces;
  };
  const Case cases[] = {
      {"a\nb\n", {"a", "b"}},
      {"a\nb", {"a", "b"}},
      {"a\n\n", {"a", ""}},
      {"\na\n", {"", "a"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(parseNeuralLMVocabularyLines(c.text), c.pieces);
    EXPECT_EQ(parseNeuralLMVocabularyLines(formatNeuralLMVocabularyLines(c.pieces)), c.pieces);
  }
  const std::vector<float> weights = {1.5f, -0.0f, 3e-38f};
  const auto raw = formatRawFloats(weights);
  EXPECT_EQ(raw.size(), 12u);
  EXPECT_EQ(raw.substr(0, 4), std::string("\x00\x00\xC0\x3F", 4));  // 1.5, little-endian
  EXPECT_EQ(parseRawFloats(raw), weights);
  EXPECT_FALSE(parseRawFloats(raw.substr(1)).has_value());
}

TEST(NeuralLMWriter, DescribesHeaderAndVocabulary) {
  NeuralLMModel model = tinyModel(NeuralLMFormat::nlm1, 1);
  model.vocabulary = {"<pad>", "<unk>", "a\tb", "</s>", "我", "我"};
  const auto bytes = encodeNeuralLM(model);
  ASSERT_TRUE(bytes.has_value());
  const auto header = readNeuralLMHeader(*bytes);
  ASSERT_TRUE(header.has_value());
  EXPECT_EQ(header->requiredSize, static_cast<int64_t>(bytes->size()));
  const std::string text = describeNeuralLM(*header, model.vocabulary, true);
  EXPECT_NE(text.find("format\tNLM1\nV\t6\nE\t2\nH\t3\nL\t1\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\n2\ta\\tb\t-\n"), std::string::npos) << text;
  // The later of two equal pieces is the one the reader indexes.
  EXPECT_NE(text.find("\n4\t我\t-\n5\t我\tindexed\n"), std::string::npos) << text;

  EXPECT_FALSE(readNeuralLMHeader("NLM2" + std::string(10, '\0')).has_value());
  EXPECT_FALSE(readNeuralLMHeader("TKB1" + std::string(30, '\0')).has_value());
  EXPECT_FALSE(decodeNeuralLM(bytes->substr(0, bytes->size() - 1)).has_value());
}

}  // namespace
}  // namespace torvik::tools
