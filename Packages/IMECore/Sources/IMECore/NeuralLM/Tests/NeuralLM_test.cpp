#include "IMECore/NeuralLM/NeuralLM.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "Foundation/Logger.h"
#include "IMECore/NeuralLM/Half.h"
#include "TestSupport/TempFolder.h"
#include "tools/nlm/NeuralLMWriter.h"

namespace torvik {
namespace {

using tools::NeuralLMFormat;
using tools::NeuralLMModel;

// Sets NeuralLM::unkPenalty for one scope.
class UnkPenaltyScope {
 public:
  explicit UnkPenaltyScope(double value) : saved_(NeuralLM::unkPenalty) {
    NeuralLM::unkPenalty = value;
  }
  ~UnkPenaltyScope() { NeuralLM::unkPenalty = saved_; }

 private:
  double saved_;
};

// The weights of a model block by block, as the test made them.
struct Blocks {
  int V = 0, E = 0, H = 0, L = 0;
  std::vector<float> emb;
  std::vector<std::vector<float>> wih, whh, bih, bhh;
  std::vector<float> ow, ob;

  // In the order of the file: emb, then wih/whh/bih/bhh per layer, then ow and ob.
  [[nodiscard]] std::vector<float> flat() const {
    std::vector<float> out(emb);
    for (int l = 0; l < L; ++l) {
      for (const auto* block : {&wih[l], &whh[l], &bih[l], &bhh[l]}) {
        out.insert(out.end(), block->begin(), block->end());
      }
    }
    out.insert(out.end(), ow.begin(), ow.end());
    out.insert(out.end(), ob.begin(), ob.end());
    return out;
  }
};

Blocks randomBlocks(int V, int E, int H, int L, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> uniform(-0.8f, 0.8f);
  const auto fill = [&](size_t n) {
    std::vector<float> v(n);
    for (auto& x : v) x = uniform(rng);
    return v;
  };
  Blocks b{V, E, H, L, fill(size_t(V) * E), {}, {}, {}, {}, {}, {}};
  for (int l = 0; l < L; ++l) {
    const int in = l == 0 ? E : H;
    b.wih.push_back(fill(size_t(3) * H * in));
    b.whh.push_back(fill(size_t(3) * H * H));
    b.bih.push_back(fill(size_t(3) * H));
    b.bhh.push_back(fill(size_t(3) * H));
  }
  b.ow = fill(size_t(V) * H);
  b.ob = fill(V);
  return b;
}

// The textbook GRU stack in double precision, over the test's own blocks and character index,
// with the output layer rounded to halves as the model keeps it.
class Reference {
 public:
  Reference(const Blocks& b, std::map<std::string, int> index)
      : b_(withHalfOutputLayer(b)), index_(std::move(index)) {}

  [[nodiscard]] double logProb(const std::vector<std::string>& text) const {
    auto h = start();
    double sum = 0;
    for (const auto& c : text) {
      sum += term(h, indexOf(c));
      h = step(h, indexOf(c));
    }
    return sum + term(h, 3);
  }

  [[nodiscard]] double continuation(const std::vector<std::string>& context,
                                    const std::vector<std::string>& word) const {
    auto h = start();
    for (const auto& c : context) h = step(h, indexOf(c));
    double sum = 0;
    for (const auto& c : word) {
      sum += term(h, indexOf(c));
      h = step(h, indexOf(c));
    }
    return sum;
  }

 private:
  using Hidden = std::vector<std::vector<double>>;  // one vector per layer

  int indexOf(const std::string& c) const {
    const auto it = index_.find(c);
    return it == index_.end() ? 1 : it->second;
  }

  // Zero hidden vectors after reading the start-of-text input.
  Hidden start() const { return advance(Hidden(b_.L, std::vector<double>(b_.H, 0.0)), 2); }
  Hidden step(const Hidden& h, int input) const { return advance(h, input); }

  static double sigma(double v) { return 1.0 / (1.0 + std::exp(-v)); }

