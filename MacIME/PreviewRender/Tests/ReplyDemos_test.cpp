#include "MacIME/PreviewRender/ReplyDemos.h"

#include <gtest/gtest.h>

#include <QImage>
#include <filesystem>
#include <vector>

#include "TestSupport/TempFolder.h"

namespace torvik::PreviewRender {
namespace {

struct FilterCase {
  const char* value;
  std::optional<std::set<int64_t>> cases;
};

TEST(CaseFilter, KeepsWholeDecimalPiecesBetweenCommas) {
  const std::vector<FilterCase> table = {
      {nullptr, std::nullopt},
      {"", std::set<int64_t>{}},
      {"1", std::set<int64_t>{1}},
      {"0,2", std::set<int64_t>{0, 2}},
      {"1,,3", std::set<int64_t>{1, 3}},
      {" 1", std::set<int64_t>{}},
      {"one", std::set<int64_t>{}},
      {"2,x,4", std::set<int64_t>{2, 4}},
      {"+3,-1", std::set<int64_t>{3, -1}},
      {"+,-", std::set<int64_t>{}},
      {"1.5", std::set<int64_t>{}},
      {"99999999999999999999", std::set<int64_t>{}},
  };
  for (const auto& c : table) {
    EXPECT_EQ(caseFilter(c.value), c.cases) << (c.value ? c.value : "(unset)");
  }
}

TEST(ModelVerdict, ReadsTheQuotedLastField) {
  const std::vector<std::pair<std::string, std::string>> table = {
      {R"([{"tag":"a","text":"好"}])", "?"},
      {R"({"replies":[],"last":"我"})", "我"},
      {R"({"last":"我们"})", "对方"},
      {R"({"last":"对方"})", "对方"},
      {R"({"last":"我","note":"不是\"对方\""})", "我"},
      {R"({"note":"\"我\"","last":"对方"})", "对方"},
      {R"({"last": "？"})", "对方"},
      {"", "?"},
  };
  for (const auto& [answer, verdict] : table) EXPECT_EQ(modelVerdict(answer), verdict) << answer;
}

TEST(ContextDemo, AWindowThatCouldNotBeDrawnEndsItSilentlyAndFails) {
  test::TempFolder folder;
  const auto dir = folder.path() / "demo";
  testing::internal::CaptureStdout();
  EXPECT_EQ(contextDemo(dir, QImage()), 1);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_TRUE(std::filesystem::is_directory(dir));
  EXPECT_TRUE(std::filesystem::is_empty(dir));
}

}  // namespace
}  // namespace torvik::PreviewRender
