#pragma once

// A controller over a fake client, on virtual time: the host's tiny engine, the main queue on a
// manual run loop that shares the host's clock, and a settings suite in a temporary folder.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <QApplication>
#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "Foundation/ManualRunLoop.h"
#include "IMECore/Engine/PinyinEngine.h"
#include "IMECore/InputSession/InputSession.h"
#include "IMECore/UserLexicon/UserLexicon.h"
#include "InputMethodKit/InputMethodServer.h"
#include "InputMethodKit/Testing/FakeTextClient.h"
#include "InputMethodKit/X11Keys.h"
#include "MacIME/InputController/TorvikInputController.h"
#include "MacIME/MacServices/MacEngine.h"
#include "MacIME/MacServices/MacSettings.h"
#include "MacIME/MacServices/Tests/HostFixture.h"
#include "tools/wubi/WubiWriter.h"

namespace torvik::test {

// The settings suite of the test process lives in a temporary folder (set before the first use
// of MacSettings::shared(), which every controller test reaches), and the candidate bar needs an
// application, offscreen.
class ConfigHomeEnvironment final : public ::testing::Environment {
 public:
  void SetUp() override {
    char pattern[] = "/tmp/torvik-config-XXXXXX";
    if (::mkdtemp(pattern)) {
      folder_ = pattern;
      ::setenv("XDG_CONFIG_HOME", pattern, 1);
    }
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    app_ = std::make_unique<QApplication>(argc_, argv_);
  }
  void TearDown() override {
    std::error_code ignored;
    if (!folder_.empty()) std::filesystem::remove_all(folder_, ignored);
    // Before static destruction, so Qt frees its font caches; the candidate bar's window goes
    // first.
    TorvikInputController::resetClassState();
    app_.reset();
  }

 private:
  std::filesystem::path folder_;
  static inline int argc_ = 1;
  static inline char name_[5] = "test";
  static inline char* argv_[2] = {name_, nullptr};
  std::unique_ptr<QApplication> app_;
};

// Registered once for the whole test program, whichever of its files include this header.
inline ::testing::Environment* const kConfigHomeEnvironment =
    ::testing::AddGlobalTestEnvironment(new ConfigHomeEnvironment);

// X keysyms of the keys the scripts press.
namespace Keysym {
inline constexpr uint32_t space = ' ', returnKey = 0xff0d, escape = 0xff1b, backspace = 0xff08,
                          tab = 0xff09, left = 0xff51, up = 0xff52, right = 0xff53, down = 0xff54,
                          pageUp = 0xff55, pageDown = 0xff56, shiftL = 0xffe1, capsLock = 0xffe5,
                          superL = 0xffeb;
}

class ControllerTest : public ::testing::Test {
 protected:
  ControllerTest() : loop_(host_.sharedClock()) {
    writeLexicon(host_.resources());
    loop_.installAsMainQueue();
    TorvikInputController::resetClassState();
    server_ = std::make_unique<imk::InputMethodServer>("Torvik_Mac_Connection", "test",
                                                       &TorvikInputController::make);
    client_ = std::make_shared<imk::FakeTextClient>("com.example.editor");
    id_ = *server_->openSession(client_);
  }

  ~ControllerTest() override {
    server_.reset();
    loop_.runUntilIdle();
    for (const auto& key : touchedSettings_) (void)settings().remove(key);
    TorvikInputController::resetClassState();
  }

