#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "Foundation/Logger.h"
#include "IMECore/Bigram/BigramModel.h"
#include "IMECore/Engine/NeuralRerankStage.h"
#include "IMECore/Engine/PinyinEngine.h"
#include "IMECore/Engine/Tests/EngineFixture.h"
#include "IMECore/Engine/Tests/EngineTestModels.h"
#include "IMECore/NeuralLM/NeuralLM.h"
#include "IMECore/Text/Text.h"
#include "TestSupport/TempFolder.h"
#include "tools/bigram/NgramTableWriter.h"
#include "tools/nlm/NeuralLMWriter.h"

namespace torvik {
namespace {

using test::TempFolder;
using tools::NgramEntry;
using tools::NgramEntryKind;
using ScoredPath = PinyinEngine::ScoredPath;
using Lattice = std::vector<std::vector<Edge>>;

constexpr int64_t kRestDrop = 1'000'000;

// The model's characters; 坏 is the one a damaged fixture breaks.
const std::vector<std::string> kModelChars = {"你", "好", "们", "我", "是", "中", "国", "人", "坏",
                                              "吗", "大", "家", "天", "气", "很", "再", "见"};

using test::pairOf;
using test::table;
using test::unigramOf;

// A random character model written by the real writer: one layer in the first layout, or two in
// the second.
std::filesystem::path writeModel(const TempFolder& folder, std::string_view name,
                                 tools::NeuralLMFormat format, int64_t layers, uint64_t seed) {
  tools::RandomNeuralLMOptions options;
  options.format = format;
  options.vocabulary = {"<pad>", "<unk>", "<s>", "</s>"};
  options.vocabulary.insert(options.vocabulary.end(), kModelChars.begin(), kModelChars.end());
  options.embeddingWidth = 4;
  options.hiddenWidth = 8;
  options.layers = layers;
  options.seed = seed;
  options.scale = 1.0;
  auto model = tools::randomNeuralLM(options);
  EXPECT_TRUE(model) << model.error();
  const auto path = folder / name;
  auto written = tools::writeNeuralLM(path, *model);
  EXPECT_TRUE(written) << written.error();
  return path;
}

std::shared_ptr<NeuralLM> openModel(const std::filesystem::path& path) {
  auto model = NeuralLM::open(path);
  EXPECT_NE(model, nullptr);
  return model;
}

// Overwrites weight number `index` (in file order) with `value`, as a damaged download would.
void damageWeight(const std::filesystem::path& path, int64_t index, float value) {
  std::ifstream in(path, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  in.close();
  const auto header = tools::readNeuralLMHeader(bytes);
  ASSERT_TRUE(header) << header.error();
  const auto at = static_cast<size_t>(header->weightsOffset + 4 * index);
  ASSERT_LE(at + 4, bytes.size());
  const auto bits = std::bit_cast<uint32_t>(value);
  for (size_t i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>((bits >> (8 * i)) & 0xFF);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// The first weight of the embedding row of `character` (rows of 4 floats, index order).
int64_t embeddingOf(std::string_view character) {
  for (size_t i = 0; i < kModelChars.size(); ++i) {
    if (kModelChars[i] == character) return static_cast<int64_t>(4 + i) * 4;
  }
  ADD_FAILURE() << "not in the model: " << character;
  return 0;
}

// A path of one edge per word, one letter per character.
ScoredPath pathOf(int64_t score, const std::vector<std::string>& words) {
  ScoredPath out{score, {}};
  int64_t at = 0;
  for (const auto& w : words) {
    const auto length = std::max<int64_t>(1, static_cast<int64_t>(text::characterCount(w)));
    out.path.push_back({.start = at, .end = at + length, .word = w, .syllables = {"x"}});
    at += length;
  }
  return out;
}

std::string textOf(const ScoredPath& p) {
  std::string out;
  for (const auto& e : p.path) out += e.word;
  return out;
}

std::vector<std::string> textsOf(const std::vector<ScoredPath>& paths) {
  std::vector<std::string> out;
  for (const auto& p : paths) out.push_back(textOf(p));
  return out;
}

std::string reversed(std::string_view text) {
  auto chars = text::characters(text);
  std::string out;
  for (auto it = chars.rbegin(); it != chars.rend(); ++it) out += *it;
  return out;
}

// Puts the neural model's process-wide penalty and the environment back after a test.
struct StaticSettingsGuard {
  double unk = NeuralLM::unkPenalty;
  ~StaticSettingsGuard() {
    NeuralLM::unkPenalty = unk;
    ::unsetenv("RERANKDEBUG");
  }
};

class NeuralRerank : public ::testing::Test {
 protected:
  void SetUp() override {
    engine_ = test::makeEngine(folder_, {{"你", {"ni"}, -4000}});
    ASSERT_NE(engine_, nullptr);
    forwardPath_ = writeModel(folder_, "nlm.bin", tools::NeuralLMFormat::nlm1, 1, 11);
    backwardPath_ = writeModel(folder_, "nlm_rev.bin", tools::NeuralLMFormat::nlm2, 2, 23);
    test::setModel(*engine_, &ConversionModels::nlm, openModel(forwardPath_));
    reference_ = openModel(forwardPath_);
    ASSERT_NE(engine_->models()->nlm, nullptr);
    ASSERT_NE(reference_, nullptr);
  }

  // The forward model's log-probability of `text`, from a separate instance of the same file.
  double forward(const std::string& text) {
    return reference_->logProbs({{text}}, referenceStates_).front();
  }

  TempFolder folder_;
  std::unique_ptr<PinyinEngine> engine_;
  DecodeContext ctx;
  std::filesystem::path forwardPath_;
  std::filesystem::path backwardPath_;
  std::shared_ptr<NeuralLM> reference_;
  NeuralLM::StateCache referenceStates_;
  StaticSettingsGuard statics_;
};

TEST_F(NeuralRerank, PathsBeyondTheTopKeepTheirOrderAMillionDown) {
  struct Case {
    const char* name;
    std::optional<int64_t> limit;
    bool t9;
    std::optional<int64_t> t9TopK;
    size_t top;
  };
  const Case cases[] = {
      {"default", std::nullopt, false, std::nullopt, 24},
      {"limit", 5, false, std::nullopt, 5},
      {"nine-key top", std::nullopt, true, 3, 3},
      {"nine-key without its own top", std::nullopt, true, std::nullopt, 24},
      {"nine-key top outside nine-key mode", std::nullopt, false, 3, 24},
  };
  std::vector<ScoredPath> paths;
  for (size_t i = 0; i < 30; ++i) {
    // The paths after the top start higher than every top path.
    const int64_t score = i < 24 ? -1000 * static_cast<int64_t>(i + 1) : 0;
    paths.push_back(pathOf(score, {kModelChars[i / 6], kModelChars[i % 6 + 6]}));
  }
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ctx.setLayout(c.t9 ? KeyLayout::nineKey() : KeyLayout::fullPinyin());
    engine_->tuning().t9RerankTopK = c.t9TopK;
    const auto out = NeuralRerankStage(engine_->decoder()).rerankNeural(
        ctx, engine_->caches(), paths, *engine_->models()->nlm, 0.3, c.limit, std::nullopt);
    ASSERT_EQ(out.size(), paths.size());
    std::multiset<std::string> topTexts;
    for (size_t i = 0; i < c.top; ++i) {
      topTexts.insert(textOf(paths[i]));
      if (i > 0) {
        EXPECT_GE(out[i - 1].score, out[i].score);
      }
    }
    for (size_t i = 0; i < c.top; ++i) {
      const auto text = textOf(out[i]);
      ASSERT_EQ(topTexts.count(text), 1u) << text;
      const auto& old = *std::find_if(paths.begin(), paths.end(),
                                      [&](const ScoredPath& p) { return textOf(p) == text; });
      EXPECT_EQ(out[i].score, old.score + PinyinEngine::truncatedInt(forward(text) * 0.3 * 1000));
    }
    for (size_t i = c.top; i < paths.size(); ++i) {
      EXPECT_EQ(out[i].path, paths[i].path);
      EXPECT_EQ(out[i].score, paths[i].score - kRestDrop);
    }
  }
}

TEST_F(NeuralRerank, FewerThanTwoReadableTopTextsLeaveThePathsAsTheyCame) {
  struct Case {
    const char* name;
    std::vector<ScoredPath> paths;
    std::optional<int64_t> limit;
  };
  const Case cases[] = {
      {"one Han text",
       {pathOf(-1000, {"你好"}), pathOf(-2000, {"ok"}), pathOf(-3000, {"你", "a"})},
       std::nullopt},
      {"empty and Latin texts", {pathOf(-1000, {""}), pathOf(-2000, {"abc"})}, std::nullopt},
      {"a top of one", {pathOf(-1000, {"你好"}), pathOf(-2000, {"我们"})}, 1},
      {"a top of none", {pathOf(-1000, {"你好"}), pathOf(-2000, {"我们"})}, 0},
      {"negative limit", {pathOf(-1000, {"你好"}), pathOf(-2000, {"我们"})}, -3},
      {"no paths", {}, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(
        NeuralRerankStage(engine_->decoder()).rerankNeural(
            ctx, engine_->caches(), c.paths, *engine_->models()->nlm, 0.3, c.limit, std::nullopt),
        c.paths);
  }
}

TEST_F(NeuralRerank, UnreadableTopPathLandsTenLogUnitsBelowTheWorstReadable) {
  const std::vector<ScoredPath> paths = {pathOf(-1000, {"你", "a", "好"}), pathOf(-1200, {"你好"}),
                                         pathOf(-1500, {"我们"}), pathOf(-1600, {""})};
  const double weight = 2.0;
  const double a = forward("你好") * weight;
  const double b = forward("我们") * weight;
  const double fill = std::min(a, b) - 10;

  const auto out = NeuralRerankStage(engine_->decoder()).rerankNeural(
      ctx, engine_->caches(), paths, *engine_->models()->nlm, weight, std::nullopt, std::nullopt);
  ASSERT_EQ(out.size(), 4u);
  const auto scoreOf = [&](const std::string& text) {
    for (const auto& p : out) {
      if (textOf(p) == text) return p.score;
    }
    ADD_FAILURE() << "missing " << text;
    return int64_t{0};
  };
  EXPECT_EQ(scoreOf("你a好"), -1000 + PinyinEngine::truncatedInt(fill * 1000));
  EXPECT_EQ(scoreOf(""), -1600 + PinyinEngine::truncatedInt(fill * 1000));
  EXPECT_EQ(scoreOf("你好"), -1200 + PinyinEngine::truncatedInt(a * 1000));
  EXPECT_EQ(scoreOf("我们"), -1500 + PinyinEngine::truncatedInt(b * 1000));
  // The two unreadable paths share their neural part, so they keep their beam order.
  const auto texts = textsOf(out);
  EXPECT_LT(std::find(texts.begin(), texts.end(), "你a好"),
            std::find(texts.begin(), texts.end(), ""));
}

TEST_F(NeuralRerank, EqualNewScoresKeepTheirBeamOrder) {
  // The same text in two segmentations scores the same.
  const auto whole = pathOf(-2000, {"你好"});
  const auto split = pathOf(-2000, {"你", "好"});
  const auto other = pathOf(-9000, {"我们"});
  struct Case {
    const char* name;
    std::vector<ScoredPath> paths;
  };
  const Case cases[] = {{"whole first", {whole, split, other}},
                        {"split first", {split, whole, other}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto out = NeuralRerankStage(engine_->decoder()).rerankNeural(
        ctx, engine_->caches(), c.paths, *engine_->models()->nlm, 0.3, std::nullopt, 0.0);
    ASSERT_EQ(out.size(), 3u);
    const auto at = std::find_if(out.begin(), out.end(),
                                 [&](const ScoredPath& p) { return p.path == c.paths[0].path; });
    ASSERT_NE(at, out.end());
    ASSERT_NE(at + 1, out.end());
    EXPECT_EQ((at + 1)->path, c.paths[1].path);
    EXPECT_EQ(at->score, (at + 1)->score);
  }
}

TEST_F(NeuralRerank, BackwardModelIsAskedOnlyUnderAPositiveWeight) {
  struct Case {
    const char* name;
    double plainWeight;
    std::optional<double> given;
    bool t9;
    std::optional<double> t9Weight;
    double used;  // 0: never asked
  };
  const Case cases[] = {
      {"plain weight 0", 0, std::nullopt, false, std::nullopt, 0},
      {"given 0", 2.0, 0.0, false, std::nullopt, 0},
      {"plain weight", 2.0, std::nullopt, false, std::nullopt, 2.0},
      {"given", 0, 1.5, false, std::nullopt, 1.5},
      {"nine-key 0", 2.0, std::nullopt, true, 0.0, 0},
      {"nine-key weight", 0, std::nullopt, true, 0.5, 0.5},
      {"nine-key falls back", 2.0, std::nullopt, true, std::nullopt, 2.0},
  };
  const std::vector<ScoredPath> paths = {pathOf(-1000, {"你好"}), pathOf(-1100, {"我们"})};
  auto reference = openModel(backwardPath_);
  NeuralLM::StateCache referenceStates;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::setModel(*engine_, &ConversionModels::nlmBack, openModel(backwardPath_));
    engine_->caches().clearNeuralStates();
    engine_->tuning().nlmBackWeight = c.plainWeight;
    ctx.setLayout(c.t9 ? KeyLayout::nineKey() : KeyLayout::fullPinyin());
    engine_->tuning().t9NlmBackWeight = c.t9Weight;
    const auto out = NeuralRerankStage(engine_->decoder()).rerankNeural(
        ctx, engine_->caches(), paths, *engine_->models()->nlm, 0.3, std::nullopt, c.given);
    EXPECT_EQ(engine_->caches().backwardStates.size() > 0, c.used > 0);
    for (const auto& p : out) {
      const auto text = textOf(p);
      double s = forward(text) * 0.3;
      if (c.used > 0)
        s += reference->logProbs({{reversed(text)}}, referenceStates).front() * c.used;
      const int64_t old = text == "你好" ? -1000 : -1100;
      EXPECT_EQ(p.score, old + PinyinEngine::truncatedInt(s * 1000)) << text;
    }
  }
}

TEST_F(NeuralRerank, LeftContextPrefixesEveryScoredText) {
  struct Case {
    const char* name;
    bool useContext;
    bool legacy;
    std::string prefix;
  };
  const Case cases[] = {{"context", true, false, "我是"},
                        {"context off", false, false, ""},
                        {"legacy mode", true, true, ""}};
  engine_->setContextWindow({"我", "是"}, "是");
  const std::vector<ScoredPath> paths = {pathOf(0, {"你好"}), pathOf(0, {"大家"})};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    engine_->tuning().useContext = c.useContext;
    engine_->tuning().legacyMode = c.legacy;
    const auto out = NeuralRerankStage(engine_->decoder()).rerankNeural(
        ctx, engine_->caches(), paths, *engine_->models()->nlm, 1.0, std::nullopt, std::nullopt);
    for (const auto& p : out) {
      EXPECT_EQ(p.score, PinyinEngine::truncatedInt(forward(c.prefix + textOf(p)) * 1000));
    }
  }
}

TEST_F(NeuralRerank, NonFiniteScoresNeverReachTheOrder) {
  // The damaged forward model breaks every text holding 坏; the fully damaged one every text.
  const auto partlyPath = writeModel(folder_, "partly.bin", tools::NeuralLMFormat::nlm1, 1, 11);
  damageWeight(partlyPath, embeddingOf("坏"), std::numeric_limits<float>::quiet_NaN());
  const auto brokenPath = writeModel(folder_, "broken.bin", tools::NeuralLMFormat::nlm2, 2, 5);
  const int64_t outputBiasEnd = tools::neuralLMWeightCount(4 + 17, 4, 8, 2).value_or(1) - 1;
  damageWeight(brokenPath, outputBiasEnd, std::numeric_limits<float>::infinity());
  auto partly = openModel(partlyPath);
  auto broken = openModel(brokenPath);
  NeuralLM::StateCache states;
  ASSERT_TRUE(std::isnan(partly->logProbs({{"坏人"}}, states).front()));
  ASSERT_FALSE(std::isfinite(broken->logProbs({{"你好"}}, states).front()));

  const std::vector<ScoredPath> paths = {pathOf(-500, {"坏人"}), pathOf(-1000, {"你好"}),
                                         pathOf(-1500, {"我们"})};
  const double a = forward("你好") * 0.3;
  const double b = forward("我们") * 0.3;

  // One readable text left: nothing moves.
  const std::vector<ScoredPath> twoPaths(paths.begin(), paths.begin() + 2);
  EXPECT_EQ(NeuralRerankStage(engine_->decoder()).rerankNeural(ctx, engine_->caches(), twoPaths, *partly, 0.3,
                                                     std::nullopt, std::nullopt),
            twoPaths);
  // Nothing readable: nothing moves.
  EXPECT_EQ(NeuralRerankStage(engine_->decoder()).rerankNeural(ctx, engine_->caches(), paths, *broken, 0.3,
                                                     std::nullopt, std::nullopt),
            paths);
  // A weight that is not finite makes every neural score unusable.
  for (const double weight :
       {std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN()}) {
    EXPECT_EQ(NeuralRerankStage(engine_->decoder()).rerankNeural(ctx, engine_->caches(), paths,
                                                       *engine_->models()->nlm, weight,
                                                       std::nullopt, std::nullopt),
              paths);
  }
  // A broken backward model matters only when it is asked.
  test::setModel(*engine_, &ConversionModels::nlmBack, broken);
  EXPECT_EQ(NeuralRerankStage(engine_->decoder()).rerankNeural(
                ctx, engine_->caches(), paths, *engine_->models()->nlm, 0.3, std::nullopt, 1.0),
            paths);
  const auto unasked = NeuralRerankStage(engine_->decoder()).rerankNeural(
      ctx, engine_->caches(), paths, *engine_->models()->nlm, 0.3, std::nullopt, 0.0);
  EXPECT_NE(unasked, paths);

  // The broken text is judged like an unreadable one, the others as usual.
  test::setModel(*engine_, &ConversionModels::nlmBack, nullptr);
  const auto out = NeuralRerankStage(engine_->decoder()).rerankNeural(ctx, engine_->caches(), paths, *partly,
                                                            0.3, std::nullopt, std::nullopt);
  ASSERT_EQ(out.size(), 3u);
  for (const auto& p : out) {
    const auto text = textOf(p);
    if (text == "坏人") {
      EXPECT_EQ(p.score, -500 + PinyinEngine::truncatedInt((std::min(a, b) - 10) * 1000));
    } else {
      EXPECT_EQ(p.score, (text == "你好" ? -1000 : -1500) +
                             PinyinEngine::truncatedInt((text == "你好" ? a : b) * 1000));
    }
  }
}

TEST_F(NeuralRerank, NlmScoresAreEmptyWhenAnyValueIsNotFinite) {
  const auto partlyPath = writeModel(folder_, "partly.bin", tools::NeuralLMFormat::nlm2, 2, 23);
  damageWeight(partlyPath, embeddingOf("坏"), std::numeric_limits<float>::quiet_NaN());
  struct Case {
    const char* name;
    bool forward;
    bool damagedForward;
    bool damagedBackward;
    bool backward;
    size_t count;
  };
  const Case cases[] = {
      {"forward only", true, false, false, false, 2},
      {"both", true, false, false, true, 2},
      {"no forward model", false, false, false, true, 0},
      {"damaged forward", true, true, false, false, 0},
      {"damaged backward", true, false, true, true, 0},
  };
  const std::vector<std::string> texts = {"你好", "人坏"};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::changeModels(*engine_, [&](ConversionModels& models) {
      models.nlm = c.forward ? openModel(c.damagedForward ? partlyPath : forwardPath_) : nullptr;
      models.nlmBack =
          c.backward ? openModel(c.damagedBackward ? partlyPath : backwardPath_) : nullptr;
    });
    EXPECT_EQ(engine_->hasNeuralLM(), c.forward);
    const auto scores = engine_->nlmScores(texts);
    ASSERT_EQ(scores.size(), c.count);
    for (size_t i = 0; i < scores.size(); ++i) {
      EXPECT_EQ(scores[i].first, PinyinEngine::truncatedInt(forward(texts[i]) * 1000));
      if (!c.backward) {
        EXPECT_EQ(scores[i].second, 0);
      }
    }
  }
}

TEST_F(NeuralRerank, UnknownCharacterPenaltyIsSharedWithTheModels) {
  // 龙 is outside the model's vocabulary.
  PinyinEngine::setNlmUnkPenalty(7.0);
  const auto before = engine_->nlmScores({"你龙"});
  PinyinEngine::setNlmUnkPenalty(9.0);
  EXPECT_EQ(PinyinEngine::nlmUnkPenalty(), 9.0);
  EXPECT_EQ(NeuralLM::unkPenalty, 9.0);
  test::setModel(*engine_, &ConversionModels::nlm, openModel(forwardPath_));  // a fresh cache
  const auto after = engine_->nlmScores({"你龙"});
  ASSERT_EQ(before.size(), 1u);
  ASSERT_EQ(after.size(), 1u);
  EXPECT_NEAR(static_cast<double>(after[0].first - before[0].first), -2000, 1);
}

TEST_F(NeuralRerank, DebugLinesAreLoggedEvenWithAnEmptyVariable) {
  const std::vector<ScoredPath> paths = {pathOf(-1000, {"你好"}), pathOf(-1100, {"ok"}),
                                         pathOf(-1200, {"我们"})};
  ASSERT_EQ(::setenv("RERANKDEBUG", "", 1), 0);
  // The switch is read when the engine is made.
  SetUp();
  const bool showsPrivate = platform::Logger::showsPrivate();
  platform::Logger::setShowsPrivate(true);
  std::string printed;
  {
    const platform::LogCapture capture;
    (void)NeuralRerankStage(engine_->decoder()).rerankNeural(
        ctx, engine_->caches(), paths, *engine_->models()->nlm, 0.3, std::nullopt, std::nullopt);
    for (const auto& record : capture.records()) {
      EXPECT_EQ(record.area, "engine");
      EXPECT_EQ(record.level, platform::LogLevel::debug);
      printed += record.message + "\n";
    }
  }
  platform::Logger::setShowsPrivate(showsPrivate);
  ::unsetenv("RERANKDEBUG");
  const auto line = [&](const std::string& text, int64_t old) {
    return "  rerank " + text + " beam=" + std::to_string(old) +
           " nlm=" + std::to_string(PinyinEngine::truncatedInt(forward(text) * 0.3 * 1000)) + "\n";
  };
  EXPECT_EQ(printed, line("你好", -1000) + line("我们", -1200));
}

TEST_F(NeuralRerank, DecodeDriverRerunsTheBeamsBestPathsThroughTheModel) {
  TempFolder tables;
  auto bigram = table(tables, "bigram.bin", {pairOf("你", "好", 500), pairOf("我", "们", 400)});
  test::setModel(*engine_, &ConversionModels::bigram, bigram);
  engine_->tuning().corpusMix = 0;
  Lattice lattice(4);
  const std::vector<std::vector<std::string>> words = {
      {"你", "我", "大"}, {"好", "们", "家"}, {"很", "是", "天"}, {"好", "气", "见"}};
  for (int64_t p = 0; p < 4; ++p) {
    int64_t score = -3000;
    for (const auto& w : words[static_cast<size_t>(p)]) {
      lattice[static_cast<size_t>(p)].push_back(
          {.start = p, .end = p + 1, .word = w, .syllables = {"x"}, .score = score});
      score -= 200;
    }
  }
  struct Case {
    const char* name;
    bool abbr;
    int64_t minLetters;
    bool suspended;
    bool deferred;
    std::optional<double> weight;  // none: no rerank
  };
  const Case cases[] = {
      {"ordinary input", false, 5, false, false, 0.3},
      {"abbreviated, long enough", true, 4, false, false, 2.0},
      {"abbreviated, too short", true, 5, false, false, std::nullopt},
      {"suspended", false, 5, true, false, std::nullopt},
      {"deferred", false, 5, false, true, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ctx.abbrHeavy = c.abbr;
    engine_->tuning().nlmMinLetters = c.minLetters;
    ctx.rerankSuspended = c.suspended;
    ctx.deferNeuralRerank = c.deferred;
    auto beam = engine_->beamSearch(ctx, engine_->caches(), lattice, 4, bigram, false);
    ASSERT_GE(beam.size(), 2u);
    const auto expected = c.weight ? NeuralRerankStage(engine_->decoder()).rerankNeural(
                                         ctx, engine_->caches(), beam, *engine_->models()->nlm,
                                         *c.weight, std::nullopt, std::nullopt)
                                   : beam;
    EXPECT_EQ(engine_->viterbiPaths(ctx, engine_->caches(), lattice, 4), expected);
  }
}

// ---- chainScore ----

class ChainScore : public ::testing::Test {
 protected:
  void SetUp() override {
    engine_ = test::makeEngine(folder_, {{"你", {"ni"}, -4000}});
    ASSERT_NE(engine_, nullptr);
    bigram_ = table(folder_, "bigram.bin", {pairOf("我", "你", 1000)});
    ASSERT_NE(bigram_, nullptr);
    engine_->tuning().corpusMix = 0;
  }

  static Edge edge(int64_t start, int64_t end, std::string word, std::vector<std::string> syllables,
                   int64_t score = -4000, int64_t penalty = 0, int64_t lateCost = 0) {
    return {.start = start,
            .end = end,
            .word = std::move(word),
            .syllables = std::move(syllables),
            .score = score,
            .penalty = penalty,
            .lateCost = lateCost};
  }

  TempFolder folder_;
  std::unique_ptr<PinyinEngine> engine_;
  DecodeContext ctx;
  std::shared_ptr<const BigramModel> bigram_;
};

TEST_F(ChainScore, BrokenOrIncompleteChainsScoreNothing) {
  struct Case {
    const char* name;
    std::vector<Edge> path;
    int64_t n;
    std::optional<int64_t> score;
  };
  const Case cases[] = {
      {"complete", {edge(0, 2, "你好", {"ni", "hao"}), edge(2, 3, "们", {"men"})}, 3, -11000},
      {"first edge starts at 1", {edge(1, 3, "你好", {"ni", "hao"})}, 3, std::nullopt},
      {"ends at n - 1", {edge(0, 2, "你好", {"ni", "hao"})}, 3, std::nullopt},
      {"gap", {edge(0, 1, "你", {"ni"}), edge(2, 3, "们", {"men"})}, 3, std::nullopt},
      {"overlap",
       {edge(0, 2, "你好", {"ni", "hao"}), edge(1, 3, "好们", {"hao", "men"})},
       3,
       std::nullopt},
      {"empty edge", {edge(0, 0, "你", {"ni"}), edge(0, 1, "你", {"ni"})}, 1, std::nullopt},
      {"past n", {edge(0, 4, "你好", {"ni", "hao"})}, 3, std::nullopt},
      {"scalar above U+1FFFF", {edge(0, 1, "\U00020000", {"x"})}, 1, std::nullopt},
      {"scalar at U+1F600", {edge(0, 1, "\U0001F600", {})}, 1, -5500},
      {"empty path, no letters", {}, 0, 0},
      {"empty path, letters", {}, 2, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(engine_->chainScore(ctx, c.path, c.n, *bigram_), c.score);
  }
}

TEST_F(ChainScore, CancelledOrForcedRequestScoresNothing) {
  const std::vector<Edge> path = {edge(0, 1, "你", {"ni"})};
  ASSERT_TRUE(engine_->chainScore(ctx, path, 1, *bigram_));

  ctx.diagForce = std::vector<std::string>{"你"};
  EXPECT_EQ(engine_->chainScore(ctx, path, 1, *bigram_), std::nullopt);
  EXPECT_FALSE(ctx.cancelled());
  ctx.diagForce.reset();

  auto token = std::make_shared<EngineCancellationToken>();
  DecodeContext request(token);
  EXPECT_TRUE(engine_->chainScore(request, path, 1, *bigram_));
  token->cancel();
  EXPECT_EQ(engine_->chainScore(request, path, 1, *bigram_), std::nullopt);
  EXPECT_TRUE(request.cancelled());
}

TEST_F(ChainScore, FirstCharacterIsScoredAfterTheContextWindow) {
  engine_->tuning().charWeight = 1.0;
  test::changeModels(*engine_, [&](ConversionModels& models) {
    models.charLM = table(folder_, "charlm.bin",
                          {pairOf("^", "你", -2000), pairOf("我", "你", -1500),
                           pairOf("你", "$", -500), unigramOf("$", -3000)});
    models.charTri =
        table(folder_, "chartri.bin", {pairOf("^我", "你", -800), pairOf("们我", "你", -600)});
  });
  struct Case {
    const char* name;
    std::vector<std::string> context;
    bool legacy;
    int64_t score;
  };
  // -4000 - 1500, the end marker after 你 (-500 + 3000), and with context the pair 我 你 (700):
  // (none, none, ^) reads ^ 你 (-2000); (none, ^, 我) reads ^我 你 (-800); (^, 们, 我) and
  // (你, 们, 我) read 们我 你 (-600).
  const Case cases[] = {
      {"no context", {}, false, -5000},
      {"one character", {"我"}, false, -3100},
      {"two characters", {"们", "我"}, false, -2900},
      {"three characters", {"你", "们", "我"}, false, -2900},
      {"legacy mode ignores context", {"我"}, true, -5000},
  };
  const std::vector<Edge> path = {edge(0, 1, "你", {"ni"})};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    engine_->setContextWindow(c.context, c.context.empty() ? "" : "我");
    engine_->tuning().legacyMode = c.legacy;
    EXPECT_EQ(engine_->chainScore(ctx, path, 1, *bigram_), c.score);
  }
}

TEST_F(ChainScore, WholeWordBonusNeedsACleanWholeSpanWithoutFunctionCharacters) {
  struct Case {
    const char* name;
    std::vector<Edge> path;
    bool abbr;
    int64_t bonus;
  };
  const std::vector<std::string> zgr = {"zhong", "guo", "ren"};
  const Case cases[] = {
      {"three syllables", {edge(0, 3, "中国人", zgr)}, false, 4000},
      {"function character", {edge(0, 3, "真的好", {"zhen", "de", "hao"})}, false, 0},
      {"penalty", {edge(0, 3, "中国人", zgr, -4000, 500)}, false, 0},
      {"late cost", {edge(0, 3, "中国人", zgr, -4000, 0, 100)}, false, 0},
      {"two syllables", {edge(0, 3, "中国", {"zhong", "guo"})}, false, 0},
      {"syllables differ from characters", {edge(0, 3, "中国人", {"zhong", "guoren"})}, false, 0},
      {"abbreviated input", {edge(0, 3, "中国人", zgr)}, true, 0},
      {"not the only edge",
       {edge(0, 2, "中国", {"zhong", "guo"}), edge(2, 3, "人", {"ren"})},
       false,
       0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ctx.abbrHeavy = c.abbr;
    engine_->tuning().wholeWordBonus = 4000;
    const auto with = engine_->chainScore(ctx, c.path, 3, *bigram_);
    engine_->tuning().wholeWordBonus = 0;
    const auto without = engine_->chainScore(ctx, c.path, 3, *bigram_);
    ASSERT_TRUE(with && without);
    EXPECT_EQ(*with - *without, c.bonus);
  }
}

TEST_F(ChainScore, SentenceFinalParticleGainsOnlyAtTheEnd) {
  struct Case {
    const char* name;
    std::vector<Edge> path;
    int64_t bonus;
  };
  const Case cases[] = {
      {"last word", {edge(0, 2, "你好", {"ni", "hao"}), edge(2, 3, "吗", {"ma"})}, 3000},
      {"first word", {edge(0, 1, "吗", {"ma"}), edge(1, 3, "你好", {"ni", "hao"})}, 0},
      {"inside a word", {edge(0, 3, "你好吗", {"ni", "hao", "ma"})}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    engine_->tuning().particleBonus = 3000;
    const auto with = engine_->chainScore(ctx, c.path, 3, *bigram_);
    engine_->tuning().particleBonus = 0;
    const auto without = engine_->chainScore(ctx, c.path, 3, *bigram_);
    ASSERT_TRUE(with && without);
    EXPECT_EQ(*with - *without, c.bonus);
  }
}

// chainScore must agree with the beam search on a lattice that holds only the path's edges, for
// every mix of words, costs, tables, context and mode.
TEST(ChainScoreProperty, EqualsTheBeamSearchOnTheSinglePathLattice) {
  DecodeContext ctx;
  TempFolder folder;
  auto engine = test::makeEngine(folder, {{"你好", {"ni", "hao"}, -5000}});
  ASSERT_NE(engine, nullptr);
  test::addUserWord(*engine, "天气", "tian qi", 6);
  test::addUserWord(*engine, "你好", "ni hao", 3);

  struct Word {
    std::string text;
    std::vector<std::string> syllables;
  };
  const std::vector<Word> pool = {
      {"你好", {"ni", "hao"}},
      {"吗", {"ma"}},
      {"再见", {"zai", "jian"}},
      {"在", {"zai"}},
      {"哪里", {"na", "li"}},
      {"天气", {"tian", "qi"}},
      {"很好", {"hen", "hao"}},
      {"中国人", {"zhong", "guo", "ren"}},
      {"的", {"de"}},
      {"真的好", {"zhen", "de", "hao"}},
      {"几点", {"ji", "dian"}},
      {"出发", {"chu", "fa"}},
      {"我们一起", {"wo", "men", "yi", "qi"}},
      {"去吃饭吧", {"qu", "chi", "fan", "ba"}},
      {"ok", {}},
      {"T恤", {"ti", "xu"}},
      {"卡拉OK", {"ka", "la"}},
      {"你好", {}},
      {"\U00020000", {"x"}},
  };
  auto bigram =
      table(folder, "bigram.bin",
            {unigramOf("你好", -5000), unigramOf("天气", -6000), unigramOf("吗", -4000),
             unigramOf("中国人", -7000), unigramOf("再见", -6500), unigramOf("哪里", -5500),
             unigramOf("在", -3500), pairOf("你好", "吗", 800), pairOf("在", "哪里", 500),
             pairOf("天气", "很好", 900), pairOf("我", "你好", 600), pairOf("在", "你好", -400),
             pairOf("几点", "出发", 1200), pairOf("再见", "吗", -700)});
  test::changeModels(*engine, [&](ConversionModels& models) {
    models.bigram = bigram;
    models.wordTri = table(folder, "wordtri.bin",
                           {pairOf("你好|吗", "再见", 700), pairOf("在|哪里", "吗", 650),
                            pairOf("天气|很好", "吗", 300), pairOf("你好|在", "哪里", -900)});
  });
  std::vector<NgramEntry> chars = {unigramOf("$", -3000), unigramOf("你", -5000),
                                   unigramOf("好", -5200)};
  const std::vector<std::string> hans = {"^",  "你", "好", "吗", "在", "哪", "里", "天", "气",
                                         "很", "中", "国", "人", "的", "再", "见", "我", "们"};
  std::vector<NgramEntry> triples;
  std::vector<NgramEntry> quads;
  std::mt19937 tables(7);
  for (size_t i = 0; i < hans.size(); ++i) {
    for (size_t j = 1; j < hans.size(); ++j) {
      if (tables() % 3 == 0)
        chars.push_back(pairOf(hans[i], hans[j], -static_cast<int64_t>(tables() % 6000)));
      if (tables() % 4 == 0)
        triples.push_back(pairOf(hans[i] + hans[(i + j) % hans.size()], hans[j],
                                 -static_cast<int64_t>(tables() % 5000)));
      if (tables() % 5 == 0)
        quads.push_back(pairOf(hans[i] + hans[j] + hans[(i * j) % hans.size()],
                               hans[(i + 1) % hans.size()],
                               -static_cast<int64_t>(tables() % 4000)));
    }
    chars.push_back(pairOf(hans[i], "$", -static_cast<int64_t>(tables() % 2000)));
    chars.push_back({.kind = NgramEntryKind::backoff, .history = hans[i], .value = -200});
  }
  test::changeModels(*engine, [&](ConversionModels& models) {
    models.charLM = table(folder, "charlm.bin", chars);
    models.charTri = table(folder, "chartri.bin", triples);
    models.charQuad = table(folder, "charquad.bin", quads);
  });

  struct Context {
    std::vector<std::string> chars;
    std::string lastWord;
  };
  const std::vector<Context> contexts = {{{}, ""},
                                         {{"我"}, "我"},
                                         {{"你", "好"}, "你好"},
                                         {{"我", "在", "哪", "里"}, "哪里"},
                                         {{"在"}, "在"}};

  enum class Mode { plain, abbr, t9 };
  std::mt19937 rng(20240607);
  int64_t compared = 0;
  for (const Mode mode : {Mode::plain, Mode::abbr, Mode::t9}) {
    for (int round = 0; round < 300; ++round) {
      SCOPED_TRACE(::testing::Message() << "mode " << static_cast<int>(mode) << " round " << round);
      ctx.abbrHeavy = mode == Mode::abbr;
      ctx.setLayout(mode == Mode::t9 ? KeyLayout::nineKey() : KeyLayout::fullPinyin());
      engine->tuning().corpusMix = rng() % 3 == 0 ? 0 : 0.8;
      engine->tuning().longWordBonus = rng() % 2 == 0 ? 0 : 2000;
      engine->tuning().charWeight = rng() % 5 == 0 ? 0 : 0.4;
      const auto& context = contexts[rng() % contexts.size()];
      engine->setContextWindow(context.chars, context.lastWord);

      std::vector<Edge> path;
      int64_t n = 0;
      const auto edges = 1 + rng() % 5;
      for (size_t k = 0; k < edges; ++k) {
        const auto& word = pool[rng() % pool.size()];
        const auto span = static_cast<int64_t>(1 + rng() % 3);
        Edge e{.start = n,
               .end = n + span,
               .word = word.text,
               .syllables = word.syllables,
               .score = -1000 - static_cast<int64_t>(rng() % 11000),
               .predicted = rng() % 7 == 0};
        if (rng() % 4 == 0) e.penalty = 500 + static_cast<int64_t>(rng() % 8000);
        if (rng() % 5 == 0) e.lateCost = 100 + static_cast<int64_t>(rng() % 3000);
        n += span;
        path.push_back(std::move(e));
      }
      Lattice lattice(static_cast<size_t>(n));
      for (const auto& e : path) lattice[static_cast<size_t>(e.start)].push_back(e);

      const auto chain = engine->chainScore(ctx, path, n, *bigram);
      const auto beam = engine->beamSearch(ctx, engine->caches(), lattice, n, bigram, false);
      if (!chain) {
        EXPECT_TRUE(beam.empty());
        continue;
      }
      ASSERT_FALSE(beam.empty());
      EXPECT_EQ(beam.front().score, *chain);
      ++compared;
    }
  }
  EXPECT_GT(compared, 500);
}

}  // namespace
}  // namespace torvik
