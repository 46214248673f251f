#include "MacIME/PreviewRender/LatencyTest.h"

#include <QCoreApplication>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "IMECore/Engine/PinyinEngine.h"
#include "IMECore/InputSession/InputSession.h"
#include "MacIME/MacServices/MacEngine.h"
#include "MacIME/Panels/CandidatePanel.h"
#include "MacIME/PreviewRender/PreviewRender.h"

namespace torvik::LatencyTest {
namespace {

using Clock = std::chrono::steady_clock;

constexpr std::string_view kTyped = "wozhengzaikaihuiqingshaohouzailianxi";
constexpr size_t kBarCells = 5;
// Where the bar is shown: under a caret of this rectangle (desktop points), as the controller
// shows it.
constexpr Rect kCaret{{200, 400}, {1, 18}};

double seconds(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration<double>(to - from).count();
}

std::vector<CandidateItem> barItems(const InputSession& session, const PinyinEngine& engine) {
  const auto& candidates = session.result().candidates;
  std::vector<CandidateItem> cells;
  for (size_t n = 0; n < std::min(kBarCells, candidates.size()); ++n) {
    cells.push_back(PreviewRender::item(candidates[n], static_cast<int64_t>(n), engine));
  }
  return cells;
}

// Shows the cells in the bar and lets the panel draw (one pass of the event loop).
void showBar(CandidatePanel& bar, CandidateModel& model, std::vector<CandidateItem> cells,
             const InputSession& session) {
  model.setItems(std::move(cells));
  model.setPinyin(session.result().preedit);
  bar.panel().show(kCaret, {.gap = 6, .preferAbove = false, .leading = 0});
  QCoreApplication::processEvents();
}

}  // namespace

int run() {
  PinyinEngine* engine = MacEngine::shared();
  if (engine == nullptr) return 1;
  MacEngine::warmQueries();

  CandidateModel model;
  CandidatePanel bar(model);
  InputSession newRoad(*engine);
  InputSession oldRoad(*engine);
  const double n = static_cast<double>(kTyped.size());

  double keyReturn = 0, quickResult = 0, newBar = 0, rerank = 0;
  double slowestKeyReturn = 0, slowestAppearance = 0;
  for (const char letter : kTyped) {
    const std::string key(1, letter);
    const auto t0 = Clock::now();
    newRoad.inputDeferred(key);
    const auto t1 = Clock::now();
    newRoad.deferNeuralRerank = true;
    newRoad.refreshCandidates();
    newRoad.deferNeuralRerank = false;
    const auto t2 = Clock::now();
    showBar(bar, model, barItems(newRoad, *engine), newRoad);
    const auto t3 = Clock::now();
    newRoad.refreshCandidates();
    const auto t4 = Clock::now();
    keyReturn += seconds(t0, t1);
    quickResult += seconds(t1, t2);
    newBar += seconds(t2, t3);
    rerank += seconds(t3, t4);
    slowestKeyReturn = std::max(slowestKeyReturn, seconds(t0, t1));
    slowestAppearance = std::max(slowestAppearance, seconds(t0, t3));
  }
  std::printf(
      "新路径 每键平均：按键返回前 %.2fms（最慢 %.2fms）· 快结果 %.1fms + 候选窗 %.1fms = "
      "候选出现 %.1fms（最慢 %.1fms）· 停顿后补重排 %.1fms\n",
      keyReturn / n * 1000, slowestKeyReturn * 1000, quickResult / n * 1000, newBar / n * 1000,
      (keyReturn + quickResult + newBar) / n * 1000, slowestAppearance * 1000, rerank / n * 1000);
  std::fflush(stdout);

  double engineTime = 0, gloss = 0, oldBar = 0, correction = 0, slowestKey = 0;
  for (const char letter : kTyped) {
    const std::string key(1, letter);
    const auto t0 = Clock::now();
    oldRoad.input(key);
    const auto t1 = Clock::now();
    auto cells = barItems(oldRoad, *engine);
    const auto t2 = Clock::now();
    showBar(bar, model, std::move(cells), oldRoad);
    const auto t3 = Clock::now();
    static_cast<void>(engine->prepareCorrection(oldRoad.raw()));
    const auto t4 = Clock::now();
    engineTime += seconds(t0, t1);
    gloss += seconds(t1, t2);
    oldBar += seconds(t2, t3);
    correction += seconds(t3, t4);
    slowestKey = std::max(slowestKey, seconds(t0, t3));
  }
  std::printf(
      "旧路径（按键里全算完才返回）每键平均：引擎 %.1fms  释义 %.1fms  候选窗 %.1fms  "
      "(停顿纠错 %.1fms)  最慢一键 %.1fms\n",
      engineTime / n * 1000, gloss / n * 1000, oldBar / n * 1000, correction / n * 1000,
      slowestKey * 1000);
  std::fflush(stdout);
  return 0;
}

}  // namespace torvik::LatencyTest