  // The host's tiny words and enough readings of "ni" to fill several pages of the bar.
  static void writeLexicon(const std::filesystem::path& folder) {
    std::vector<LexEntry> entries = {
        {"你好", {"ni", "hao"}, -5000},  {"今天", {"jin", "tian"}, -5200},
        {"好", {"hao"}, -4100},          {"今", {"jin"}, -4500},
        {"天", {"tian"}, -4300},         {"我", {"wo"}, -3900},
        {"天气", {"tian", "qi"}, -5500}, {"你", {"ni"}, -4000},
        {"尼", {"ni"}, -4400},           {"泥", {"ni"}, -4500},
        {"拟", {"ni"}, -4600},           {"妮", {"ni"}, -4700},
        {"逆", {"ni"}, -4800},           {"腻", {"ni"}, -4900},
        {"倪", {"ni"}, -5000},           {"霓", {"ni"}, -5100},
        {"匿", {"ni"}, -5200},           {"溺", {"ni"}, -5300},
        {"昵", {"ni"}, -5400},           {"怩", {"ni"}, -5500},
    };
    // Readings of "li" whose cells carry English glosses in learning mode.
    for (size_t i = 0; i < kGlossed.size(); ++i) {
      entries.push_back({std::string(kGlossed[i].first), {"li"}, -4000 - 100 * int64_t(i)});
    }
    const auto written =
        tools::LexiconWriter::writeFile(folder / "lexicon.bin", std::move(entries));
    ASSERT_TRUE(written) << written.error();
    // Sorted by the words' bytes, as the table is searched.
    std::vector<std::string> lines;
    for (const auto& [word, gloss] : kGlossed) {
      lines.push_back(std::string(word) + "\tli\t" + std::string(gloss) + "\n");
    }
    std::ranges::sort(lines);
    std::ofstream glosses(folder / "gloss.tsv", std::ios::binary);
    for (const auto& line : lines) glosses << line;
    // A few Wubi 86 codes, so Wubi input has something to look up.
    const auto wubi = tools::WubiWriter::writeFile(
        folder / "wubi86.bin", {{"wqiy", "你", 100}, {"vbg", "好", 100}, {"wqvb", "你好", 100}});
    ASSERT_TRUE(wubi) << wubi.error();
  }

  // Words read "li" and their glosses, each about 54 points wide at the English size: a page of
  // seven such cells is some 520 points wide, more than the bar's 560 leave beside its button.
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 10> kGlossed = {{
      {"力", "powered"},
      {"立", "upright"},
      {"里", "village"},
      {"理", "logical"},
      {"利", "benefit"},
      {"李", "plumage"},
      {"例", "example"},
      {"丽", "lovable"},
      {"离", "leaving"},
      {"礼", "courtly"},
  }};

  static platform::SettingsStore& settings() { return MacSettings::shared().d(); }
  void setSetting(const std::string& key, platform::SettingValue value) {
    touchedSettings_.push_back(key);
    ASSERT_TRUE(settings().set(key, std::move(value)));
  }

  [[nodiscard]] TorvikInputController& controller() const {
    return static_cast<TorvikInputController&>(*server_->controller(id_));
  }
  [[nodiscard]] InputSession& session() const { return *controller().session(); }
  [[nodiscard]] PinyinEngine& engine() const { return *MacEngine::shared(); }

  void activate() {
    server_->activate(id_);
    loop_.runUntilIdle();
  }

  // One key press (and, for modifiers, its X state before the event) through the X11 mapping.
  bool press(uint32_t keysym, uint32_t state = 0, std::string text = "") {
    if (text.empty() && keysym >= 0x20 && keysym < 0x7f) text = std::string(1, char(keysym));
    auto event = imk::translateX11Key({keysym, state, false, text, loop_.clock()->monotonic()});
    return event && server_->handleEvent(id_, *event);
  }
  bool release(uint32_t keysym, uint32_t state) {
    auto event = imk::translateX11Key({keysym, state, true, "", loop_.clock()->monotonic()});
    return event && server_->handleEvent(id_, *event);
  }
  // Types each character of `keys` as its own key press, without letting time pass.
  void type(std::string_view keys) {
    for (char c : keys) press(static_cast<unsigned char>(c));
  }
  // Lets the paced computation and anything else due run.
  void settle() { loop_.advanceBy(0.02); }

  [[nodiscard]] std::vector<std::string> candidateTexts() const {
    std::vector<std::string> texts;
    for (const auto& candidate : session().candidates()) texts.push_back(candidate.text);
    return texts;
  }
  [[nodiscard]] int64_t indexOf(std::string_view text) const {
    const auto texts = candidateTexts();
    for (size_t i = 0; i < texts.size(); ++i) {
      if (texts[i] == text) return static_cast<int64_t>(i);
    }
    return -1;
  }

  ScopedHost host_;
  platform::ManualRunLoop loop_;
  std::unique_ptr<imk::InputMethodServer> server_;
  std::shared_ptr<imk::FakeTextClient> client_;
  imk::InputMethodServer::SessionId id_ = 0;
  std::vector<std::string> touchedSettings_;
};

}  // namespace torvik::test
