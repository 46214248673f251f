#include <algorithm>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "IMECore/Engine/KeyLayout.h"
#include "IMECore/Engine/NineKeyDecoder.h"
#include "IMECore/Engine/PinyinEngine.h"
#include "IMECore/Engine/ProfileTimer.h"
#include "IMECore/Engine/Saturating.h"

namespace torvik {
namespace {

using ScoredPath = NineKeyDecoder::ScoredPath;

// Where a path cuts the keys, so two bases of the same cut are not varied twice.
std::string segmentation(const std::vector<Edge>& path) {
  std::string out;
  for (const auto& e : path) {
    if (!out.empty()) out += ",";
    out += std::to_string(e.end);
  }
  return out;
}

}  // namespace

std::vector<ScoredPath> NineKeyDecoder::decodeT9(DecodeContext& ctx,
                                                 const std::vector<std::vector<Edge>>& lattice,
                                                 int64_t n) const {
  auto paths = engine_.beamPaths(ctx, lattice, n);
  if (paths.empty() || !engine_.searchesBeams()) return paths;

  const KeyLayout& layout = ctx.layout();
  const auto& bigram = engine_.bigram();
  if (layout.runsSubstitutions(tuning_) && !ctx.rerankSuspended && !ctx.deferNeuralRerank &&
      !tuning_.legacyMode && !paths.front().path.empty()) {
    std::set<std::string> seen;
    for (const auto& p : paths) seen.insert(decoder::pathText(p.path));
    std::vector<std::vector<Edge>> bases;
    std::set<std::string> baseShapes;
    for (const auto& p : paths) {
      if (static_cast<int64_t>(bases.size()) >= tuning_.t9SubBases) break;
      if (saturating::sub(paths.front().score, p.score) > tuning_.t9SubBaseMargin) continue;
      if (!baseShapes.insert(segmentation(p.path)).second) continue;
      bases.push_back(p.path);
    }
    const auto appendNew = [&](std::vector<ScoredPath> more) {
      for (auto& p : more) {
        if (seen.insert(decoder::pathText(p.path)).second) paths.push_back(std::move(p));
      }
    };
    for (const auto& base : bases) {
      appendNew(timed(engine_.profiling(), "t9Sub",
                      [&] { return t9Substitutions(ctx, base, lattice, n, bigram); }));
    }
    appendNew(
        timed(engine_.profiling(), "t9Lead", [&] { return t9LeadPaths(ctx, paths, n, bigram); }));
    // The beam's best keeps the head whatever the variants score.
    std::stable_sort(paths.begin() + 1, paths.end(),
                     [](const ScoredPath& a, const ScoredPath& b) { return a.score > b.score; });
    if (engine_.recordsDecode(ctx) && ctx.recordedDecode) {
      ctx.recordedDecode->pathTexts.clear();
      for (const auto& p : paths)
        ctx.recordedDecode->pathTexts.push_back(decoder::pathText(p.path));
    }
  }

  if (layout.runsQuadRerank(tuning_) && !tuning_.legacyMode && !ctx.rerankSuspended) {
    paths = rerankT9Quad(std::move(paths));
  }
  return engine_.rerankPaths(ctx, std::move(paths), n);
}

}  // namespace torvik
