#include "MacIME/PreviewRender/PreviewRender.h"

#include <QBuffer>
#include <QByteArray>
#include <QColor>
#include <QEventLoop>
#include <QPainter>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string_view>

#include "Foundation/AtomicFile.h"
#include "IMECore/Candidates/Candidate.h"
#include "IMECore/Engine/PinyinEngine.h"
#include "IMECore/InputSession/InputSession.h"
#include "MacIME/HoldLookup/HoldLookup.h"
#include "MacIME/ImageTranslate/ImageSelfTest.h"
#include "MacIME/MacServices/MacSettings.h"
#include "MacIME/Panels/PanelRender.h"
#include "MacIME/PreviewRender/AudioTest.h"
#include "MacIME/PreviewRender/BarAndToastPreviews.h"
#include "MacIME/PreviewRender/CardClickTest.h"
#include "MacIME/PreviewRender/DeveloperModes.h"
#include "MacIME/PreviewRender/DictTest.h"
#include "MacIME/PreviewRender/ImageUITest.h"
#include "MacIME/PreviewRender/LatencyTest.h"
#include "MacIME/PreviewRender/QtDemo.h"
#include "MacIME/PreviewRender/RelayLatencyTest.h"
#include "MacIME/PreviewRender/RenderPreview.h"
#include "MacIME/PreviewRender/ReplyDemos.h"
#include "MacIME/PreviewRender/ReplyModes.h"
#include "MacIME/PreviewRender/SentenceChecks.h"
#include "MacIME/PreviewRender/WordPackTests.h"

namespace torvik::PreviewRender {
namespace {

constexpr int kMargin = 12;
constexpr double kGrey = 0.93;
constexpr std::string_view kCorrectionComment = "纠错";
constexpr int64_t kPageSize = 7;

int printed(const SentenceChecks::Report& report) {
  for (const auto& line : report.lines) std::printf("%s\n", line.c_str());
  std::fflush(stdout);
  return report.status;
}

}  // namespace

std::optional<int> runIfRequested(std::span<const std::string> arguments) {
  const auto request = DeveloperModes::requested(arguments);
  if (!request) return std::nullopt;
  switch (request->row->mode) {
    case DeveloperModes::Mode::latencyTest:
      return LatencyTest::run();
    case DeveloperModes::Mode::sensitiveTest:
      return printed(SentenceChecks::sensitiveTest(&SensitiveInput::judge));
    case DeveloperModes::Mode::sentenceLengthTest:
      return printed(SentenceChecks::sentenceLengthTest(
          request->words, MacSettings::shared().sentenceTranslationMaxChars()));
    case DeveloperModes::Mode::candidatePreview:
      return BarAndToastPreviews::runCandidatePreview(request->words.front());
    case DeveloperModes::Mode::updateToastPreview:
      return BarAndToastPreviews::runUpdateToastPreview(request->words.front());
    case DeveloperModes::Mode::phraseGlossTest:
      return WordPackTests::runPhraseGloss(request->words);
    case DeveloperModes::Mode::cloudLexiconTest:
      return WordPackTests::runCloudLexicon(request->words);
    case DeveloperModes::Mode::dictTest:
      return DictTest::run(request->words);
    case DeveloperModes::Mode::audioTest:
      return AudioTest::run(request->words);
    case DeveloperModes::Mode::contextDemo:
      return contextDemo(request->words.front());
    case DeveloperModes::Mode::imageTranslate:
      return ImageTranslate::selfTest(request->words[0], request->words[1],
                                      std::ranges::find(arguments, "--no-ai") == arguments.end());
    case DeveloperModes::Mode::holdLookupTest:
      return HoldLookup::selfTest(request->words.front());
    case DeveloperModes::Mode::imageUITest:
      return ImageUITest::run(request->words[0], request->words[1]);
    case DeveloperModes::Mode::aiRelayTest:
      return RelayLatencyTest::run(request->words);
    case DeveloperModes::Mode::langDemo:
      return ReplyModes::langDemo();
    case DeveloperModes::Mode::replySpeed:
      return ReplyModes::replySpeed();
    case DeveloperModes::Mode::styleDemo:
      return ReplyModes::styleDemo();
    case DeveloperModes::Mode::qtDemo:
      return QtDemo::run(request->words.front());
    case DeveloperModes::Mode::cardClickTest:
      return CardClickTest::run(arguments);
    case DeveloperModes::Mode::renderPreview:
      return RenderPreview::run(request->words.front());
    case DeveloperModes::Mode::rolesDemo:
      return rolesDemo(request->words.front());
    default:
      std::printf("%.*s: this mode is not in this build\n",
                  static_cast<int>(request->row->flag.size()), request->row->flag.data());
      std::fflush(stdout);
      return 1;
  }
}

void say(const std::string& line) {
  std::printf("%s\n", line.c_str());
  std::fflush(stdout);
}

void pump(double seconds) {
  if (!(seconds > 0)) return;
  QEventLoop loop;
  QTimer::singleShot(static_cast<int>(std::min(seconds, 86400.0) * 1000), &loop, &QEventLoop::quit);
  loop.exec();
}

QImage renderImage(QWidget& view) {
  const QImage inner = renderView(view);
  QImage image(inner.width() + 2 * kMargin, inner.height() + 2 * kMargin,
               QImage::Format_ARGB32_Premultiplied);
  image.fill(QColor::fromRgbF(kGrey, kGrey, kGrey, 1));
  QPainter painter(&image);
  painter.drawImage(QPoint(kMargin, kMargin), inner);
  painter.end();
  return image;
}

void render(QWidget& view, const std::filesystem::path& path) { writePNG(renderImage(view), path); }

void writePNG(const QImage& image, const std::filesystem::path& path) {
  if (image.isNull()) return;
  QByteArray bytes;
  QBuffer buffer(&bytes);
  if (!buffer.open(QIODevice::WriteOnly) || !image.save(&buffer, "PNG")) return;
  static_cast<void>(platform::AtomicFile::writeAtomically(
      path, std::string_view(bytes.constData(), static_cast<size_t>(bytes.size())),
      {.mode = 0644, .createFolders = false}));
}

double median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::ranges::sort(values);
  return values[values.size() / 2];
}

