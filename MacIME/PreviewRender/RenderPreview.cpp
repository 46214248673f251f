#include "MacIME/PreviewRender/RenderPreview.h"

#include <QColor>
#include <QHBoxLayout>
#include <QPalette>
#include <QVBoxLayout>
#include <QWidget>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "IMECore/AI/MacAI.h"
#include "IMECore/AI/PromptFiles.h"
#include "IMECore/Candidates/Candidate.h"
#include "IMECore/Engine/PinyinEngine.h"
#include "IMECore/English/EnglishLexicon.h"
#include "IMECore/InputSession/InputSession.h"
#include "IMECore/Text/Text.h"
#include "MacIME/InTextTranslation/TranslationCardPanel.h"
#include "MacIME/InputController/ControllerSeams.h"
#include "MacIME/MacServices/MacEngine.h"
#include "MacIME/Panels/CandidateBarWidget.h"
#include "MacIME/Panels/FloatingPanel.h"
#include "MacIME/Panels/QtTextMeasurer.h"
#include "MacIME/Panels/ReplyBubbleWidget.h"
#include "MacIME/Panels/ReplyModel.h"
#include "MacIME/Panels/ReplyWidget.h"
#include "MacIME/Panels/TranslationModel.h"
#include "MacIME/Panels/TranslationWidget.h"
#include "MacIME/PreviewRender/BarAndToastPreviews.h"
#include "MacIME/PreviewRender/PreviewRender.h"
#include "MacIME/PreviewRender/ReplyDemos.h"
#include "MacIME/QuickTranslate/TranslateCardModel.h"
#include "MacIME/QuickTranslate/TranslateCardWidget.h"
#include "MacIME/QuickTranslate/WordLookup.h"

