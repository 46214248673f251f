#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Foundation/Clock.h"
#include "MacApp/AskAI/AskClient.h"

namespace torvik {

// Where an answer's action stands.
struct AskActionState {
  enum class Kind { running, done, failed, files, confirm, sending };
  Kind kind = Kind::running;
  std::string message{};             // done, failed: the note for the user
  std::vector<std::string> files{};  // files: the paths found
  friend bool operator==(const AskActionState&, const AskActionState&) = default;
};

struct AskActionItem {
  std::string id{};
  AskAction action{};
  AskActionState state{};
  friend bool operator==(const AskActionItem&, const AskActionItem&) = default;
};

// One question and its answer.
struct AskTurn {
  std::string id{};  // upper-case UUID text
  std::string question{};
  std::string answer{};  // the answer so far while streaming, then the final one
  std::optional<std::string> failed{};
  bool done = false;
  std::optional<std::string> toolLabel{};
  std::vector<AskSource> sources{};
  double startedAt = 0;  // seconds since 1970 on the model's clock
  std::vector<AskActionItem> actions{};
  friend bool operator==(const AskTurn&, const AskTurn&) = default;
};

// The conversation behind the Ask window: its turns, the text being typed, and the queue that
// lets one question run at a time. Plain C++; observers hear every change of the turns, the draft
// and the copied turn.
//
// Threads: main thread only; the asker's handlers must be called there.
class AskModel {
 public:
  struct Queued {
    std::string question;
    std::string source;
    friend bool operator==(const Queued&, const Queued&) = default;
  };

  struct Environment {
    // Sends one question (AskClient::ask). Required.
    std::function<void(std::string system, std::vector<AskMessage> messages, std::string source,
                       AskClient::Partial onPartial, AskClient::Completion completion)>
        ask{};
    // The system prompt of each question; null: AskClient::systemPrompt().
    std::function<std::string()> systemPrompt{};
    std::function<void(std::string_view name)> count{};
    // Carries out one action and reports its state (once or more) on the main thread; null: the
    // actions stay `running`.
    std::function<void(const AskAction& action, std::function<void(AskActionState)> report)>
        runAction{};
    // Hands a confirmed chat message to the input method (`send`: press Return after filling it
    // in) and reports (ok, note) once, on the main thread; null: the message fails at once.
    std::function<void(const AskAction& action, bool send,
                       std::function<void(bool ok, std::string note)> done)>
        sendMessage{};
    // Called when the user means to stay where an action took them (the window then does not
    // return to the program that asked).
    std::function<void()> stay{};
    std::shared_ptr<const platform::Clock> clock = nullptr;  // null: the system clock
  };

  static constexpr size_t kHistoryTurns = 8;
  static constexpr int64_t kHistoryAnswerCharacters = 3000;
  static constexpr int64_t kLastAnswerCharacters = 100000;

  explicit AskModel(Environment environment);
  ~AskModel();
  AskModel(const AskModel&) = delete;
  AskModel& operator=(const AskModel&) = delete;

  [[nodiscard]] const std::vector<AskTurn>& turns() const { return turns_; }
  [[nodiscard]] const std::string& draft() const { return draft_; }
  void setDraft(std::string draft);
  [[nodiscard]] const std::optional<std::string>& copiedID() const { return copiedID_; }
  void setCopiedID(std::optional<std::string> id);
  [[nodiscard]] const std::string& nextSource() const { return nextSource_; }
  void setNextSource(std::string source) { nextSource_ = std::move(source); }
  [[nodiscard]] const std::deque<Queued>& queued() const { return queued_; }
  // The newest turn is still running.
  [[nodiscard]] bool busy() const { return !turns_.empty() && !turns_.back().done; }

  // Asks `question` (trimmed; nothing for white space only), or queues it behind the running one.
  void ask(std::string_view question);
  // Sets one action item's state; nothing when the turn or the item is gone.
  void update(std::string_view turnID, std::string_view itemID, AskActionState state);
  // Runs the turn's actions from `index` on, each after the previous reported a state.
  void runActions(std::string_view turnID, size_t index);
  // Carries out the confirmed chat message of one action item: `sending` until the input method
  // answers, then `done` with its note (or a default) or `failed` with its note. Nothing happens
  // unless the item waits for confirmation.
  void sendMessage(std::string_view turnID, std::string_view itemID, bool send);
  // Replaces the conversation with `turns` (the demo); the queue and draft stay.
  void setTurns(std::vector<AskTurn> turns);
  // Empties the turns and the queue and the draft (the window closed). A request still running
  // is not cancelled; its late result finds no turn at its place and is dropped.
  void clear();

  // Observers run after each change, in registration order.
  uint64_t observe(std::function<void()> observer);
  void unobserve(uint64_t handle);

  // A fresh upper-case UUID text.
  [[nodiscard]] static std::string makeID();

 private:
  void changed();
  [[nodiscard]] std::vector<AskMessage> messagesFor(std::string_view question) const;
  [[nodiscard]] bool holds(size_t index, std::string_view id) const;
  void completed(size_t index, AskClient::Result result);

  Environment environment_;
  std::vector<AskTurn> turns_;
  std::string draft_;
  std::optional<std::string> copiedID_;
  std::string nextSource_ = "window";
  std::deque<Queued> queued_;
  std::map<uint64_t, std::function<void()>> observers_;
  uint64_t nextObserver_ = 0;
  // Handlers hold this weakly: a result that comes after the model is gone is dropped.
  std::shared_ptr<AskModel*> self_;
};

}  // namespace torvik