std::vector<CandidateItem> items(std::span<const SampleCandidate> samples) {
  std::vector<CandidateItem> cells;
  for (size_t n = 0; n < samples.size(); ++n) {
    cells.push_back({.id = static_cast<int64_t>(n),
                     .label = std::to_string(n + 1),
                     .text = samples[n].text,
                     .gloss = samples[n].gloss,
                     .isEnglish = samples[n].isEnglish});
  }
  return cells;
}

std::vector<CandidateItem> page(std::span<const SampleCandidate> table, int64_t start, bool labels,
                                bool learning) {
  std::vector<CandidateItem> cells;
  const auto end = std::min<int64_t>(start + kPageSize, static_cast<int64_t>(table.size()));
  for (int64_t i = std::max<int64_t>(start, 0); i < end; ++i) {
    const auto& sample = table[static_cast<size_t>(i)];
    cells.push_back({.id = i,
                     .label = labels ? std::to_string(i - start + 1) : std::string(),
                     .text = sample.text,
                     .gloss = learning ? sample.gloss : std::nullopt,
                     .note = sample.note});
  }
  return cells;
}

std::vector<CandidateItem> renumbered(std::span<const CandidateItem> cells) {
  std::vector<CandidateItem> result;
  for (size_t n = 0; n < cells.size(); ++n) {
    result.push_back({.id = cells[n].id,
                      .label = std::to_string(n + 1),
                      .text = cells[n].text,
                      .gloss = cells[n].gloss,
                      .note = cells[n].note});
  }
  return result;
}

namespace {

std::optional<std::string> noteOf(const Candidate& candidate) {
  if (candidate.comment && *candidate.comment != kCorrectionComment) return candidate.comment;
  return std::nullopt;
}

std::optional<std::string> engineGloss(const Candidate& candidate, const PinyinEngine& engine) {
  if (candidate.kind == Candidate::Kind::sentence) return std::nullopt;
  return engine.gloss(candidate);
}

}  // namespace

CandidateItem item(const Candidate& candidate, int64_t n, const PinyinEngine& engine) {
  return barItem(engine, false, n, candidate);
}

CandidateItem barItem(const PinyinEngine& engine, bool translateFirst, int64_t i,
                      const Candidate& candidate, const BlockingTranslate& translate) {
  auto gloss = engineGloss(candidate, engine);
  if (!gloss && i == 0 && translateFirst) {
    gloss = translate ? translate(candidate.text) : translateSync(candidate.text);
  }
  return {.id = i,
          .label = std::to_string(i + 1),
          .text = candidate.text,
          .gloss = std::move(gloss),
          .note = noteOf(candidate)};
}

std::vector<CandidateItem> rowItems(const InputSession& session, bool learning,
                                    const PinyinEngine& engine, int64_t lo, int64_t hi) {
  const auto& candidates = session.candidates();
  std::vector<CandidateItem> cells;
  for (int64_t i = std::max<int64_t>(lo, 0);
       i < std::min<int64_t>(hi, static_cast<int64_t>(candidates.size())); ++i) {
    const auto& candidate = candidates[static_cast<size_t>(i)];
    cells.push_back({.id = i,
                     .text = candidate.text,
                     .gloss = learning ? engineGloss(candidate, engine) : std::nullopt,
                     .note = noteOf(candidate)});
  }
  return cells;
}

std::vector<WordTapText::Token> tapWords(std::span<const WordTapText::Token> tokens) {
  std::vector<WordTapText::Token> kept;
  for (const auto& token : tokens) {
    if (token.word == "feature" || token.word == "drag") kept.push_back(token);
  }
  return kept;
}

}  // namespace torvik::PreviewRender