  Hidden advance(const Hidden& previous, int input) const {
    const int H = b_.H;
    std::vector<double> x(b_.emb.begin() + input * b_.E, b_.emb.begin() + (input + 1) * b_.E);
    Hidden next;
    for (int l = 0; l < b_.L; ++l) {
      const int in = static_cast<int>(x.size());
      const auto& h = previous[l];
      // Row g of the input and recurrent affine maps.
      const auto wx = [&](int g) {
        double s = b_.bih[l][g];
        for (int k = 0; k < in; ++k) s += b_.wih[l][g * in + k] * x[k];
        return s;
      };
      const auto wh = [&](int g) {
        double s = b_.bhh[l][g];
        for (int k = 0; k < H; ++k) s += b_.whh[l][g * H + k] * h[k];
        return s;
      };
      std::vector<double> out(H);
      for (int j = 0; j < H; ++j) {
        const double r = sigma(wx(j) + wh(j));
        const double z = sigma(wx(H + j) + wh(H + j));
        const double n = std::tanh(wx(2 * H + j) + r * wh(2 * H + j));
        out[j] = (1 - z) * n + z * h[j];
      }
      next.push_back(out);
      x = out;
    }
    return next;
  }

  // log softmax of output row `a` at the top layer of `h`, minus the unknown-character cost.
  double term(const Hidden& h, int a) const {
    const auto& top = h.back();
    std::vector<double> logits(b_.V);
    for (int v = 0; v < b_.V; ++v) {
      double s = b_.ob[v];
      for (int k = 0; k < b_.H; ++k) s += b_.ow[v * b_.H + k] * top[k];
      logits[v] = s;
    }
    double sum = 0;
    for (const double v : logits) sum += std::exp(v);
    return logits[a] - std::log(sum) - (a == 1 ? NeuralLM::unkPenalty : 0.0);
  }

  static Blocks withHalfOutputLayer(Blocks b) {
    for (float& w : b.ow) w = half::toFloat(half::fromFloat(w));
    return b;
  }

