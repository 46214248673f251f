// The candidate bar's refresh for one page of candidates: fitting the page to the bar width,
// publishing it to the model, laying the bar out and painting it, with the real font offscreen.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "MacIME/Panels/CandidateBarView.h"
#include "MacIME/Panels/CandidateBarWidget.h"
#include "MacIME/Panels/CandidateModel.h"
#include "MacIME/Panels/QtTextMeasurer.h"

namespace {

using torvik::CandidateItem;

// Two pages of nine candidates, so that every refresh changes the model.
std::vector<CandidateItem> candidates(int page, bool learning) {
  static const char* const kTexts[] = {"你好", "拟好", "妮好", "泥濠", "你",
                                       "尼",   "呢",   "腻",   "倪"};
  static const char* const kGlosses[] = {"hello", "draft well", "nice",   "mud moat",  "you",
                                         "nun",   "wool",       "greasy", "surname Ni"};
  std::vector<CandidateItem> items;
  for (int i = 0; i < 9; ++i) {
    CandidateItem item{.id = page * 9 + i, .label = std::to_string(i + 1), .text = kTexts[i]};
    if (learning) item.gloss = kGlosses[(i + page) % 9];
    if (i == 3) item.note = "人名";
    items.push_back(std::move(item));
  }
  return items;
}

void BM_CandidateBarRefresh(benchmark::State& state) {
  const bool learning = state.range(0) != 0;
  const double width = learning ? 560 : 520;
  auto view = std::make_shared<const torvik::CandidateBarView>(
      torvik::QtTextMeasurer::shared(), [] { return torvik::LangCode(torvik::LangCode::en); });
  torvik::CandidateModel model;
  torvik::CandidateBarWidget widget(model, view);
  const torvik::CandidateLayoutOptions options{.learning = learning, .commandHint = learning};
  const std::vector<CandidateItem> pages[] = {candidates(0, learning), candidates(1, learning)};
  QImage image(800, 120, QImage::Format_ARGB32_Premultiplied);
  int turn = 0;
  for (auto _ : state) {
    std::vector<CandidateItem> page = pages[turn % 2];
    page.resize(static_cast<size_t>(view->fitCount(page, width, options)));
    model.setLearningMode(learning);
    model.setCommandHint(learning);
    model.setMinWidth(width);
    model.setHasMore(true);
    model.setSelected(page.front().id + turn % 3);
    model.setItems(std::move(page));
    const QSize size = widget.sizeHint();  // the layout
    widget.resize(size);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    widget.render(&painter, QPoint(), QRegion(), QWidget::DrawChildren);
    painter.end();
    benchmark::DoNotOptimize(image.constBits());
    ++turn;
  }
}
BENCHMARK(BM_CandidateBarRefresh)
    ->Arg(0)
    ->Arg(1)
    ->ArgName("learning")
    ->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  int qtArgc = 1;
  char name[] = "torvik_bench_candidate_bar";
  char* qtArgv[] = {name, nullptr};
  QApplication app(qtArgc, qtArgv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
