#include "IMECore/Engine/KeyLayout.h"

#include <gtest/gtest.h>

#include <optional>

#include "IMECore/Engine/DecodeContext.h"
#include "IMECore/Engine/EngineTuning.h"
#include "IMECore/Engine/SearchLimits.h"

namespace torvik {
namespace {

// Every value whose nine-key form is an optional: the full-pinyin layout reads the plain value
// whatever the nine-key one says, the nine-key layout reads its own and falls back to the plain
// one exactly when its own is empty.
TEST(KeyLayout, NineKeyValuesFallBackToThePlainValueOnlyWhenEmpty) {
  struct Case {
    const char* name;
    // Sets the plain value to 1 and the nine-key value to 2 (or leaves it empty).
    void (*set)(EngineTuning&, SearchLimits&, bool nineKeySet);
    double (*read)(const KeyLayout&, const EngineTuning&, const SearchLimits&);
  };
  const Case cases[] = {
      {"oov penalty",
       [](EngineTuning& t, SearchLimits&, bool s) {
         t.oovPenalty = 1;
         t.t9OovPenalty = s ? std::optional<int64_t>(2) : std::nullopt;
       },
       [](const KeyLayout& l, const EngineTuning& t, const SearchLimits&) {
         return static_cast<double>(l.oovPenalty(t));
       }},
      {"word mix of a two-character word",
       [](EngineTuning& t, SearchLimits&, bool s) {
         t.wordRankMix = 1;
         t.t9WordMix = s ? std::optional<double>(2) : std::nullopt;
       },
       [](const KeyLayout& l, const EngineTuning& t, const SearchLimits&) {
         return l.wordMix(t, 2);
       }},
      {"step corpus mix",
       [](EngineTuning& t, SearchLimits&, bool s) {
         t.corpusMix = 1;
         t.t9CorpusMix = s ? std::optional<double>(2) : std::nullopt;
       },
       [](const KeyLayout& l, const EngineTuning& t, const SearchLimits&) {
         return l.stepWeights(t).mix;
       }},
      {"step oov penalty",
       [](EngineTuning& t, SearchLimits&, bool s) {
         t.oovPenalty = 1;
         t.t9OovPenalty = s ? std::optional<int64_t>(2) : std::nullopt;
       },
       [](const KeyLayout& l, const EngineTuning& t, const SearchLimits&) {
         return static_cast<double>(l.stepWeights(t).oov);
       }},
      {"step bigram weight",
       [](EngineTuning& t, SearchLimits&, bool s) {
         t.bigramWeight = 1;
         t.t9BigramWeight = s ? std::optional<double>(2) : std::nullopt;
       },
       [](const KeyLayout& l, const EngineTuning& t, const SearchLimits&) {
         return l.stepWeights(t).bigramWeight;
       }},
      {"step character weight",
       [](EngineTuning& t, SearchLimits&, bool s) {
         t.charWeight = 1;
         t.t9CharWeight = s ? std::optional<double>(2) : std::nullopt;
       },
       [](const KeyLayout& l, const EngineTuning& t, const SearchLimits&) {
         return l.stepWeights(t).charWeight;
       }},
      {"step word penalty",
       [](EngineTuning& t, SearchLimits&, bool s) {
         t.wordPenalty = 1;
         t.t9WordPenalty = s ? std::optional<int64_t>(2) : std::nullopt;
       },
       [](const KeyLayout& l, const EngineTuning& t, const SearchLimits&) {
         return static_cast<double>(l.stepWeights(t).wordPenalty);
       }},
      {"neural weight",
       [](EngineTuning& t, SearchLimits&, bool s) {
         t.nlmFullWeight = 1;
         t.t9NlmWeight = s ? std::optional<double>(2) : std::nullopt;
       },
       [](const KeyLayout& l, const EngineTuning& t, const SearchLimits&) {
         return l.neuralWeight(t);
       }},
      {"rerank top k",
       [](EngineTuning& t, SearchLimits&, bool s) {
         t.nlmRerankTopK = 1;
         t.t9RerankTopK = s ? std::optional<int64_t>(2) : std::nullopt;
       },
       [](const KeyLayout& l, const EngineTuning& t, const SearchLimits&) {
         return static_cast<double>(l.rerankTopK(t));
       }},
      {"neural back weight",
       [](EngineTuning& t, SearchLimits&, bool s) {
         t.nlmBackWeight = 1;
         t.t9NlmBackWeight = s ? std::optional<double>(2) : std::nullopt;
       },
       [](const KeyLayout& l, const EngineTuning& t, const SearchLimits&) {
         return l.neuralBackWeight(t);
       }},
      {"beam width",
       [](EngineTuning&, SearchLimits& limits, bool s) {
         limits.beamWidth = 1;
         limits.t9BeamWidth = s ? std::optional<int64_t>(2) : std::nullopt;
       },
       [](const KeyLayout& l, const EngineTuning& t, const SearchLimits& limits) {
         return static_cast<double>(l.searchShape(limits, t).width);
       }},
      {"edges per span",
       [](EngineTuning&, SearchLimits& limits, bool s) {
         limits.edgesPerSpan = 1;
         limits.t9EdgesPerSpan = s ? std::optional<int64_t>(2) : std::nullopt;
       },
       [](const KeyLayout& l, const EngineTuning& t, const SearchLimits& limits) {
         return static_cast<double>(l.searchShape(limits, t).edgesPerSpan);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (const bool nineKeySet : {true, false}) {
      SCOPED_TRACE(nineKeySet ? "nine-key value set" : "nine-key value empty");
      EngineTuning tuning;
      SearchLimits limits;
      c.set(tuning, limits, nineKeySet);
      EXPECT_EQ(c.read(KeyLayout::fullPinyin(), tuning, limits), 1);
      EXPECT_EQ(c.read(KeyLayout::nineKey(), tuning, limits), nineKeySet ? 2 : 1);
    }
  }
}

// The nine-key word mix is for words of two characters and more; a single character keeps the
// plain mix.
TEST(KeyLayout, NineKeyWordMixLeavesSingleCharactersAlone) {
  EngineTuning tuning;
  tuning.wordRankMix = 0.25;
  tuning.t9WordMix = 0.75;
  EXPECT_EQ(KeyLayout::nineKey().wordMix(tuning, 1), 0.25);
  EXPECT_EQ(KeyLayout::nineKey().wordMix(tuning, 3), 0.75);
}

// The nine-key stages follow their own switches; full pinyin never runs them, whatever those say.
TEST(KeyLayout, NineKeyStagesFollowTheirSwitchesAndNeverRunInFullPinyin) {
  struct Case {
    const char* name;
    void (*switchOff)(EngineTuning&);
    bool (*runs)(const KeyLayout&, const EngineTuning&);
  };
  const Case cases[] = {
      {"substitutions", [](EngineTuning& t) { t.t9Substitute = false; },
       [](const KeyLayout& l, const EngineTuning& t) { return l.runsSubstitutions(t); }},
      {"quad rerank", [](EngineTuning& t) { t.t9QuadRerankMix = 0; },
       [](const KeyLayout& l, const EngineTuning& t) { return l.runsQuadRerank(t); }},
      {"fast neural rerank", [](EngineTuning& t) { t.t9FastNeuralTopK = 1; },
       [](const KeyLayout& l, const EngineTuning& t) { return l.runsFastNeuralRerank(t); }},
      {"fine beam", [](EngineTuning& t) { t.t9FineBeam = false; },
       [](const KeyLayout& l, const EngineTuning& t) { return l.fineBeam(t); }},
      {"adaptive margin", [](EngineTuning& t) { t.t9AdaptiveBeamMargin = std::nullopt; },
       [](const KeyLayout& l, const EngineTuning& t) {
         return l.adaptiveBeamMargin(t).has_value();
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EngineTuning tuning;
    EXPECT_TRUE(c.runs(KeyLayout::nineKey(), tuning));
    EXPECT_FALSE(c.runs(KeyLayout::fullPinyin(), tuning));
    c.switchOff(tuning);
    EXPECT_FALSE(c.runs(KeyLayout::nineKey(), tuning));
  }
}

// A query's context takes the layout of its request's mode; the searches nested in it (the
// corrections') decode full pinyin, as does a default context.
TEST(KeyLayout, ContextTakesTheRequestsLayoutAndNestsInFullPinyin) {
  struct Case {
    QueryRequest::Mode mode;
    KeyLayout::Road road;
  };
  const Case cases[] = {{QueryRequest::Mode::pinyin, KeyLayout::Road::fullPinyin},
                        {QueryRequest::Mode::nineKey, KeyLayout::Road::nineKey}};
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.mode));
    const DecodeContext ctx(QueryRequest{.input = "a", .mode = c.mode});
    EXPECT_EQ(ctx.layout().road(), c.road);
    EXPECT_EQ(&KeyLayout::of(c.road), &ctx.layout());
    EXPECT_EQ(ctx.nested().layout().road(), KeyLayout::Road::fullPinyin);
  }
  EXPECT_EQ(DecodeContext().layout().road(), KeyLayout::Road::fullPinyin);
}

}  // namespace
}  // namespace torvik
