#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <set>
#include <string>
#include <utility>

#include "IMECore/Bigram/BigramModel.h"
#include "IMECore/Engine/Decoder.h"
#include "IMECore/Engine/KeyLayout.h"
#include "IMECore/Engine/NeuralRerankStage.h"
#include "IMECore/Engine/ProfileTimer.h"
#include "IMECore/Engine/Saturating.h"
#include "IMECore/NeuralLM/NeuralLM.h"
#include "IMECore/Text/Text.h"

namespace torvik {
namespace {

using ScoredPath = Decoder::ScoredPath;

std::vector<std::string> pathTexts(const std::vector<ScoredPath>& paths) {
  std::vector<std::string> out;
  out.reserve(paths.size());
  for (const auto& p : paths) out.push_back(decoder::pathText(p.path));
  return out;
}

// What the diagnostics search again later: the decode's lattice with its paths and mode.
RecordedDecode recordedDecodeOf(const std::vector<ScoredPath>& paths,
                                const std::vector<std::vector<Edge>>& lattice, int64_t n,
                                KeyLayout::Road road) {
  RecordedDecode out;
  out.pathTexts = pathTexts(paths);
  if (!paths.empty()) {
    for (const auto& e : paths.front().path) out.bestSpans.push_back(Decoder::spanKey(e));
  }
  for (const auto& list : lattice) {
    for (const auto& e : list) out.edgeKeys.insert(Decoder::spanKey(e));
  }
  out.edges = lattice;
  out.n = n;
  out.bestScore = paths.empty() ? 0 : paths.front().score;
  out.road = road;
  return out;
}

}  // namespace

std::optional<Decoder::ScoredPath> Decoder::plainBestPath(
    const std::vector<std::vector<Edge>>& lattice, int64_t n) const {
  if (n < 0) return std::nullopt;
  const auto positions = static_cast<size_t>(n);
  // Unreached positions stay empty instead of holding a sentinel that later sums could overflow.
  std::vector<std::optional<int64_t>> best(positions + 1);
  std::vector<const Edge*> back(positions + 1, nullptr);
  best[0] = 0;
  for (size_t i = 0; i < positions && i < lattice.size(); ++i) {
    if (!best[i]) continue;
    for (const Edge& e : lattice[i]) {
      if (e.sideOnly) continue;
      if (e.start != static_cast<int64_t>(i) || e.end <= e.start || e.end > n) continue;
      const int64_t s = saturating::sub(
          saturating::sub(saturating::sub(saturating::add(*best[i], e.score), e.penalty),
                          e.lateCost),
          tuning_.wordPenalty);
      auto& there = best[static_cast<size_t>(e.end)];
      if (!there || *there < s) {
        there = s;
        back[static_cast<size_t>(e.end)] = &e;
      }
    }
  }
  if (!best[positions]) return std::nullopt;
  ScoredPath out{*best[positions], {}};
  for (size_t p = positions; back[p] != nullptr;) {
    out.path.push_back(*back[p]);
    if (back[p]->start == 0) break;
    p = static_cast<size_t>(back[p]->start);
  }
  std::reverse(out.path.begin(), out.path.end());
  return out;
}

std::vector<Decoder::ScoredPath> Decoder::viterbiPaths(
    DecodeContext& ctx, EngineCaches& caches, const std::vector<std::vector<Edge>>& lattice,
    int64_t n) const {
  auto paths = beamPaths(ctx, caches, lattice, n);
  if (paths.empty() || !searchesBeams()) return paths;
  return rerankPaths(ctx, caches, std::move(paths), n);
}

std::vector<Decoder::ScoredPath> Decoder::beamPaths(DecodeContext& ctx, EngineCaches& caches,
                                                    const std::vector<std::vector<Edge>>& lattice,
                                                    int64_t n) const {
  ctx.typoSidePaths.clear();
  if (ctx.checkCancelled()) return {};
  if (n <= 0) return {};
  if (!searchesBeams()) {
    auto best = plainBestPath(lattice, n);
    if (!best) return {};
    return {std::move(*best)};
  }

  auto paths = timed(profiling(), "beam.main",
                     [&] { return beamSearch(ctx, caches, lattice, n, models_->bigram, true); });
  if (recordsDecode(ctx))
    ctx.recordedDecode = recordedDecodeOf(paths, lattice, n, ctx.layout().road());
  return paths;
}

std::vector<Decoder::ScoredPath> Decoder::rerankPaths(DecodeContext& ctx, EngineCaches& caches,
                                                      std::vector<ScoredPath> paths,
                                                      int64_t n) const {
  const KeyLayout& layout = ctx.layout();
  // Nine-key fast neural pass: the neural model may reorder the top paths, the scores stay put.
  const double weight = layout.neuralWeight(tuning_);
  if (layout.runsFastNeuralRerank(tuning_) && ctx.deferNeuralRerank && !tuning_.legacyMode &&
      !ctx.rerankSuspended && n >= 8 && n <= 24 && ctxChars.size() <= 16 && models_->nlm &&
      paths.size() >= 2 && weight > 0 && paths.front().path.size() >= 2 &&
      saturating::sub(paths[0].score, paths[1].score) <= tuning_.t9FastNeuralMargin) {
    std::set<std::string> distinct;
    const size_t top = std::min(paths.size(), static_cast<size_t>(tuning_.t9FastNeuralTopK));
    for (size_t i = 0; i < top; ++i) distinct.insert(decoder::pathText(paths[i].path));
    if (distinct.size() < 2) return paths;
    const auto reranked = NeuralRerankStage(*this).rerankNeural(
        ctx, caches, paths, *models_->nlm, weight, tuning_.t9FastNeuralTopK, 0.0);
    std::vector<ScoredPath> out;
    for (size_t i = 0; i < paths.size() && i < reranked.size(); ++i) {
      out.push_back({paths[i].score, reranked[i].path});
    }
    return out;
  }

  if (!models_->nlm || paths.size() < 2 || tuning_.legacyMode || ctx.rerankSuspended ||
      ctx.deferNeuralRerank) {
    return paths;
  }
  if (ctx.abbrHeavy) {
    if (n >= tuning_.nlmMinLetters && tuning_.nlmWeight > 0) {
      return NeuralRerankStage(*this).rerankNeural(ctx, caches, std::move(paths), *models_->nlm,
                                                   tuning_.nlmWeight, std::nullopt, std::nullopt);
    }
    return paths;
  }
  if (tuning_.nlmFullWeight > 0 && paths.front().path.size() >= 2) {
    return timed(profiling(), "neural", [&] {
      return NeuralRerankStage(*this).rerankNeural(ctx, caches, std::move(paths), *models_->nlm,
                                                   weight, std::nullopt, std::nullopt);
    });
  }
  return paths;
}

}  // namespace torvik
