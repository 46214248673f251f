// The mock chat windows put through the capture step: every drawn line must come back with its
// text and box, and the speaker attribution over the recognised lines must name the sender of the
// last message. The table of drawn against recognised lines is printed for a person to read.

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QString>
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "IMECore/AI/ChatRoles.h"
#include "MacIME/PreviewRender/MockChatWindows.h"
#include "MacIME/ScreenContext/ScreenContext.h"

namespace torvik {
namespace {

struct Fixture {
  std::string label;
  QImage image;
  std::vector<DrawnText> drawn;
};

std::vector<Fixture> fixtures() {
  std::vector<Fixture> all;
  for (const char* style : {"light", "dark", "single"}) {
    MockChatWindow window = MockChatWindow::makeDefault();
    window.style = style;
    Fixture fixture{std::string("mock ") + style, {}, {}};
    fixture.image = window.render(&fixture.drawn);
    all.push_back(std::move(fixture));
  }
  for (size_t j = 0; j < RoleScenario::all().size(); ++j) {
    Fixture fixture{"roles " + std::to_string(j), {}, {}};
    fixture.image = RoleMockWindow{RoleScenario::all()[j]}.render(&fixture.drawn);
    all.push_back(std::move(fixture));
  }
  return all;
}

std::string withoutSpaces(std::string text) {
  std::erase(text, ' ');
  return text;
}

// Spaces between Chinese and other text are not recovered ("昨天 21:03" reads "昨天21:03"), so
// texts are compared without spaces. The name lines of the all-left scenarios end in a random
// digit, which is compared as any digit.
bool sameText(const std::string& drawn, const std::string& read) {
  std::string a = withoutSpaces(drawn);
  std::string b = withoutSpaces(read);
  if (a.size() == b.size() && a.ends_with(":2") == false && a.size() > 5 &&
      a.compare(a.size() - 5, 4, "10:2") == 0 && b.size() > 0 && b.back() >= '1' &&
      b.back() <= '9') {
    a.back() = b.back();
  }
  return a == b;
}

// Full-width punctuation keeps its ink in the left half of its advance.
double rightSlack(const std::string& text) {
  for (const char* mark : {"？", "，", "）", "。", "！", "："}) {
    if (text.ends_with(mark)) return 12;
  }
  return 6;
}

// Character accuracy: 1 - edit distance / drawn length, over code points without spaces.
std::u32string codePoints(const std::string& text) {
  return QString::fromStdString(withoutSpaces(text)).toStdU32String();
}
size_t editDistance(const std::u32string& a, const std::u32string& b) {
  std::vector<size_t> row(b.size() + 1);
  for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    size_t diagonal = row[0];
    row[0] = i;
    for (size_t j = 1; j <= b.size(); ++j) {
      const size_t up = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diagonal = up;
    }
  }
  return row[b.size()];
}

// The recognised line lying on the drawn line: its vertical middle inside the drawn line's box
// and overlapping it sideways.
const ScreenLine* lineOn(const std::vector<ScreenLine>& lines, const QRectF& rect, double width,
                         double height) {
  const ScreenLine* best = nullptr;
  for (const auto& line : lines) {
    const double middle = (line.top + line.height / 2) * height;
    const double left = line.minX * width;
    const double right = line.maxX * width;
    if (middle < rect.top() || middle > rect.bottom()) continue;
    if (right < rect.left() || left > rect.right()) continue;
    if (!best || std::abs(left - rect.left()) < std::abs(best->minX * width - rect.left())) {
      best = &line;
    }
  }
  return best;
}

TEST(MockChatRecognition, EveryDrawnLineComesBackWithItsTextAndBox) {
  size_t linesRight = 0, linesAll = 0, boxesRight = 0, characters = 0, characterErrors = 0;
  for (const auto& fixture : fixtures()) {
    SCOPED_TRACE(fixture.label);
    const auto lines = ScreenContext::recognizeLines(fixture.image, false);
    ASSERT_TRUE(lines.has_value()) << lines.error().detail;
    const double width = fixture.image.width();
    const double height = fixture.image.height();
    std::printf("== %s: %zu lines drawn, %zu recognised\n", fixture.label.c_str(),
                fixture.drawn.size(), lines->size());
    for (const auto& drawn : fixture.drawn) {
      const ScreenLine* read = lineOn(*lines, drawn.rect, width, height);
      const bool textRight = read && sameText(drawn.text, read->text);
      // Boxes hug the ink, the drawn box is the font's whole line: the left edge within 3
      // pixels, the right within 6 (the last glyph's side bearing), the ink inside the line.
      const bool boxRight =
          read && std::abs(read->minX * width - drawn.rect.left()) <= 3 &&
          std::abs(read->maxX * width - drawn.rect.right()) <= rightSlack(drawn.text) &&
          read->top * height >= drawn.rect.top() - 2 &&
          (read->top + read->height) * height <= drawn.rect.bottom() + 2;
      ++linesAll;
      const auto truth = codePoints(drawn.text);
      characters += truth.size();
      characterErrors += std::min(truth.size(), editDistance(truth, codePoints(read ? read->text : "")));
      linesRight += textRight ? 1 : 0;
      boxesRight += boxRight ? 1 : 0;
      std::printf("  %s%s | %-24s | %-24s | drawn x %.0f-%.0f y %.0f-%.0f | read x %.0f-%.0f y %.0f-%.0f\n",
                  textRight ? "✓" : "✗", boxRight ? "✓" : "✗", drawn.text.c_str(),
                  read ? read->text.c_str() : "(none)", drawn.rect.left(), drawn.rect.right(),
                  drawn.rect.top(), drawn.rect.bottom(), read ? read->minX * width : 0,
                  read ? read->maxX * width : 0, read ? read->top * height : 0,
                  read ? (read->top + read->height) * height : 0);
    }
  }
  std::printf("lines read right: %zu/%zu, boxes right: %zu/%zu, characters right: %zu/%zu\n",
              linesRight, linesAll, boxesRight, linesAll, characters - characterErrors,
              characters);
  // What the packaged fast models reach on these windows (see the table); a change that reads
  // worse fails here.
  EXPECT_GE(linesRight * 100, linesAll * 84);
  EXPECT_GE(boxesRight * 100, linesAll * 94);
  EXPECT_GE((characters - characterErrors) * 100, characters * 94);
}

TEST(MockChatRecognition, TheDefaultWindowIsCutToItsConversation) {
  const QImage image = MockChatWindow::makeDefault().render();
  const auto capture = ScreenContext::makeCapture(image, true);
  ASSERT_TRUE(capture.has_value());
  EXPECT_TRUE(capture->cropped);
  // The chat list and the rail end at 277 pixels (56 + 220 + the divider).
  EXPECT_EQ(capture->image.width(), MockChatWindow::kWidth - 278);
  EXPECT_EQ(capture->image.height(), MockChatWindow::kHeight);
  EXPECT_EQ(capture->text.find("记得按时吃饭"), std::string::npos) << "the chat list stays out";
  EXPECT_NE(capture->text.find("那你周六来吗？顺便聊聊"), std::string::npos) << capture->text;
  EXPECT_EQ(capture->lines, static_cast<int64_t>(capture->layout.size()));
}

TEST(MockChatRecognition, TheLastSenderOfEveryScenarioIsNamed) {
  const auto& scenarios = RoleScenario::all();
  ASSERT_EQ(scenarios.size(), 7u);
  int right = 0;
  for (size_t j = 0; j < scenarios.size(); ++j) {
    const auto& scenario = scenarios[j];
    SCOPED_TRACE(scenario.name);
    const auto capture = ScreenContext::makeCapture(RoleMockWindow{scenario}.render(), true);
    ASSERT_TRUE(capture.has_value());
    std::vector<std::string> mine;
    if (scenario.mineKnown) {
      for (const auto& message : scenario.messages) {
        if (message.mine) mine.push_back(message.text);
      }
    }
    const auto turns = ChatRoles::turns(capture->layout, mine, scenario.draft);
    const auto last = ChatRoles::last(turns);
    const ChatSpeaker truth =
        scenario.messages.back().mine ? ChatSpeaker::me : ChatSpeaker::them;
    const bool confident = ChatRoles::confident(turns);
    std::printf("[%zu] %s: %s, last %s\n%s\n", j, scenario.name.c_str(),
                confident ? "confident" : "not confident",
                last ? std::string(rawValue(last->speaker)).c_str() : "-",
                ChatRoles::transcript(turns, 2400).c_str());
    // Every message of a left-aligned channel without known messages could be anybody's: the
    // attribution must then say it does not know rather than guess.
    if (scenario.allLeft && !scenario.mineKnown) {
      EXPECT_FALSE(confident);
      ++right;
      continue;
    }
    EXPECT_TRUE(confident);
    ASSERT_TRUE(last.has_value());
    EXPECT_EQ(last->speaker, truth);
    if (confident && last && last->speaker == truth) ++right;
  }
  std::printf("last sender right: %d/%zu\n", right, scenarios.size());
}

}  // namespace
}  // namespace torvik

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
