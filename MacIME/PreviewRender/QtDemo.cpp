#include "MacIME/PreviewRender/QtDemo.h"

#include <QFont>
#include <QImage>
#include <QPainter>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "IMECore/AI/MacAI.h"
#include "MacIME/MacServices/MacSettings.h"
#include "MacIME/Panels/QtTextMeasurer.h"
#include "MacIME/PreviewRender/PreviewRender.h"
#include "MacIME/QuickTranslate/QuickTranslateCard.h"
#include "MacIME/QuickTranslate/QuickTranslateStart.h"
#include "MacIME/QuickTranslate/TranslateCardModel.h"
#include "MacIME/QuickTranslate/TranslateCardWidget.h"
#include "MacIME/QuickTranslate/WordLookup.h"
#include "MacIME/ScreenshotTranslate/ScreenshotBall.h"
#include "MacIME/ScreenshotTranslate/ScreenshotBarModel.h"
#include "MacIME/ScreenshotTranslate/ScreenshotBarWidget.h"
#include "MacIME/ScreenshotTranslate/ScreenshotTranslation.h"
#include "MacIME/SelectionBar/SelectionBarModel.h"
#include "MacIME/SelectionBar/SelectionBarWidget.h"

namespace torvik::QtDemo {
namespace {

namespace fs = std::filesystem;
using Phase = TranslateCardModel::Phase;

constexpr double kSlice = 0.05;
constexpr int kLocalTries = 60;
constexpr std::string_view kImageText =
    "Apple announced a new feature that lets you translate any text on screen.\n"
    "Just press the shortcut and drag to select the area you want to read.";
constexpr std::string_view kChatMessage = "周末团建你来吗？大家都报名了，就差你了";
constexpr std::string_view kMail =
    "Hi Daniel,\n\nThanks for the proposal. Our team reviewed it and we like the direction. "
    "Could you break the pricing down by module and move the delivery up to mid-November? "
    "A revised version by Friday would be great.\n\nBest,\nMaria";
constexpr std::string_view kLoadingWord = "announced";

void say(const std::string& text) {
  std::printf("%s\n", text.c_str());
  std::fflush(stdout);
}

void waitFor(const std::shared_ptr<bool>& done) {
  while (!*done) PreviewRender::pump(kSlice);
}

// What the steps ran and how many of their service requests failed.
struct Run {
  fs::path folder;
  QuickTranslatorService& translator;
  int failed = 0;
};

QImage sampleImage() {
  QImage image(760, 120, QImage::Format_RGB32);
  image.fill(Qt::white);
  QPainter painter(&image);
  QFont font = painter.font();
  font.setPixelSize(20);
  painter.setFont(font);
  painter.setPen(Qt::black);
  painter.drawText(QRect(16, 16, 760 - 32, 120 - 32),
                   Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap,
                   QString::fromUtf8(kImageText.data(), static_cast<int>(kImageText.size())));
  painter.end();
  return image;
}

// The translation of `text`, waited for; none on failure.
std::optional<std::string> translated(Run& run, std::string_view text) {
  auto done = std::make_shared<bool>(false);
  std::optional<std::string> answer;
  run.translator.translate(text, nullptr, [&answer, done](AIResult result) {
    if (result) answer = std::move(*result);
    *done = true;
  });
  waitFor(done);
  if (!answer) ++run.failed;
  return answer;
}

void render(TranslateCardModel& card, const fs::path& path) {
  TranslateCardWidget view(card, QtTextMeasurer::shared());
  PreviewRender::render(view, path);
}

void printTranslations(Run& run, const std::string& text) {
  for (const std::string_view source : {std::string_view(text), kChatMessage}) {
    const auto translation = translated(run, source);
    say(std::string(QuickTranslatorService::isMostlyChinese(source) ? "== 译文（中→英）："
                                                                    : "== 译文（→中）：") +
        " " + translation.value_or("失败"));
  }
}

void localLookups() {
  WordLookup& lookup = WordLookup::shared();
  lookup.warmUp();
  std::optional<std::string> apple;
  for (int tries = 0; tries < kLocalTries; ++tries) {
    if ((apple = lookup.local("apple"))) break;
    PreviewRender::pump(kSlice);
  }
  say("== 本地反查：apple → " + apple.value_or("无") + " · features → " +
      lookup.local("features").value_or("无"));
}

void tappedWords(Run& run, TranslateCardModel& card, const std::string& text) {
  std::vector<WordTapText::Token> tokens;
  for (auto& paragraph : WordTapText::tokenize(text)) {
    tokens.insert(tokens.end(), paragraph.begin(), paragraph.end());
  }
  for (const auto& token : PreviewRender::tapWords(tokens)) {
    auto done = std::make_shared<bool>(false);
    WordLookup::shared().lookup(
        token.word, token.sentence, [&run, &card, &token, done](WordLookup::Result result) {
          say("== 单词 " + token.word + "（" + token.sentence + "）： " +
              (result ? result->phonetic + " | " + result->meaning + " | " + result->other
                      : std::string("失败")));
          if (!result) ++run.failed;
          card.setPicked(TranslateCardModel::PickedWord{
              .word = token.word, .entry = result ? std::optional(*result) : std::nullopt});
          *done = true;
        });
    waitFor(done);
  }
  render(card, run.folder / "card_word.png");
  card.setPicked(
      TranslateCardModel::PickedWord{.word = std::string(kLoadingWord), .entry = std::nullopt});
  render(card, run.folder / "card_word_loading.png");
}

void ballAndBar(const fs::path& folder) {
  {
    ScreenshotBall ball(MacSettings::shared().store(), [] {});
    PreviewRender::writePNG(ball.window().grab().toImage(), folder / "ball.png");
  }
  SelectionBarModel bar;
  bar.setCanSpeak(true);
  SelectionBarWidget view(bar, QtTextMeasurer::shared());
  PreviewRender::render(view, folder / "bar.png");
  ScreenshotBarModel shotBar;
  ScreenshotBarWidget shotBarView(shotBar, QtTextMeasurer::shared());
  PreviewRender::render(shotBarView, folder / "shotbar.png");
}

void replyCard(Run& run) {
  TranslateCardModel card;
  card.setTitle("帮我回复");
  card.setMode(TranslateCardMode::reply);
  card.setSource(std::string(kMail));
  auto done = std::make_shared<bool>(false);
  MacAI::ReplyHandlers handlers;
  handlers.onUpdate = [](const std::vector<ReplySuggestion>&) {};
  handlers.completion = [&run, &card, done](MacAI::RepliesResult result) {
    card.setReplies(result ? *result : std::vector<ReplySuggestion>{});
    card.setPhase(Phase::result(""));
    card.setCopiedIndex(0);
    *done = true;
    if (!result) ++run.failed;
    for (const auto& s : result.value_or(std::vector<ReplySuggestion>{})) {
      say("== 回复： " + s.tag + " " + s.text);
    }
  };
  auto task =
      MacAI::shared().streamReplies(MacAI::ReplyRequest{.conversation = std::string(kMail)},
                                    QuickTranslateCard::replyExtraSystem(), std::move(handlers));
  waitFor(done);
  render(card, run.folder / "card_reply.png");
}

void summaryCard(Run& run) {
  TranslateCardModel card;
  card.setTitle("总结");
  card.setMode(TranslateCardMode::summary);
  card.setSource(std::string(kMail));
  auto done = std::make_shared<bool>(false);
  MacAI::ChatRequest request;
  request.system = QuickTranslateCard::summarySystem();
  request.user = std::string(kMail);
  request.kind = "chat";
  MacAI::shared().chat(std::move(request), [&run, &card, done](AIResult result) {
    card.setPhase(Phase::result(result ? *result : std::string("失败")));
    if (!result) ++run.failed;
    *done = true;
  });
  waitFor(done);
  render(card, run.folder / "card_summary.png");
}

}  // namespace

int run(const fs::path& folder) {
  std::error_code ignored;
  fs::create_directories(folder, ignored);
  startQuickTranslateCard();
  auto* translator = dynamic_cast<QuickTranslatorService*>(&QuickTranslator::shared());
  if (translator == nullptr) return 1;
  Run run{.folder = folder, .translator = *translator};

  const std::string text = ScreenshotTranslation::recognizeText(sampleImage()).value_or("");
  say("== 识别： " + text);
  printTranslations(run, text);

  TranslateCardModel card;
  card.setTitle("截图翻译");
  card.setSource(text);
  card.setPhase(Phase::result(translated(run, text).value_or("")));
  render(card, folder / "card.png");
  card.setShowSource(true);
  render(card, folder / "card_source.png");

  localLookups();
  tappedWords(run, card, text);
  ballAndBar(folder);

  TranslateCardModel extract;
  extract.setTitle("截图里的文字");
  extract.setMode(TranslateCardMode::extract);
  extract.setSource(text);
  extract.setPhase(Phase::result(text));
  render(extract, folder / "card_extract.png");

  replyCard(run);
  summaryCard(run);
  stopQuickTranslateCard();
  if (run.failed == 0) return 0;
  say(std::to_string(run.failed) + " 个服务请求失败");
  return 1;
}

}  // namespace torvik::QtDemo