  Blocks b_;
  std::map<std::string, int> index_;
};

const std::string kCombinedE = "e\u0301";  // one character of two scalars

// Index 4 我, 5 们, 6 你, 7 好, 8 "ab" (never matched), 9 我 again (wins), 10 e + combining
// acute, 11 empty, 12 们们 (never matched).
const std::vector<std::string> kVocabulary = {
    "<pad>", "<unk>", "<s>", "</s>", "我", "们", "你", "好", "ab", "我", kCombinedE, "", "们们"};
const std::map<std::string, int> kIndex = {
    {"我", 9}, {"们", 5}, {"你", 6}, {"好", 7}, {kCombinedE, 10}};

std::string join(const std::vector<std::string>& characters) {
  std::string out;
  for (const auto& c : characters) out += c;
  return out;
}

std::filesystem::path writeModel(const test::TempFolder& folder, std::string_view name,
                                 NeuralLMFormat format, const Blocks& blocks,
                                 const std::vector<std::string>& vocabulary = kVocabulary) {
  NeuralLMModel model{format, blocks.E, blocks.H, blocks.L, vocabulary, blocks.flat()};
  const auto path = folder / name;
  const auto written = tools::writeNeuralLM(path, model);
  EXPECT_TRUE(written.has_value()) << written.error();
  return path;
}

// Texts as characters; the model sees them written together.
const std::vector<std::vector<std::string>> kTexts = {
    {},
    {"我"},
    {"我", "们"},
    {"你", "好", "我", "们"},
    {"x"},
    {"我", "x", "好", "y"},
    {kCombinedE, "好"},
    {"a", "b"},
    {"们", "们"},
};

void expectMatchesReference(const NeuralLM& model, const Reference& reference) {
  NeuralLM::StateCache states;
  std::vector<std::string> texts;
  for (const auto& t : kTexts) texts.push_back(join(t));
  const auto scores = model.logProbs(texts, states);
  ASSERT_EQ(scores.size(), kTexts.size());
  for (size_t i = 0; i < kTexts.size(); ++i) {
    SCOPED_TRACE("text " + texts[i]);
    EXPECT_NEAR(scores[i], reference.logProb(kTexts[i]), 1e-4);
  }

  struct Case {
    std::vector<std::string> context;
    std::vector<std::vector<std::string>> words;
  };
  const std::vector<Case> cases = {
      {{"你", "好"}, {{"我", "们"}, {}, {"x", "我"}, {"好"}}},
      {{}, {{"我", "们"}, {"你"}}},
      {{"我", "z"}, {{"们"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("context " + join(c.context));
    std::vector<std::string> words;
    for (const auto& w : c.words) words.push_back(join(w));
    const auto got = model.continuationLogProbs(join(c.context), words, states);
    ASSERT_EQ(got.size(), c.words.size());
    for (size_t i = 0; i < c.words.size(); ++i) {
      SCOPED_TRACE("word " + words[i]);
      EXPECT_NEAR(got[i].cond, reference.continuation(c.context, c.words[i]), 1e-4);
      EXPECT_NEAR(got[i].uncond, reference.continuation({}, c.words[i]), 1e-4);
    }
  }
}

TEST(NeuralLM, OneLayerModelMatchesDoublePrecisionReference) {
  test::TempFolder folder;
  // H = 9 and E = 5 exercise both the unrolled and the tail part of every product.
  const auto blocks = randomBlocks(static_cast<int>(kVocabulary.size()), 5, 9, 1, 11);
  // The vocabulary text must not end on a 4-byte boundary, so the weights start after padding.
  ASSERT_NE((20 + join(kVocabulary).size() + kVocabulary.size() - 1) % 4, 0u);
  auto model = NeuralLM::open(writeModel(folder, "nlm.bin", NeuralLMFormat::nlm1, blocks));
  ASSERT_NE(model, nullptr);
  EXPECT_EQ(model->V(), 13);
  EXPECT_EQ(model->E(), 5);
  EXPECT_EQ(model->H(), 9);
  EXPECT_EQ(model->L(), 1);
  expectMatchesReference(*model, Reference(blocks, kIndex));
}

TEST(NeuralLM, TwoLayerModelFeedsLayerZeroOutputToLayerOne) {
  test::TempFolder folder;
  const auto blocks = randomBlocks(static_cast<int>(kVocabulary.size()), 5, 9, 2, 12);
  auto model = NeuralLM::open(writeModel(folder, "nlm.bin", NeuralLMFormat::nlm2, blocks));
  ASSERT_NE(model, nullptr);
  EXPECT_EQ(model->L(), 2);
  expectMatchesReference(*model, Reference(blocks, kIndex));
}

TEST(NeuralLM, ThreeLayerModelMatchesReference) {
  test::TempFolder folder;
  const auto blocks = randomBlocks(static_cast<int>(kVocabulary.size()), 3, 4, 3, 13);
  auto model = NeuralLM::open(writeModel(folder, "nlm.bin", NeuralLMFormat::nlm2, blocks));
  ASSERT_NE(model, nullptr);
  expectMatchesReference(*model, Reference(blocks, kIndex));
}

TEST(NeuralLM, Nlm1AndOneLayerNlm2ScoreAlike) {
  test::TempFolder folder;
  const auto blocks = randomBlocks(static_cast<int>(kVocabulary.size()), 5, 9, 1, 14);
  auto one = NeuralLM::open(writeModel(folder, "a.bin", NeuralLMFormat::nlm1, blocks));
  auto two = NeuralLM::open(writeModel(folder, "b.bin", NeuralLMFormat::nlm2, blocks));
  ASSERT_NE(one, nullptr);
  ASSERT_NE(two, nullptr);
  const std::vector<std::string> texts = {"", "我们", "你好x"};
  NeuralLM::StateCache oneStates;
  NeuralLM::StateCache twoStates;
  EXPECT_EQ(one->logProbs(texts, oneStates), two->logProbs(texts, twoStates));
}

TEST(NeuralLM, EmptyTextScoresTheEndAtTheStart) {
  test::TempFolder folder;
  const auto blocks = randomBlocks(static_cast<int>(kVocabulary.size()), 5, 9, 2, 15);
  auto model = NeuralLM::open(writeModel(folder, "nlm.bin", NeuralLMFormat::nlm2, blocks));
  ASSERT_NE(model, nullptr);
  NeuralLM::StateCache states;
  const auto scores = model->logProbs(std::vector<std::string>{""}, states);
  ASSERT_EQ(scores.size(), 1u);
  EXPECT_NEAR(scores[0], Reference(blocks, kIndex).logProb({}), 1e-4);
  EXPECT_LT(scores[0], 0.0);
}

TEST(NeuralLM, EmptyContextAndEmptyWord) {
  test::TempFolder folder;
  const auto blocks = randomBlocks(static_cast<int>(kVocabulary.size()), 5, 9, 2, 16);
  auto model = NeuralLM::open(writeModel(folder, "nlm.bin", NeuralLMFormat::nlm2, blocks));
  ASSERT_NE(model, nullptr);
  NeuralLM::StateCache states;
  const std::vector<std::string> words = {"我们", "", "x"};
  const auto noContext = model->continuationLogProbs("", words, states);
  ASSERT_EQ(noContext.size(), 3u);
  EXPECT_EQ(noContext[0].cond, noContext[0].uncond);
  EXPECT_EQ(noContext[2].cond, noContext[2].uncond);
  EXPECT_EQ(noContext[1], (NeuralLM::ContinuationLogProb{0, 0}));
  const auto withContext = model->continuationLogProbs("你好", words, states);
  EXPECT_EQ(withContext[1], (NeuralLM::ContinuationLogProb{0, 0}));
  EXPECT_NE(withContext[0].cond, withContext[0].uncond);
  EXPECT_EQ(withContext[0].uncond, noContext[0].uncond);
  EXPECT_TRUE(model->continuationLogProbs("你好", {}, states).empty());
}

TEST(NeuralLM, UnknownCharacterCostsTheUnknownPenalty) {
  test::TempFolder folder;
  const auto blocks = randomBlocks(static_cast<int>(kVocabulary.size()), 5, 9, 2, 17);
  auto model = NeuralLM::open(writeModel(folder, "nlm.bin", NeuralLMFormat::nlm2, blocks));
  ASSERT_NE(model, nullptr);
  NeuralLM::StateCache states;
  const std::vector<std::string> texts = {"x", "好xy", "好"};
  std::vector<double> free;
  {
    UnkPenaltyScope scope(0.0);
    free = model->logProbs(texts, states);
    // Every unknown character reads as index 1: which one it was does not matter.
    EXPECT_EQ(model->logProbs(std::vector<std::string>{"q"}, states)[0], free[0]);
  }
  ASSERT_DOUBLE_EQ(NeuralLM::unkPenalty, 7.0);
  const auto charged = model->logProbs(texts, states);
  EXPECT_NEAR(free[0] - charged[0], 7.0, 1e-9);
  EXPECT_NEAR(free[1] - charged[1], 14.0, 1e-9);
  EXPECT_EQ(free[2], charged[2]);
  EXPECT_NEAR(charged[0], Reference(blocks, kIndex).logProb({"x"}), 1e-4);

  const auto words = model->continuationLogProbs("我", std::vector<std::string>{"x"}, states);
  UnkPenaltyScope scope(0.0);
  const auto wordsFree = model->continuationLogProbs("我", std::vector<std::string>{"x"}, states);
  EXPECT_NEAR(wordsFree[0].cond - words[0].cond, 7.0, 1e-9);
  EXPECT_NEAR(wordsFree[0].uncond - words[0].uncond, 7.0, 1e-9);
}

TEST(NeuralLM, VocabularyIndexTakesOnlyOneCharacterPieces) {
  test::TempFolder folder;
  const auto blocks = randomBlocks(static_cast<int>(kVocabulary.size()), 2, 3, 1, 18);
  auto model = NeuralLM::open(writeModel(folder, "nlm.bin", NeuralLMFormat::nlm2, blocks));
  ASSERT_NE(model, nullptr);
  struct Case {
    std::string character;
    std::optional<int64_t> index;
  };
  const Case cases[] = {
      {"我", 9},  // the later duplicate replaces the earlier
      {"们", 5},
      {"你", 6},
      {"好", 7},
      {kCombinedE, 10},      // one character of two scalars
      {"ab", std::nullopt},  // two characters: numbered, never matched
      {"a", std::nullopt},
      {"", std::nullopt},
      {"们们", std::nullopt},
      {"<unk>", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.character);
    EXPECT_EQ(model->index(c.character), c.index);
  }
}

// A valid file's bytes with a patch applied.
std::string patchU32(std::string bytes, size_t offset, uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes[offset + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
  return bytes;
}

std::string encode(NeuralLMFormat format, const Blocks& blocks,
                   const std::vector<std::string>& vocabulary) {
  NeuralLMModel model{format, blocks.E, blocks.H, blocks.L, vocabulary, blocks.flat()};
  const auto bytes = tools::encodeNeuralLM(model);
  EXPECT_TRUE(bytes.has_value()) << bytes.error();
  return bytes.value_or("");
}

TEST(NeuralLM, VocabularyWithTrailingLineFeedHasAnExtraEmptyPiece) {
  test::TempFolder folder;
  // Seven pieces, the last empty: the text ends with a line feed.
  const std::vector<std::string> pieces = {"<pad>", "<unk>", "<s>", "</s>", "我", "你", ""};
  const auto blocks = randomBlocks(7, 2, 3, 1, 19);
  const std::string bytes = encode(NeuralLMFormat::nlm1, blocks, pieces);
  const size_t vocabularyBytes = std::string_view("<pad>\n<unk>\n<s>\n</s>\n我\n你\n").size();
  ASSERT_EQ(bytes[20 + vocabularyBytes - 1], '\n');
  auto model = NeuralLM::open(folder.write("ok.bin", bytes));
  ASSERT_NE(model, nullptr);
  EXPECT_EQ(model->V(), 7);
  // The same text read as six pieces is one too many for the header.
  EXPECT_EQ(NeuralLM::open(folder.write("six.bin", patchU32(bytes, 4, 6))), nullptr);
}

TEST(NeuralLM, CarriageReturnLineFeedDoesNotSeparatePieces) {
  test::TempFolder folder;
  const std::vector<std::string> pieces = {"<pad>", "<unk>", "<s>", "</s>", "我", "x#", "y"};
  const auto blocks = randomBlocks(7, 2, 3, 1, 20);
  std::string bytes = encode(NeuralLMFormat::nlm2, blocks, pieces);
  const size_t hash = bytes.find('#');
  ASSERT_NE(hash, std::string::npos);
  bytes[hash] = '\r';
  // "x\r\ny" is now one piece, one too few for V = 7.
  EXPECT_EQ(NeuralLM::open(folder.write("seven.bin", bytes)), nullptr);
  // Read as V = 6, the file holds one row too many of the embedding, output weights and bias
  // (E + H + 1 floats).
  const std::string six = patchU32(bytes, 4, 6);
  EXPECT_EQ(NeuralLM::open(folder.write("six-long.bin", six)), nullptr);
  auto model = NeuralLM::open(folder.write("six.bin", six.substr(0, six.size() - 4 * (2 + 3 + 1))));
  ASSERT_NE(model, nullptr);
  EXPECT_EQ(model->index("y"), std::nullopt);
  EXPECT_EQ(model->index("我"), 4);
}

TEST(NeuralLM, RefusesDamagedFiles) {
  test::TempFolder folder;
  const std::vector<std::string> pieces = {"<pad>", "<unk>", "<s>", "</s>", "我", "你"};
  const auto blocks2 = randomBlocks(6, 2, 3, 2, 21);
  const std::string nlm2 = encode(NeuralLMFormat::nlm2, blocks2, pieces);
  const std::string nlm1 = encode(NeuralLMFormat::nlm1, randomBlocks(6, 2, 3, 1, 22), pieces);
  const uint32_t kMax = 0xFFFFFFFFu;

  struct Case {
    const char* name;
    std::string bytes;
    bool opens;
  };
  const Case cases[] = {
      {"valid NLM2", nlm2, true},
      {"valid NLM1", nlm1, true},
      // Sizes that ask for fewer weights than the file holds: the header was damaged, and every
      // matrix would be read from the wrong place.
      {"bytes after the weights", nlm2 + std::string(100, '\x7f'), false},
      {"one byte after the weights", nlm2 + std::string(1, '\0'), false},
      {"E one less", patchU32(nlm2, 8, 1), false},
      {"NLM1 E one less", patchU32(nlm1, 8, 1), false},
      {"H one less", patchU32(nlm2, 12, 2), false},
      {"L one less", patchU32(nlm2, 20, 1), false},
      {"empty file", "", false},
      {"exactly 20 bytes", nlm1.substr(0, 20), false},
      {"NLM2 header cut short", nlm2.substr(0, 22), false},
      {"other magic", "NLM3" + nlm2.substr(4), false},
      {"lower-case magic", "nlm2" + nlm2.substr(4), false},
      {"one byte short", nlm2.substr(0, nlm2.size() - 1), false},
      {"NLM1 one byte short", nlm1.substr(0, nlm1.size() - 1), false},
      {"V below 4", patchU32(nlm2, 4, 3), false},
      {"V above the piece count", patchU32(nlm2, 4, 7) + std::string(4096, '\0'), false},
      {"V below the piece count", patchU32(nlm2, 4, 5), false},
      {"H zero", patchU32(nlm2, 12, 0), false},
      {"L zero", patchU32(nlm2, 20, 0), false},
      {"L one more than stored", patchU32(nlm2, 20, 3), false},
      {"vocabulary past the end", patchU32(nlm2, 16, static_cast<uint32_t>(nlm2.size())), false},
      {"vocabulary length at maximum", patchU32(nlm2, 16, kMax), false},
      {"every size at maximum",
       patchU32(patchU32(patchU32(patchU32(nlm2, 4, kMax), 8, kMax), 12, kMax), 20, kMax), false},
      {"hidden width at maximum", patchU32(nlm2, 12, kMax), false},
      {"layer count at maximum", patchU32(nlm2, 20, kMax), false},
      {"V and E whose product passes 2^64 bytes", patchU32(patchU32(nlm2, 4, kMax), 8, kMax),
       false},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto path = folder.write("case" + std::to_string(n++) + ".bin", c.bytes);
    platform::LogCapture capture;
    EXPECT_EQ(NeuralLM::open(path) != nullptr, c.opens);
    // A refused file says so once, naming itself.
    const auto messages = capture.messages();
    ASSERT_EQ(messages.size(), c.opens ? 0u : 1u);
    if (!c.opens) {
      EXPECT_NE(messages[0].find(path.string()), std::string::npos) << messages[0];
    }
  }
  EXPECT_EQ(NeuralLM::open(folder / "missing.bin"), nullptr);
}

TEST(NeuralLM, DamagedWeightsGiveNonFiniteScoresNotCrashes) {
  test::TempFolder folder;
  const std::vector<std::string> pieces = {"<pad>", "<unk>", "<s>", "</s>", "我", "你"};
  const std::string good = encode(NeuralLMFormat::nlm2, randomBlocks(6, 2, 3, 1, 23), pieces);
  // emb is the first block (V × E = 6 × 2 floats, from the padded vocabulary end on); ob the last
  // (V floats at the end of the file).
  const size_t vocabularyBytes = std::string_view("<pad>\n<unk>\n<s>\n</s>\n我\n你").size();
  const size_t emb = (24 + vocabularyBytes + 3) / 4 * 4;
  const size_t ob = good.size() - 6 * 4;
  struct Case {
    const char* name;
    size_t offset;
    uint32_t bits;
  };
  const Case cases[] = {
      {"NaN end bias", ob + 3 * 4, 0x7FC00000u},
      {"infinite bias", ob + 5 * 4, 0x7F800000u},
      {"NaN in the start-of-text embedding", emb + (2 * 2 + 1) * 4, 0x7FC00000u},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto model = NeuralLM::open(
        folder.write("case" + std::to_string(n++) + ".bin", patchU32(good, c.offset, c.bits)));
    ASSERT_NE(model, nullptr);
    NeuralLM::StateCache states;
    const auto scores = model->logProbs(std::vector<std::string>{"", "我你", "x"}, states);
    EXPECT_FALSE(std::isfinite(scores[0]) && std::isfinite(scores[1]) && std::isfinite(scores[2]));
    (void)model->continuationLogProbs("你", std::vector<std::string>{"我"}, states);
  }
}

TEST(NeuralLM, PrefixCacheReusesStates) {
  test::TempFolder folder;
  const auto blocks = randomBlocks(static_cast<int>(kVocabulary.size()), 5, 9, 2, 24);
  auto model = NeuralLM::open(writeModel(folder, "nlm.bin", NeuralLMFormat::nlm2, blocks));
  ASSERT_NE(model, nullptr);
  NeuralLM::StateCache states;
  EXPECT_EQ(states.lastLogProbsCounters(), NeuralLM::Counters{});
  const std::vector<std::string> texts = {"我们", "我你", "我们"};
  const auto first = model->logProbs(texts, states);
  // "", 我, 我们, 我你: the shared prefixes are needed once.
  EXPECT_EQ(states.lastLogProbsCounters(), (NeuralLM::Counters{0, 4, 4, 3}));
  EXPECT_EQ(states.size(), 4u);
  const auto again = model->logProbs(texts, states);
  EXPECT_EQ(states.lastLogProbsCounters(), (NeuralLM::Counters{0, 4, 0, 3}));
  EXPECT_EQ(again, first);
  // A continuation query reuses the cache too, and leaves the logProbs counters alone.
  (void)model->continuationLogProbs("我", std::vector<std::string>{"们", "好"}, states);
  EXPECT_EQ(states.size(), 7u);  // + 我好, 们, 好
  EXPECT_EQ(states.lastLogProbsCounters(), (NeuralLM::Counters{0, 4, 0, 3}));
}

// States are computed many rows at a time, in blocks of several inputs and outputs with the odd
// rows and columns left over done one by one; a score must not depend on which of those paths its
// states took, or reusing the cache would change answers. E = 12 and H = 20 are not multiples of
// eight, and V = 13 leaves an output over after blocks of four.
TEST(NeuralLM, ScoresDoNotDependOnWhichStatesAreComputedTogether) {
  test::TempFolder folder;
  const auto blocks = randomBlocks(static_cast<int>(kVocabulary.size()), 12, 20, 2, 28);
  auto model = NeuralLM::open(writeModel(folder, "nlm.bin", NeuralLMFormat::nlm2, blocks));
  ASSERT_NE(model, nullptr);
  const std::vector<std::string> texts = {"我们你好", "我们",       "你好我", "好好好好好",  "们",
                                          "我x好",    "你们好我们", "x",      "好们你我好们"};
  NeuralLM::StateCache together;
  const auto all = model->logProbs(texts, together);
  NeuralLM::StateCache oneAfterAnother;
  for (size_t i = 0; i < texts.size(); ++i) {
    SCOPED_TRACE(texts[i]);
    const std::vector<std::string> one = {texts[i]};
    NeuralLM::StateCache alone;
    EXPECT_EQ(model->logProbs(one, alone), std::vector<double>{all[i]});
    EXPECT_EQ(model->logProbs(one, oneAfterAnother), std::vector<double>{all[i]});
  }
  // The new prefixes of one query start from cached ones of different lengths, as while typing.
  NeuralLM::StateCache primed;
  (void)model->logProbs(std::vector<std::string>{"我们你", "你", "好好好"}, primed);
  EXPECT_EQ(model->logProbs(texts, primed), all);
}

TEST(NeuralLM, StatesOfOneModelAreNeverReadAsAnothers) {
  test::TempFolder folder;
  const auto V = static_cast<int>(kVocabulary.size());
  auto first = NeuralLM::open(
      writeModel(folder, "a.bin", NeuralLMFormat::nlm2, randomBlocks(V, 5, 9, 2, 26)));
  auto second = NeuralLM::open(
      writeModel(folder, "b.bin", NeuralLMFormat::nlm2, randomBlocks(V, 5, 9, 2, 27)));
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  const std::vector<std::string> texts = {"我们", "你好"};
  NeuralLM::StateCache shared;
  NeuralLM::StateCache own;
  const auto firstScores = first->logProbs(texts, shared);
  const auto secondScores = second->logProbs(texts, shared);
  EXPECT_NE(secondScores, firstScores);
  EXPECT_EQ(secondScores, second->logProbs(texts, own));
  // Every state the second model needed was its own, none taken over from the first.
  EXPECT_EQ(shared.lastLogProbsCounters(), (NeuralLM::Counters{0, 5, 5, 2}));
  EXPECT_EQ(shared.size(), 5u);
}

// n characters that share no prefix with a text starting with another character.
std::string run(std::string_view first, size_t n) {
  static const char* const kTail[] = {"我", "们", "你", "好", "x"};
  std::string out(first);
  for (size_t i = 1; i < n; ++i) out += kTail[i % 5];
  return out;
}

TEST(NeuralLM, CacheIsWipedWholeWhenAQueryWouldPassTheLimit) {
  test::TempFolder folder;
  const auto blocks = randomBlocks(static_cast<int>(kVocabulary.size()), 2, 3, 1, 25);
  const auto path = writeModel(folder, "nlm.bin", NeuralLMFormat::nlm2, blocks);
  // The empty prefix and 1399 prefixes of one text: 1400 cached states.
  const std::string primer = run("你", 1399);

  struct Case {
    const char* name;
    std::vector<std::string> texts;
    NeuralLM::Counters counters;
    size_t cacheAfter;
  };
  const Case cases[] = {
      // The empty prefix (cached) and 99 new ones: 1400 + 100 stays within 1500.
      {"100 needed", {run("好", 99)}, {0, 100, 99, 1}, 1499},
      {"101 needed", {run("好", 100)}, {1, 101, 101, 1}, 101},
      // Needed prefixes count whether cached or not.
      {"101 needed, all cached", {run("你", 100)}, {1, 101, 101, 1}, 101},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto model = NeuralLM::open(path);
    ASSERT_NE(model, nullptr);
    NeuralLM::StateCache states;
    (void)model->logProbs(std::vector<std::string>{primer}, states);
    ASSERT_EQ(states.size(), 1400u);
    NeuralLM::StateCache fresh;
    const auto before = NeuralLM::open(path)->logProbs(c.texts, fresh);
    const auto scores = model->logProbs(c.texts, states);
    EXPECT_EQ(states.lastLogProbsCounters(), c.counters);
    EXPECT_EQ(states.size(), c.cacheAfter);
    EXPECT_EQ(scores, before);
  }

  // continuationLogProbs follows the same rule: empty + 98 context + 1 + 1 = 101 prefixes.
  auto model = NeuralLM::open(path);
  ASSERT_NE(model, nullptr);
  NeuralLM::StateCache states;
  (void)model->logProbs(std::vector<std::string>{primer}, states);
  (void)model->continuationLogProbs(run("好", 98), std::vector<std::string>{"我"}, states);
  EXPECT_EQ(states.size(), 101u);
}

}  // namespace
}  // namespace torvik