namespace torvik::RenderPreview {
namespace {

namespace fs = std::filesystem;
using BarAndToastPreviews::Bar;
using BarAndToastPreviews::renderPadded;

constexpr double kFitWidth = 560;
constexpr double kPlainGridWidth = 520;
constexpr int64_t kBarCells = 5;
constexpr int64_t kPageCells = 7;
constexpr size_t kMaxGridRows = 6;
constexpr double kSlice = 0.05;
constexpr double kReplyWaitSeconds = 30;
constexpr double kLexiconWaitSeconds = 10;
constexpr std::string_view kChatMessage = "周末团建你来吗？大家都报名了，就差你了";
constexpr std::string_view kBookingSource = "我想预订明天晚上七点的两人桌";
constexpr std::string_view kBookingResult =
    "I'd like to book a table for two at seven tomorrow evening.";
constexpr std::string_view kStripSource = "我正在开会，稍后回复你";

// Service requests of this run that failed.
int failedRequests = 0;

void say(const std::string& text) {
  std::printf("%s\n", text.c_str());
  std::fflush(stdout);
}

std::string sizeText(QSize size) {
  char text[64];
  std::snprintf(text, sizeof text, "(%.1f, %.1f)", static_cast<double>(size.width()),
                static_cast<double>(size.height()));
  return text;
}

// A fresh session that has been given `letters` one character at a time.
std::unique_ptr<InputSession> typed(PinyinEngine& engine, std::string_view letters) {
  auto session = std::make_unique<InputSession>(engine);
  for (const std::string& letter : text::characters(letters)) session->input(letter);
  return session;
}

int64_t candidateCount(const InputSession& session) {
  return static_cast<int64_t>(session.candidates().size());
}

const std::shared_ptr<const TextMeasurer>& measurer() {
  static const std::shared_ptr<const TextMeasurer> shared = QtTextMeasurer::shared();
  return shared;
}

void plainBars(PinyinEngine& engine, const fs::path& folder) {
  struct Row {
    const char* name;
    const char* letters;
    bool translateFirst;
  };
  for (const Row& row : {Row{"cushi", "cushi", false}, Row{"sentence", "wozhengzaikaihui", true},
                         Row{"xing", "xing", false}}) {
    const auto session = typed(engine, row.letters);
    std::vector<CandidateItem> cells;
    for (int64_t i = 0; i < std::min(kBarCells, candidateCount(*session)); ++i) {
      cells.push_back(PreviewRender::barItem(engine, row.translateFirst, i,
                                             session->candidates()[static_cast<size_t>(i)]));
    }
    Bar bar;
    bar.model().setItems(std::move(cells));
    bar.model().setPinyin(session->result().preedit);
    bar.model().setHasMore(candidateCount(*session) > kBarCells);
    bar.render(folder / (std::string("candidates_") + row.name + ".png"));
  }
}

// The English lexicon loads on its own queue; the bars wait for it without running the loop.
void awaitEnglishLexicon(const PinyinEngine& engine) {
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::duration<double>(kLexiconWaitSeconds);
  while (!engine.english().meaning("hello") && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::duration<double>(kSlice));
  }
}

void englishBars(PinyinEngine& engine, const fs::path& folder) {
  for (const char* word : {"hello", "meeting"}) {
    for (const bool below : {false, true}) {
      const auto session = typed(engine, word);
      std::vector<CandidateItem> cells;
      for (int64_t i = 0; i < std::min(kBarCells, candidateCount(*session)); ++i) {
        const Candidate& c = session->candidates()[static_cast<size_t>(i)];
        CandidateItem cell = PreviewRender::barItem(engine, false, i, c);
        cell.isEnglish = c.kind == Candidate::Kind::english;
        cell.meaning = engine.chineseMeaning(c);
        cells.push_back(std::move(cell));
      }
      Bar bar;
      bar.model().setLearningMode(true);
      bar.model().setGlossBelow(below);
      bar.model().setItems(std::move(cells));
      bar.model().setPinyin(session->result().preedit);
      bar.render(folder /
                 (std::string("candidates_en_") + word + (below ? "_below" : "_above") + ".png"));
    }
  }
}

constexpr CandidateLayoutOptions fitOptions(bool learning) {
  return {.learning = learning, .glossBelow = false, .englishFontLevel = 1, .commandHint = true};
}

void fitCheck(PinyinEngine& engine, const fs::path& folder) {
  for (const std::string input :
       {"s", "shu", "shur", "asdjashdjkhhj", "womenmingtianyiqiquchifanba"}) {
    const auto session = typed(engine, input);
    std::vector<CandidateItem> cells;
    for (int64_t i = 0; i < std::min(kPageCells, candidateCount(*session)); ++i) {
      const Candidate& c = session->candidates()[static_cast<size_t>(i)];
      CandidateItem cell = PreviewRender::item(c, i, engine);
      // A sentence is measured with a placeholder: its translation would come later.
      if (c.kind == Candidate::Kind::sentence) {
        cell.gloss = i == 0 ? std::optional<std::string>("…") : std::nullopt;
      }
      cells.push_back(std::move(cell));
    }
    Bar bar;
    const int64_t fits = bar.view().fitCount(cells, kFitWidth, fitOptions(true));
    say("候选窗固定宽度 " + input + "：一页 " + std::to_string(cells.size()) + " 个里放得下 " +
        std::to_string(fits) + " 个");
    cells.resize(static_cast<size_t>(std::clamp<int64_t>(fits, 0, std::ssize(cells))));
    bar.model().setItems(std::move(cells));
    bar.model().setHasMore(fits < candidateCount(*session));
    bar.model().setCommandHint(true);
    bar.model().setMinWidth(kFitWidth);
    bar.render(folder / ("candidates_held_" + text::characterPrefix(input, 8) + ".png"));
  }
}

void waitFor(const std::shared_ptr<bool>& done) {
  while (!*done) PreviewRender::pump(kSlice);
}

void replyPanel(const fs::path& folder) {
  ReplyPromptFile::shared().reloadIfChanged();
  const RepliesWait replies = waitForReplies(MacAI::shared(), kChatMessage, kReplyWaitSeconds);
  if (replies.failed) ++failedRequests;
  ReplyModel& model = *replies.model;
  {
    ReplyWidget view(model, measurer());
    PreviewRender::render(view, folder / "reply.png");
  }
  model.setCollapsed(false);
  model.setStyleNote("按你的说话风格：简短、口语、爱用～");
  model.setContextNote("已参考聊天窗口（截图）");
  model.setSendImage(true);
  model.setContextThumbnail(std::make_shared<const PanelImage>(
      PanelImage{.width = 10, .height = 10, .pixels = std::vector<uint32_t>(100, 0)}));
  {
    ReplyWidget view(model, measurer());
    PreviewRender::render(view, folder / "reply_full.png");
  }
  model.setCollapsed(true);
  {
    ReplyModel loading;
    loading.setPhase(ReplyModel::Phase::loading());
    ReplyWidget view(loading, measurer());
    PreviewRender::render(view, folder / "reply_loading.png");
  }
  {
    ReplyBubbleModel bubble;
    QWidget stack;
    auto* layout = new QVBoxLayout(&stack);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    layout->addWidget(new ReplyBubbleWidget(bubble, measurer()), 0, Qt::AlignLeft);
    layout->addWidget(new ReplyWidget(model, measurer()), 0, Qt::AlignLeft);
    PreviewRender::render(stack, folder / "reply_dropdown.png");
  }
  for (const auto& s : model.items()) say("reply: " + s.tag + " | " + s.text + " | " + s.english);
}

void renderCard(TranslateCardModel& card, const fs::path& path) {
  TranslateCardWidget view(card, measurer());
  PreviewRender::render(view, path);
}

void translateCards(const fs::path& folder) {
  TranslateCardModel replace;
  replace.setTitle("选中翻译");
  replace.setSource("发生堵塞");
  replace.setPhase(TranslateCardModel::Phase::result("There's a blockage."));
  replace.setCanReplace(true);
  renderCard(replace, folder / "card_replace.png");
  replace.setReplaceState(TranslateCardModel::ReplaceState::done);
  renderCard(replace, folder / "card_replaced.png");

  TranslateCardModel words;
  words.setTitle("选中翻译");
  words.setSource(std::string(kBookingSource));
  words.setPhase(TranslateCardModel::Phase::result(std::string(kBookingResult)));
  renderCard(words, folder / "card_result_words.png");
  auto done = std::make_shared<bool>(false);
  WordLookup::shared().lookup("book", kBookingResult, [&words, done](WordLookup::Result result) {
    words.setPicked(TranslateCardModel::PickedWord{
        .word = "book", .entry = result ? std::optional(*result) : std::nullopt});
    *done = true;
  });
  waitFor(done);
  renderCard(words, folder / "card_result_word.png");
}

void renderStrip(TranslationModel& strip, const fs::path& path) {
  TranslationWidget view(strip, measurer());
  PreviewRender::render(view, path);
}

void stripStates(TranslationModel& strip, const fs::path& folder) {
  strip.setSource(std::string(kStripSource));
  strip.setPhase(TranslationModel::Phase::loading());
  {
    TranslationWidget view(strip, measurer());
    renderPadded(&view, folder / "translation_loading.png", 12);
  }
  const auto translation = PreviewRender::translateSync(kStripSource);
  if (!translation) ++failedRequests;
  strip.setPhase(TranslationModel::Phase::result(translation.value_or("（翻译失败）")));
  renderStrip(strip, folder / "translation.png");
  strip.setOffHint(true);
  renderStrip(strip, folder / "translation_hint.png");
  // The advice shown instead of a translation when no AI service is set up: several lines, one
  // of them a long file path.
  std::string advice = SpeechAndTranslation::shared().setupAdvice();
  if (advice.empty()) {
    advice =
        "翻译和释义要用 AI 服务，还没有设置。\n服务地址：在 "
        "/home/user/.config/torvik/com.brovant.inputmethod.torvik.json 里把 cloudBaseURL "
        "设为服务的 https 地址。\n令牌：写进 /home/user/.local/share/Torvik/ai_token。";
  }
  strip.setOffHint(false);
  strip.setPhase(TranslationModel::Phase::failed(advice));
  renderStrip(strip, folder / "translation_failed.png");
}

// Rows of at most 7 cells, each cut to what fits the width, at most six rows; the second row is
// numbered, as the page the user moves through.
std::vector<std::vector<CandidateItem>> gridRows(const InputSession& session,
                                                 const PinyinEngine& engine, const Bar& bar,
                                                 bool learning, double width) {
  std::vector<std::vector<CandidateItem>> rows;
  int64_t start = 0;
  while (rows.size() < kMaxGridRows && start < candidateCount(session)) {
    auto cells = PreviewRender::rowItems(session, learning, engine, start,
                                         std::min(start + kPageCells, candidateCount(session)));
    const int64_t fits = bar.view().fitCount(cells, width, fitOptions(learning));
    // A cell wider than the whole row would stop the walk; it gets a row of its own.
    const int64_t kept = std::clamp<int64_t>(fits, 1, std::ssize(cells));
    cells.resize(static_cast<size_t>(kept));
    if (rows.size() == 1) cells = PreviewRender::renumbered(cells);
    rows.push_back(std::move(cells));
    start += kept;
  }
  return rows;
}

void collapseCheck(const std::vector<std::vector<CandidateItem>>& rows,
                   const std::vector<CandidateItem>& items, double width) {
  Bar bar;
  CandidateModel& model = bar.model();
  model.setLearningMode(true);
  model.setMinWidth(width);
  model.setItems(items);
  FloatingPanel panel(std::make_unique<CandidateBarWidget>(model, bar.sharedView()));
  QWidget* content = panel.rootView();
  if (content == nullptr) return;
  model.setRows(rows);
  PreviewRender::pump(kSlice);
  say("候选窗收起自检：展开时 " + sizeText(content->sizeHint()));
  model.setRows({});
  say("候选窗收起自检：清空 rows 后马上量 " + sizeText(content->sizeHint()));
  PreviewRender::pump(kSlice);
  say("候选窗收起自检：过一轮再量 " + sizeText(content->sizeHint()));
}

void expandedGrids(PinyinEngine& engine, const fs::path& folder) {
  struct Row {
    const char* name;
    const char* letters;
    bool learning;
  };
  for (const Row& row :
       {Row{"shi", "shi", true}, Row{"asdas", "asdas", true}, Row{"shi_plain", "shi", false}}) {
    const auto session = typed(engine, row.letters);
    const double width = row.learning ? kFitWidth : kPlainGridWidth;
    Bar bar;
    const auto rows = gridRows(*session, engine, bar, row.learning, width);
    const std::vector<CandidateItem> items = rows.size() >= 2 ? rows[1]
                                             : rows.empty()   ? std::vector<CandidateItem>{}
                                                              : rows[0];
    CandidateModel& model = bar.model();
    model.setLearningMode(row.learning);
    model.setRows(rows);
    model.setItems(items);
    model.setSelected(items.empty() ? 0 : items.front().id);
    model.setMinWidth(width);
    bar.render(folder / (std::string("candidates_expanded_") + row.name + ".png"));
    if (std::string_view(row.name) == "shi") collapseCheck(rows, items, width);
  }
}

void replyBubbles(const fs::path& folder) {
  ReplyBubbleModel light, dark;
  QWidget stack;
  auto* layout = new QHBoxLayout(&stack);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(20);
  layout->addWidget(new ReplyBubbleWidget(light, measurer()), 0, Qt::AlignVCenter);
  auto* darkFrame = new QWidget;
  darkFrame->setAutoFillBackground(true);
  QPalette palette = darkFrame->palette();
  palette.setColor(QPalette::Window, QColor::fromRgbF(0.15, 0.15, 0.15));
  darkFrame->setPalette(palette);
  auto* darkLayout = new QVBoxLayout(darkFrame);
  darkLayout->setContentsMargins(8, 8, 8, 8);
  darkLayout->addWidget(new ReplyBubbleWidget(dark, measurer()));
  layout->addWidget(darkFrame, 0, Qt::AlignVCenter);
  PreviewRender::render(stack, folder / "reply_bubble.png");
}

void stripPlacement() {
  TranslationModel model;
  TranslationCardPanel card(model, measurer());
  for (const std::string& line : card.selfTestPlacement()) say("译文小条定位 " + line);
}

void stripSizes(TranslationModel& strip, const fs::path& folder) {
  strip.setOffHint(false);
  const std::pair<const char*, const char*> texts[] = {
      {"short", "Ideally,"},
      {"long",
       "I'm in a meeting right now, so I can't talk, but I'll get back to you as soon as it's "
       "over and we can go through the details together."}};
  for (const auto& [name, text] : texts) {
    strip.setPhase(TranslationModel::Phase::result(text));
    TranslationWidget view(strip, measurer());
    say(std::string("译文小条 ") + name + "：窗口量出来的大小 " + sizeText(view.sizeHint()));
    PreviewRender::render(view, folder / (std::string("translation_") + name + ".png"));
  }
}

}  // namespace

