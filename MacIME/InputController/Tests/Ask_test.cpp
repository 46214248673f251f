// Opening the companion app's Ask window: the URL the question travels in, and the launch of a
// stand-in for the app that records the arguments it was given.

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "IMECore/L10n/L10n.h"
#include "MacIME/InputController/Tests/ControllerFixture.h"
#include "MacIME/MacServices/CompanionApp.h"
#include "TestSupport/TempFolder.h"

namespace torvik::test {
namespace {

// The values of the URL's query items in order, decoded.
std::vector<std::pair<std::string, std::string>> queryItems(std::string_view url) {
  std::vector<std::pair<std::string, std::string>> items;
  const size_t question = url.find('?');
  if (question == std::string_view::npos) return items;
  auto decode = [](std::string_view text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
      if (text[i] == '%' && i + 2 < text.size()) {
        out += static_cast<char>(std::stoi(std::string(text.substr(i + 1, 2)), nullptr, 16));
        i += 2;
      } else {
        out += text[i];
      }
    }
    return out;
  };
  std::string_view query = url.substr(question + 1);
  while (!query.empty()) {
    const size_t amp = query.find('&');
    const std::string_view item = query.substr(0, amp);
    const size_t equals = item.find('=');
    items.emplace_back(std::string(item.substr(0, equals)), decode(item.substr(equals + 1)));
    query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
  }
  return items;
}

class AskTest : public ControllerTest {
 protected:
  AskTest() { L10n::setLanguage("zh-Hans"); }
  ~AskTest() override { CompanionApp::setPath({}); }
  TempFolder folder_;
};

TEST_F(AskTest, TheQuestionTravelsTrimmedCutAndEncodedWithThePlaceToOpen) {
  using Items = std::vector<std::pair<std::string, std::string>>;
  const std::string long5000 = std::string(1000, 'a') + std::string(4000, 'b');
  struct Case {
    const char* name;
    std::string question;
    platform::Rect caret;
    std::optional<int32_t> pid;
    Items items;
  };
  const Case cases[] = {
      {"trimmed, fractions dropped, no pid", "\n\n 你好 & a=b+c?\n第二行 \n", {{120.7, 640.2}, {1, 18.9}},
       std::nullopt,
       Items{{"q", "你好 & a=b+c?\n第二行"}, {"x", "120"}, {"y", "640"}, {"h", "18"}, {"src", "cmd"}}},
      {"pid between h and src", "hi", {{-3.5, 0}, {1, 20}}, 4242,
       Items{{"q", "hi"}, {"x", "-3"}, {"y", "0"}, {"h", "20"}, {"pid", "4242"}, {"src", "cmd"}}},
      {"the last 4000 characters", long5000, {{0, 0}, {0, 0}}, std::nullopt,
       Items{{"q", std::string(4000, 'b')}, {"x", "0"}, {"y", "0"}, {"h", "0"}, {"src", "cmd"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string url = TorvikInputController::askURL(c.question, c.caret, c.pid, "cmd");
    EXPECT_TRUE(url.starts_with("zefra-ime://ask?q=")) << url;
    EXPECT_EQ(url.find_first_of(" \n"), std::string::npos) << url;
    EXPECT_EQ(queryItems(url), c.items);
  }
}

TEST_F(AskTest, TheAppIsStartedWithAnArgumentVectorAndCounted) {
  const auto app = folder_.path() / "Zefra";
  const auto record = folder_.path() / "arguments";
  {
    std::ofstream script(app);
    script << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" << record.string()
           << ".tmp' && mv '" << record.string() << ".tmp' '" << record.string() << "'\n";
  }
  ::chmod(app.c_str(), 0755);
  CompanionApp::setPath(app);

  TorvikInputController::openAskWindow("  it's $(rm -rf ~) `x` ; 你好  ", {{10, 20}, {1, 18}}, 77, "sel");
  for (int i = 0; i < 500 && !std::filesystem::exists(record); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  std::ifstream in(record);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "--ask");
  EXPECT_EQ(queryItems(lines[1]).front().second, "it's $(rm -rf ~) `x` ; 你好");
  EXPECT_EQ(queryItems(lines[1]).back(), (std::pair<std::string, std::string>{"src", "sel"}));
}

TEST_F(AskTest, WithoutTheAppTheUserIsTold) {
  CompanionApp::setPath(folder_.path() / "missing");
  ::setenv("XDG_DATA_HOME", (folder_.path() / "none").c_str(), 1);
  ::setenv("XDG_DATA_DIRS", (folder_.path() / "none").c_str(), 1);
  TorvikInputController::openAskWindow("hi", {{10, 20}, {1, 18}}, std::nullopt, "shot");
  EXPECT_EQ(TorvikInputController::lastHint(), "没找到 Zefra 设置 App，问 AI 用不了");
  ::unsetenv("XDG_DATA_HOME");
  ::unsetenv("XDG_DATA_DIRS");
}

}  // namespace
}  // namespace torvik::test
