#include "MacIME/PreviewRender/WordPackTests.h"

#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "IMECore/AI/MacTranslator.h"
#include "IMECore/AI/TranslatePrompt.h"
#include "IMECore/Auxiliary/PhraseGloss.h"
#include "IMECore/Cloud/CloudLexicon.h"
#include "IMECore/Cloud/CloudLexiconInfo.h"
#include "IMECore/Cloud/CloudLexiconUpdate.h"
#include "IMECore/Engine/PinyinEngine.h"
#include "IMECore/InputSession/InputSession.h"
#include "IMECore/Text/Text.h"
#include "MacIME/CloudLexiconSync/CloudLexiconSync.h"
#include "MacIME/CloudLexiconSync/CloudPackSwap.h"
#include "MacIME/MacServices/MacEngine.h"
#include "MacIME/PreviewRender/PreviewRender.h"
#include "MacShared/DeviceIdentity/MacDeviceIdentity.h"

namespace torvik::WordPackTests {
namespace {

namespace fs = std::filesystem;

constexpr double kOutcomeWait = 90;
constexpr double kPumpStep = 0.1;
constexpr std::string_view kOSVersion = "26.0";

void line(const std::string& text) {
  std::printf("%s\n", text.c_str());
  std::fflush(stdout);
}

// The English the bar could show without a request: the engine's gloss (not for sentences),
// else a translation already cached.
std::optional<std::string> offlineEnglish(const Candidate& candidate, const PinyinEngine& engine) {
  if (candidate.kind != Candidate::Kind::sentence) {
    if (auto gloss = engine.gloss(candidate)) return gloss;
  }
  return MacTranslator::shared().cached(candidate.text);
}

// The first candidate of `word` typed character by character into a fresh session (a letter such
// as ü is one key, not its bytes); with `quickPasses`, every key but the last leaves the neural
// rerank for later, as the controller's quick pass does.
std::optional<Candidate> firstCandidate(PinyinEngine& engine, std::string_view word,
                                        bool quickPasses) {
  InputSession session(engine);
  const std::vector<std::string> keys = text::characters(word);
  for (size_t k = 0; k < keys.size(); ++k) {
    session.deferNeuralRerank = quickPasses && k + 1 < keys.size();
    session.input(keys[k]);
  }
  if (quickPasses) {
    session.deferNeuralRerank = false;
    session.refreshCandidates();
  }
  const auto& candidates = session.result().candidates;
  if (candidates.empty()) return std::nullopt;
  return candidates.front();
}

void show(std::string_view header, PinyinEngine& engine, std::span<const std::string> words) {
  line(std::string(header));
  for (const auto& word : words) {
    const auto first = firstCandidate(engine, word, false);
    if (!first) {
      line(word + " 没有候选");
      continue;
    }
    line(word + " → 「" + first->text + "」 " +
         offlineEnglish(*first, engine).value_or("（没有本地英文）"));
  }
}

// A private folder for the test's own settings suite.
std::optional<fs::path> temporaryFolder() {
  std::error_code error;
  std::string pattern = (fs::temp_directory_path(error) / "torvik-pack-test-XXXXXX").string();
  if (error || ::mkdtemp(pattern.data()) == nullptr) return std::nullopt;
  return fs::path(pattern);
}

}  // namespace

int runPhraseGloss(std::span<const std::string> words) {
  PinyinEngine* engine = MacEngine::shared();
  if (engine == nullptr) {
    line("引擎没起来");
    return 1;
  }
  line(std::string("短句表： ") + (PhraseGloss::table() ? "已加载" : "没加载") +
       " ；自定义翻译提示词： " + (TranslatePrompt::custom() ? "有（短句表不生效）" : "无"));
  for (const auto& word : words) {
    const auto first = firstCandidate(*engine, word, true);
    if (!first) {
      line(word + " 没有候选");
      continue;
    }
    line(word + " → 首选「" + first->text + "」[" +
         std::string(Candidate::kindRawValue(first->kind)) + "]  当场能显示的英文：" +
         offlineEnglish(*first, *engine).value_or("没有（要联网翻译）"));
  }
  return 0;
}

int runCloudLexicon(std::span<const std::string> words) {
  PinyinEngine* engine = MacEngine::shared();
  if (engine == nullptr || words.size() < 2) {
    line("引擎没起来");
    return 1;
  }
  const std::string endpoint = words[0];
  const fs::path folder = words[1];
  const auto pinyin = words.subspan(2);
  const auto suiteFolder = temporaryFolder();
  if (!suiteFolder) {
    line("没有临时目录");
    return 1;
  }
  CloudLexiconUpdate::Context context{
      .settings = std::make_shared<platform::SettingsStore>(*suiteFolder, "cloud-lexicon-test"),
      .endpoint = endpoint,
      .allowLoopbackHttp = endpoint.starts_with("http://127.0.0.1"),
      .deviceID = MacDeviceIdentity::deviceID(),
      .osVersion = std::string(kOSVersion)};
  // The service is asked with the installation's key and this build's version, as the input
  // method's own checks ask it: a service that checks them answers the test as it answers them.
  {
    const CloudLexiconUpdate::Context live = CloudLexiconSync::context();
    context.appKey = live.appKey;
    context.appVersion = live.appVersion;
  }

  swapCloudPack(nullptr);
  show("没有云端词库时：", *engine, pinyin);
  line("本机临时目录里的版本：" + std::to_string(CloudLexiconInfo::installedVersion(folder)) +
       "，向 " + endpoint + " 问…");

  bool handled = false;
  CloudLexiconUpdate::refresh(folder, context, true, [&](CloudLexiconUpdate::Outcome outcome) {
    line("结果：" + outcome.name());
    if (outcome.kind == CloudLexiconUpdate::Outcome::Kind::installed) {
      std::shared_ptr<const CloudLexicon> pack = CloudLexicon::open(folder);
      swapCloudPack(pack);
      engine = MacEngine::shared();
      line("引擎换上：版本 " + std::to_string(pack ? pack->version() : 0) + "，词 " +
           std::to_string(pack ? pack->words().size() : 0) + " 个，屏蔽词 " +
           std::to_string(pack ? pack->blocked().size() : 0) + " 个，短语表 " +
           (pack && pack->phrases() ? "有" : "无"));
      show("装上以后：", *engine, pinyin);
    }
    handled = true;
  });
  const auto giveUp =
      std::chrono::steady_clock::now() + std::chrono::duration<double>(kOutcomeWait);
  while (!handled && std::chrono::steady_clock::now() < giveUp) PreviewRender::pump(kPumpStep);
  if (!handled) line("90 秒没等到结果");
  std::error_code ignored;
  fs::remove_all(*suiteFolder, ignored);
  return handled ? 0 : 1;
}

}  // namespace torvik::WordPackTests
