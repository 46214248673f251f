#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "IMECore/Bigram/BigramModel.h"
#include "IMECore/Engine/NineKeyDecoder.h"
#include "IMECore/Engine/PinyinEngine.h"
#include "IMECore/Engine/Saturating.h"
#include "IMECore/Text/Text.h"

namespace torvik {
namespace {

constexpr size_t kRescored = 12;
// Paths past the rescored head drop by this much so none can climb above a rescored path.
constexpr int64_t kTailDrop = 1000000;

bool isCjkText(std::string_view text) {
  for (const char32_t c : text::scalars(text)) {
    if (c < 0x3400 || c > 0x9FFF) return false;
  }
  return true;
}

}  // namespace

std::vector<NineKeyDecoder::ScoredPath> NineKeyDecoder::rerankT9Quad(
    std::vector<ScoredPath> paths) const {
  if (paths.size() < 2 || !engine_.charLM() || !engine_.charQuad()) return paths;
  const double weight = tuning_.t9CharWeight.value_or(tuning_.charWeight) * tuning_.t9QuadRerankMix;
  if (!(weight > 0)) return paths;

  const PinyinEngine::NineKeyView::CharWindow start = engine_.rootCharWindow();
  const size_t head = std::min(paths.size(), kRescored);
  for (size_t i = 0; i < head; ++i) {
    std::string sentence;
    for (const auto& edge : paths[i].path) sentence += edge.word;
    if (!isCjkText(sentence)) continue;

    std::optional<std::string> h3 = start.c0;
    std::optional<std::string> h2 = start.c1;
    std::optional<std::string> h1 = start.c2;
    auto characters = text::characters(sentence);
    characters.emplace_back("$");
    int64_t total = 0;
    for (auto& c : characters) {
      const int64_t trigram = engine_.charScore(h2, h1, c, *engine_.charLM());
      const int64_t quad = engine_.charScore4(h3, h2, h1, c, *engine_.charLM(), /*forceQuad=*/true);
      total = saturating::add(total, saturating::sub(quad, trigram));
      h3 = std::move(h2);
      h2 = std::move(h1);
      h1 = std::move(c);
    }
    paths[i].score =
        saturating::add(paths[i].score, Decoder::truncatedInt(static_cast<double>(total) * weight));
  }

  std::stable_sort(paths.begin(), paths.begin() + static_cast<std::ptrdiff_t>(head),
                   [](const ScoredPath& a, const ScoredPath& b) { return a.score > b.score; });
  for (size_t i = head; i < paths.size(); ++i) {
    paths[i].score = saturating::sub(paths[i].score, kTailDrop);
  }
  return paths;
}

}  // namespace torvik
