#include "MacIME/PreviewRender/BarAndToastPreviews.h"

#include <QVBoxLayout>
#include <QWidget>
#include <cstdio>
#include <string>
#include <vector>

#include "IMECore/AI/AIAccess.h"
#include "IMECore/UpdateCheck/UpdateCheck.h"
#include "MacIME/MacServices/MacSettings.h"
#include "MacIME/Panels/CandidateBarView.h"
#include "MacIME/Panels/CandidateBarWidget.h"
#include "MacIME/Panels/CandidateModel.h"
#include "MacIME/Panels/QtTextMeasurer.h"
#include "MacIME/PreviewRender/PreviewRender.h"
#include "MacIME/UpdatePrompt/UpdateToast.h"

namespace torvik::BarAndToastPreviews {
namespace {

namespace fs = std::filesystem;
using Sample = PreviewRender::SampleCandidate;

constexpr int kPadding = 10;
constexpr double kBarWidth = 560;
constexpr double kPlainBarWidth = 520;

const std::vector<Sample> kNiHao = {
    {"你好", "hello"}, {"拟好", "drafted"}, {"你", "you"}, {"泥", "mud"}, {"呢", std::nullopt}};
const std::vector<Sample> kNi = {{"你", "you"},     {"泥", "mud"},  {"尼", "nun"},
                                 {"腻", "sick of"}, {"妮", "girl"}, {"逆", "opposite"},
                                 {"拟", "draft"}};
const std::vector<Sample> kDianj = {{"店家", "shop owner"},
                                    {"惦记", "think about"},
                                    {"点击", "click"},
                                    {"电机", "motor"},
                                    {"点进", "click in"},
                                    {"踮脚", "tiptoe"},
                                    {"电竞", "esports"},
                                    {"电击", "electric shock"},
                                    {"电价", "electricity price"},
                                    {"奠基", "lay a foundation"},
                                    {"电锯", "chainsaw"},
                                    {"典籍", "classics"},
                                    {"电极", "electrode"},
                                    {"垫脚", "footstool"},
                                    {"点胶", std::nullopt}};
const std::vector<Sample> kWangjing = {{"王静", std::nullopt},
                                       {"望京", "Wangjing"},
                                       {"王晶", "Wong Jing"},
                                       {"网警", "cyber police"},
                                       {"wang", std::nullopt, true}};
const std::vector<Sample> kZui = {
    {"最", "most"}, {"嘴", "mouth"}, {"👄", std::nullopt}, {"醉", "drunk"}, {"罪", "crime"}};
const std::vector<Sample> kZuij = {
    {"最近", "recently"}, {"最佳", "best"}, {"嘴角", "corner of mouth"}};
const std::vector<Sample> kGrid = {{"你好", "hello"},
                                   {"你会", std::nullopt},
                                   {"👋", std::nullopt},
                                   {"你还", std::nullopt},
                                   {"你回", std::nullopt},
                                   {"你和", std::nullopt},
                                   {"你很", std::nullopt},
                                   {"你喝", std::nullopt},
                                   {"你画", "you draw"},
                                   {"泥嚎", "hello"},
                                   {"霓虹", "neon"},
                                   {"你花", std::nullopt},
                                   {"你狠", "you're ruthless"},
                                   {"拟好", std::nullopt},
                                   {"霓凰", std::nullopt},
                                   {"拟合", "fit"},
                                   {"腻滑", std::nullopt},
                                   {"拟核", std::nullopt},
                                   {"泥蚶", std::nullopt},
                                   {"泥河", std::nullopt},
                                   {"倪鸿", std::nullopt},
                                   {"你", "you"},
                                   {"尼", "nun"},
                                   {"泥", "mud"},
                                   {"逆", "opposite"},
                                   {"拟", "draft"},
                                   {"腻", "sick of"},
                                   {"倪", "Ni"},
                                   {"霓", "rainbow"},
                                   {"匿", "hide"},
                                   {"妮", "girl"},
                                   {"溺", "drown"},
                                   {"昵", "intimate"},
                                   {"睨", "glance sideways"},
                                   {"旎", std::nullopt},
                                   {"怩", std::nullopt},
                                   {"猊", std::nullopt},
                                   {"鲵", "salamander"},
                                   {"伲", std::nullopt},
                                   {"坭", std::nullopt},
                                   {"铌", "niobium"},
                                   {"麑", "fawn"}};

}  // namespace

void renderPadded(QWidget* view, const fs::path& path, int padding) {
  QWidget frame;
  auto* layout = new QVBoxLayout(&frame);
  layout->setContentsMargins(padding, padding, padding, padding);
  view->setParent(&frame);
  layout->addWidget(view);
  PreviewRender::render(frame, path);
  view->setParent(nullptr);
}

Bar::Bar()
    : view_(std::make_shared<const CandidateBarView>(QtTextMeasurer::shared(),
                                                     [] { return LangCode(LangCode::en); })) {}

void Bar::render(const fs::path& path) {
  CandidateBarWidget widget(model_, view_);
  renderPadded(&widget, path, kPadding);
}

double Bar::fittingHeight() {
  CandidateBarWidget widget(model_, view_);
  return widget.sizeHint().height();
}

std::vector<CandidateItem> Bar::fitted(std::vector<CandidateItem> cells, double width,
                                       const CandidateLayoutOptions& options) const {
  const auto count = view_->fitCount(cells, width, options);
  cells.resize(static_cast<size_t>(std::max<int64_t>(count, 0)));
  return cells;
}

namespace {

void glossPositions(const fs::path& folder) {
  for (const bool below : {true, false}) {
    const std::string where = below ? "below" : "above";
    Bar bar;
    auto& m = bar.model();
    m.setLearningMode(true);
    m.setGlossBelow(below);
    m.setCommandHint(true);
    m.setPinyin("ni'hao");
    m.setItems(PreviewRender::items(kNiHao));
    bar.render(folder / ("candidates_" + where + ".png"));
    m.setEnglishFontLevel(1);
    bar.render(folder / ("candidates_" + where + "_medium.png"));
    m.setEnglishFontLevel(2);
    bar.render(folder / ("candidates_" + where + "_large.png"));
    m.setEnglishFontLevel(0);
    if (!below) {
      const LangCode languages[] = {LangCode::en, LangCode::ja, LangCode::de};
      for (int k = 0; k < 3; ++k) {
        m.setTranslateLang(languages[k]);
        bar.render(folder / ("candidates_lang" + std::to_string(k) + ".png"));
      }
      m.setTranslateLang(LangCode::en);
    }
  }
}

void englishLevels(const fs::path& folder) {
  Bar bar;
  auto& m = bar.model();
  m.setLearningMode(true);
  m.setCommandHint(true);
  m.setHint(CommandHint::Kind::sentence);
  m.setMinWidth(kBarWidth);
  m.setItems(PreviewRender::items(kNi));
  m.setHasMore(true);
  for (int64_t level = 0; level <= 2; ++level) {
    m.setEnglishFontLevel(level);
    bar.render(folder / ("candidates_ni_level" + std::to_string(level) + ".png"));
  }
}

void pageFitting(const fs::path& folder) {
  for (const bool learning : {false, true}) {
    const std::string suffix = learning ? "en" : "plain";
    const double width = learning ? kBarWidth : kPlainBarWidth;
    Bar bar;
    auto& m = bar.model();
    m.setLearningMode(learning);
    m.setCommandHint(learning);
    m.setMinWidth(width);
    const CandidateLayoutOptions first{.learning = learning, .commandHint = learning};
    auto shown = bar.fitted(PreviewRender::page(kDianj, 0, true, learning), width, first);
    m.setItems(shown);
    m.setHasMore(true);
    bar.render(folder / ("candidates_dianj_" + suffix + ".png"));

    std::vector<std::vector<CandidateItem>> rows = {shown};
    auto next = static_cast<int64_t>(shown.size());
    const CandidateLayoutOptions later{.learning = learning, .commandHint = false};
    while (rows.size() <= 2 && next < static_cast<int64_t>(kDianj.size())) {
      auto row = bar.fitted(PreviewRender::page(kDianj, next, false, learning), width, later);
      if (row.empty()) break;
      next += static_cast<int64_t>(row.size());
      rows.push_back(std::move(row));
    }
    m.setRows(rows);
    bar.render(folder / ("candidates_dianj_" + suffix + "_expanded.png"));
  }
}

// A learning bar at the preview width with the command hint, more pages, and `table`'s cells.
void showTable(Bar& bar, bool below, const std::vector<Sample>& table) {
  auto& m = bar.model();
  m.setLearningMode(true);
  m.setGlossBelow(below);
  m.setCommandHint(true);
  m.setMinWidth(kBarWidth);
  m.setHasMore(true);
  m.setItems(PreviewRender::items(table));
}

void mixedEnglish(const fs::path& folder) {
  for (const bool below : {true, false}) {
    Bar bar;
    showTable(bar, below, kWangjing);
    bar.render(folder /
               (std::string("candidates_wangjing_") + (below ? "below" : "above") + ".png"));
  }
}

void anchoring(const fs::path& folder) {
  const std::pair<const char*, const std::vector<Sample>*> tables[] = {{"zui", &kZui},
                                                                       {"zuij", &kZuij}};
  for (const auto& [pinyin, table] : tables) {
    for (const bool below : {false, true}) {
      Bar bar;
      showTable(bar, below, *table);
      const std::string name =
          std::string("candidates_") + pinyin + "_" + (below ? "below" : "above");
      std::printf("%s 高 %g\n", name.c_str(), bar.fittingHeight());
      bar.render(folder / (name + ".png"));
    }
  }
  Bar bar;
  auto& m = bar.model();
  m.setLearningMode(true);
  m.setGlossBelow(true);
  m.setMinWidth(kBarWidth);
  const std::tuple<const char*, const char*, std::optional<std::string>> widths[] = {
      {"short", "有甚", "what"}, {"long", "有什么", "what"}, {"no_gloss", "有什么", std::nullopt}};
  for (const auto& [tag, text, gloss] : widths) {
    m.setItems({CandidateItem{.id = 0, .label = "1", .text = text, .gloss = gloss}});
    bar.render(folder / (std::string("candidates_anchor_") + tag + ".png"));
  }
}

void grid(const fs::path& folder) {
  for (const bool below : {false, true}) {
    Bar bar;
    auto& m = bar.model();
    m.setLearningMode(true);
    m.setGlossBelow(below);
    m.setMinWidth(kBarWidth);
    const CandidateLayoutOptions options{.learning = true, .glossBelow = below};
    std::vector<std::vector<CandidateItem>> rows;
    int64_t start = 0;
    const auto total = static_cast<int64_t>(kGrid.size());
    while (rows.size() <= 5 && start < total) {
      const bool second = rows.size() == 1;
      std::vector<CandidateItem> cells;
      for (int64_t i = start; i < std::min<int64_t>(start + 7, total); ++i) {
        const auto& sample = kGrid[static_cast<size_t>(i)];
        cells.push_back({.id = i,
                         .label = second ? std::to_string(i - start + 1) : std::string(),
                         .text = sample.text,
                         .gloss = sample.gloss});
      }
      auto row = bar.fitted(std::move(cells), kBarWidth, options);
      if (row.empty()) break;
      if (second) {
        m.setItems(row);
        m.setSelected(start);
      }
      start += static_cast<int64_t>(row.size());
      rows.push_back(std::move(row));
    }
    m.setRows(rows);
    bar.render(folder / (below ? "candidates_grid_below.png" : "candidates_grid.png"));
    m.setRows({});
    bar.render(folder / (below ? "candidates_bar2_below.png" : "candidates_bar2.png"));
  }
}

}  // namespace

int runCandidatePreview(const fs::path& folder) {
  glossPositions(folder);
  englishLevels(folder);
  pageFitting(folder);
  mixedEnglish(folder);
  anchoring(folder);
  grid(folder);
  std::fflush(stdout);
  return 0;
}

int runUpdateToastPreview(const fs::path& folder) {
  // The sample package lies at the service's base address (a stand-in when none is set).
  const std::string base =
      AIAccess::serviceBaseURL(MacSettings::shared().d()).value_or("https://cloud.example");
  for (const bool mandatory : {false, true}) {
    const UpdateCheck::Release release{.version = "1.0.1",
                                       .build = 202610102130,
                                       .notes = "修复选中翻译偶尔不出现的问题\n候选词更准",
                                       .url = base + "/x.pkg",
                                       .size = 250000000,
                                       .mandatory = mandatory};
    UpdateToastView toast(
        release, [] {}, [] {});
    renderPadded(&toast, folder / (mandatory ? "update_toast_mandatory.png" : "update_toast.png"));
  }
  return 0;
}

}  // namespace torvik::BarAndToastPreviews