RepliesWait waitForReplies(MacAI& ai, std::string_view message, double limit) {
  struct Outcome {
    bool done = false;
    bool failed = false;
  };
  auto model = std::make_shared<ReplyModel>();
  auto outcome = std::make_shared<Outcome>();
  model->setConversation(std::string(message));
  model->setSourceTitle("剪贴板");
  ai.suggestReplies(
      MacAI::ReplyRequest{.conversation = std::string(message)}, false, std::nullopt, std::nullopt,
      [model, outcome](MacAI::RepliesResult result) {
        if (result) {
          const bool any = !result->empty();
          model->setItems(std::move(*result));
          model->setPhase(ReplyModel::Phase::results());
          model->setFilledIndex(any ? std::optional<int64_t>(0) : std::nullopt);
        } else {
          outcome->failed = true;
          model->setPhase(ReplyModel::Phase::message("出错了：" + result.error().message()));
        }
        outcome->done = true;
      });
  for (double waited = 0; !outcome->done && waited < limit; waited += kSlice) {
    PreviewRender::pump(kSlice);
  }
  return {.model = std::move(model), .failed = !outcome->done || outcome->failed};
}

int run(const fs::path& folder) {
  std::error_code ignored;
  fs::create_directories(folder, ignored);
  PinyinEngine* engine = MacEngine::shared();
  if (engine == nullptr) {
    say("engine missing");
    return 1;
  }
  plainBars(*engine, folder);
  awaitEnglishLexicon(*engine);
  englishBars(*engine, folder);
  fitCheck(*engine, folder);
  replyPanel(folder);
  translateCards(folder);
  TranslationModel strip;
  stripStates(strip, folder);
  expandedGrids(*engine, folder);
  replyBubbles(folder);
  stripPlacement();
  stripSizes(strip, folder);
  std::printf("rendered to %s\n", folder.string().c_str());
  std::fflush(stdout);
  if (failedRequests == 0) return 0;
  say(std::to_string(failedRequests) + " 个服务请求失败");
  return 1;
}

}  // namespace torvik::RenderPreview
