#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Foundation/Clock.h"
#include "Foundation/SettingsStore.h"
#include "IMECore/AI/MacAI.h"
#include "IMECore/AI/UserFiles.h"
#include "IMECore/UserLexicon/UserLexicon.h"

namespace torvik {

class MyMessages;

// Makes reply suggestions sound like the user: keeps a short description of the user's way of
// writing in "my_style.md" of the support folder, written by the model from the user's own sent
// messages (and, while those are few, from text the user committed with the input method), and
// puts it and a handful of the user's recent messages into the reply prompt before each request.
// The description is made again after enough new messages unless the user edited the file, and
// on demand.
//
// The file is written with mode 0600 in a 0700 folder. A file larger than kMaxPromptFileBytes, or
// one that is not UTF-8, reads as no style.
//
// Threads: main thread only; the request service calls back there.
class StyleMemory {
 public:
  static constexpr std::string_view kFileName = "my_style.md";
  static constexpr std::string_view kNewMessagesKey = "styleNewMessages";
  static constexpr std::string_view kGeneratedAtKey = "styleGeneratedAt";
  // The system text of an analysis request.
  static const std::string_view kAnalysisPrompt;

  // What an analysis is made from: the user's messages, oldest first, then committed texts.
  struct Material {
    std::vector<std::string> lines{};
    size_t messages = 0;
    size_t extra = 0;

    friend bool operator==(const Material&, const Material&) = default;
  };

  using Chat = std::function<void(MacAI::ChatRequest, AICompletion)>;
  // The remembered candidate choices of the user lexicon; none when there is no engine.
  using Choices = std::function<std::optional<std::vector<UserLexicon::Choice>>()>;

  struct Environment {
    // The support folder; empty: no file is read or written.
    std::filesystem::path supportFolder{};
    // "styleNewMessages", "styleGeneratedAt"; null: the shared suite.
    std::shared_ptr<platform::SettingsStore> settings = nullptr;
    // Sends one model request; null: MacAI::shared().chat().
    Chat chat = nullptr;
    // The sent-message log; null: MyMessages::shared().
    std::shared_ptr<MyMessages> messages = nullptr;
    // Consulted only while the user has sent fewer than 60 messages; null: no engine.
    Choices choices = nullptr;
    // Wall-clock time of the generation stamp and of the file's header; null: the system clock.
    std::shared_ptr<const platform::Clock> clock = nullptr;
  };

  // Reads the file into the prompt state.
  explicit StyleMemory(Environment environment);
  StyleMemory(const StyleMemory&) = delete;
  StyleMemory& operator=(const StyleMemory&) = delete;

  // The instance set with setShared(), else one over no folder.
  [[nodiscard]] static StyleMemory& shared();
  static void setShared(std::shared_ptr<StyleMemory> instance);

  // Every remembered choice of `lexicon`, for Environment::choices. Read on the main thread after
  // the engine worker fell idle.
  [[nodiscard]] static std::vector<UserLexicon::Choice> allChoices(const UserLexicon& lexicon);

  [[nodiscard]] const std::filesystem::path& url() const { return url_; }
  [[nodiscard]] bool analyzing() const { return analyzing_; }

  // Sets the prompt's speaker style from the file when its modification date changed.
  void reloadIfChanged();
  // The style in the file now; none when it is missing, unreadable or only comments.
  [[nodiscard]] std::optional<std::string> style() const;
  // Before a reply request: reloads the style and takes up to 25 distinct recent messages of 2 to
  // 60 characters as the prompt's samples, oldest first.
  void applyToPrompt();
  // Counts one recorded message; at 30 (10 while there is no file) starts an analysis, unless the
  // user edited the file since the last one.
  void noteNewMessage();
  // Starts an analysis; `completion` (optional) gets one interface message for the user: busy,
  // not enough material, the failure, or the success.
  void analyze(std::function<void(std::string)> completion);
  // Deletes the file, resets the counter and empties the prompt's style and samples.
  void clear();

  // The material of an analysis now: the user's last 400 messages, and when there are fewer than
  // 60, up to 300 committed texts of 4 to 40 characters with a CJK ideograph, newest first.
  [[nodiscard]] Material material() const;

 private:
  [[nodiscard]] bool userEdited() const;
  [[nodiscard]] MyMessages& messages() const;
  void write(const Material& material, std::string_view answer);

  Environment environment_;
  std::filesystem::path url_;
  std::optional<UserFiles::Date> loadedAt_;
  bool analyzing_ = false;
  std::shared_ptr<StyleMemory*> self_;
};

}  // namespace torvik
