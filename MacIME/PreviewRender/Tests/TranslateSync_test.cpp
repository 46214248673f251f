// The blocking translation of the previews over a translation service whose model answers on the
// main queue (as the real one does), fails there, or answers before translate() returns.

#include <gtest/gtest.h>

#include <QApplication>
#include <functional>
#include <string>
#include <vector>

#include "AppKit/QtMainExecutor.h"
#include "Foundation/Dispatch.h"
#include "Foundation/SettingsStore.h"
#include "IMECore/AI/MacTranslator.h"
#include "IMECore/AI/PromptFiles.h"
#include "MacIME/PreviewRender/ReplyDemos.h"
#include "TestSupport/TempFolder.h"

namespace torvik {
namespace {

struct Case {
  const char* name;
  // How the model answers a request.
  std::function<void(AICompletion)> answer;
  std::optional<std::string> translation;
};

TEST(TranslateSync, WaitsForTheServiceOnTheEventLoop) {
  const std::vector<Case> cases = {
      {"answered later on the main queue",
       [](AICompletion completion) {
         platform::mainQueue().asyncAfter(0.2, [c = std::make_shared<AICompletion>(
                                                    std::move(completion))] {
           (*c)(std::string("Hello"));
         });
       },
       "Hello"},
      {"failed on the main queue",
       [](AICompletion completion) {
         platform::mainQueue().async(
             [c = std::make_shared<AICompletion>(std::move(completion))] {
               (*c)(std::unexpected(AIError::http(500)));
             });
       },
       std::nullopt},
      {"answered before translate() returns",
       [](AICompletion completion) { completion(std::string("Hi")); }, "Hi"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempFolder folder;
    MacTranslator::Environment environment;
    environment.chat = [&c](MacAI::ChatRequest, AICompletion completion) {
      c.answer(std::move(completion));
    };
    environment.settings = std::make_shared<platform::SettingsStore>(folder.path(), "suite");
    environment.promptFile = std::make_shared<TranslatePromptFile>(folder.path());
    MacTranslator::setShared(std::make_shared<MacTranslator>(std::move(environment)));
    EXPECT_EQ(PreviewRender::translateSync("你好"), c.translation);
  }
  MacTranslator::setShared(nullptr);
}

}  // namespace
}  // namespace torvik

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  auto executor = torvik::platform::QtMainExecutor::make();
  executor->installAsMainQueue();
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
