#include "MacApp/AskAI/AskModel.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <random>

#include "IMECore/L10n/L10n.h"
#include "IMECore/Text/Text.h"

namespace torvik {

AskModel::AskModel(Environment environment)
    : environment_(std::move(environment)), self_(std::make_shared<AskModel*>(this)) {
  if (!environment_.clock) environment_.clock = platform::Clock::system();
  if (!environment_.systemPrompt) environment_.systemPrompt = [] {
    return AskClient::systemPrompt();
  };
}

AskModel::~AskModel() = default;

std::string AskModel::makeID() {
  thread_local std::mt19937_64 generator{std::random_device{}()};
  const uint64_t high = generator();
  const uint64_t low = generator();
  // Version 4, variant 1.
  const uint64_t a = (high & 0xFFFFFFFFFFFF0FFFULL) | 0x4000ULL;
  const uint64_t b = (low & 0x3FFFFFFFFFFFFFFFULL) | 0x8000000000000000ULL;
  char text[40];
  std::snprintf(text, sizeof text, "%08llX-%04llX-%04llX-%04llX-%012llX",
                static_cast<unsigned long long>(a >> 32),
                static_cast<unsigned long long>((a >> 16) & 0xFFFF),
                static_cast<unsigned long long>(a & 0xFFFF),
                static_cast<unsigned long long>(b >> 48),
                static_cast<unsigned long long>(b & 0xFFFFFFFFFFFFULL));
  return text;
}

void AskModel::setDraft(std::string draft) {
  if (draft == draft_) return;
  draft_ = std::move(draft);
  changed();
}

void AskModel::setCopiedID(std::optional<std::string> id) {
  if (id == copiedID_) return;
  copiedID_ = std::move(id);
  changed();
}

uint64_t AskModel::observe(std::function<void()> observer) {
  observers_.emplace(++nextObserver_, std::move(observer));
  return nextObserver_;
}

void AskModel::unobserve(uint64_t handle) { observers_.erase(handle); }

void AskModel::changed() {
  // An observer may unobserve itself.
  const auto observers = observers_;
  for (const auto& [handle, observer] : observers) {
    if (observers_.contains(handle)) observer();
  }
}

std::vector<AskMessage> AskModel::messagesFor(std::string_view question) const {
  std::vector<const AskTurn*> history;
  const size_t first = turns_.size() > kHistoryTurns ? turns_.size() - kHistoryTurns : 0;
  for (size_t i = first; i < turns_.size(); ++i) {
    if (turns_[i].done && !turns_[i].failed) history.push_back(&turns_[i]);
  }
  std::vector<AskMessage> messages;
  for (size_t i = 0; i < history.size(); ++i) {
    const bool last = i + 1 == history.size();
    messages.push_back({"user", history[i]->question});
    messages.push_back(
        {"assistant", text::characterPrefix(history[i]->answer, last ? kLastAnswerCharacters
                                                                     : kHistoryAnswerCharacters)});
  }
  messages.push_back({"user", std::string(question)});
  return messages;
}

void AskModel::ask(std::string_view question) {
  const std::string trimmed(text::trimWhitespaceAndNewlines(question));
  if (trimmed.empty()) return;
  const std::string source = nextSource_;
  if (busy()) {
    queued_.push_back({trimmed, source});
    nextSource_ = "window";
    return;
  }
  nextSource_ = "window";
  if (environment_.count) environment_.count(turns_.empty() ? "ask.q" : "ask.follow");
  auto messages = messagesFor(trimmed);
  turns_.push_back(AskTurn{.id = makeID(),
                           .question = trimmed,
                           .startedAt = environment_.clock->now()});
  const size_t index = turns_.size() - 1;
  const std::string id = turns_.back().id;
  changed();
  const std::weak_ptr<AskModel*> weak = self_;
  environment_.ask(
      environment_.systemPrompt(), std::move(messages), source,
      [weak, index, id](const std::string& text) {
        const auto self = weak.lock();
        if (!self) return;
        AskModel& model = **self;
        if (!model.holds(index, id) || model.turns_[index].done) return;
        model.turns_[index].answer = text;
        model.changed();
      },
      [weak, index, id](AskClient::Result result) {
        const auto self = weak.lock();
        if (self && (*self)->holds(index, id)) (*self)->completed(index, std::move(result));
      });
}

bool AskModel::holds(size_t index, std::string_view id) const {
  // By identity too: after a clear, a new conversation's turn may stand at the same place.
  return index < turns_.size() && turns_[index].id == id;
}

void AskModel::completed(size_t index, AskClient::Result result) {
  AskTurn& turn = turns_[index];
  if (turn.done) return;
  bool runActionsNow = false;
  if (!result) {
    turn.failed = L("回答失败：%@", AskClient::failureDescription(result.error()));
    if (environment_.count) environment_.count("ask.fail");
  } else {
    turn.answer = std::move(result->text);
    turn.toolLabel = std::move(result->toolLabel);
    turn.sources = std::move(result->sources);
    for (auto& action : result->actions) {
      turn.actions.push_back({makeID(), std::move(action), {}});
    }
    runActionsNow = true;
    if (environment_.count) {
      std::string lower = turn.answer.substr(0, 16);
      for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      if (turn.answer.find("```html") != std::string::npos || lower.starts_with("<!doctype")) {
        environment_.count("ask.html");
      }
    }
  }
  turn.done = true;
  const std::string turnID = turn.id;
  changed();
  if (runActionsNow) runActions(turnID, 0);
  if (!queued_.empty()) {
    Queued next = std::move(queued_.front());
    queued_.pop_front();
    nextSource_ = std::move(next.source);
    ask(next.question);
  }
}

void AskModel::runActions(std::string_view turnID, size_t index) {
  const auto turn = std::ranges::find(turns_, turnID, &AskTurn::id);
  if (turn == turns_.end() || index >= turn->actions.size()) return;
  const AskActionItem item = turn->actions[index];
  if (environment_.count) environment_.count("ask.action." + item.action.type);
  if (!environment_.runAction) return;
  const std::weak_ptr<AskModel*> weak = self_;
  environment_.runAction(item.action, [weak, turn = std::string(turnID), item,
                                       index](AskActionState state) {
    const auto self = weak.lock();
    if (!self) return;
    AskModel& model = **self;
    const bool stays = state.kind == AskActionState::Kind::done &&
                       item.action.type.starts_with("open_");
    model.update(turn, item.id, std::move(state));
    if (stays && model.environment_.stay) model.environment_.stay();
    model.runActions(turn, index + 1);
  });
}

void AskModel::update(std::string_view turnID, std::string_view itemID, AskActionState state) {
  const auto turn = std::ranges::find(turns_, turnID, &AskTurn::id);
  if (turn == turns_.end()) return;
  const auto item = std::ranges::find(turn->actions, itemID, &AskActionItem::id);
  if (item == turn->actions.end()) return;
  item->state = std::move(state);
  changed();
}

void AskModel::sendMessage(std::string_view turnID, std::string_view itemID, bool send) {
  const auto turn = std::ranges::find(turns_, turnID, &AskTurn::id);
  if (turn == turns_.end()) return;
  const auto item = std::ranges::find(turn->actions, itemID, &AskActionItem::id);
  // Only a message the user sees waiting is sent, and only once: a second press of the button
  // before the row redraws finds it already `sending`.
  if (item == turn->actions.end() || item->state.kind != AskActionState::Kind::confirm) return;
  const AskAction action = item->action;
  update(turnID, itemID, {.kind = AskActionState::Kind::sending});
  if (environment_.count) environment_.count(send ? "ask.msg.send" : "ask.msg.fill");
  // The user now means to stay in the chat the message goes into: closing the window must not
  // take them back to where they asked from.
  if (environment_.stay) environment_.stay();
  const std::weak_ptr<AskModel*> weak = self_;
  auto done = [weak, turn = std::string(turnID), id = std::string(itemID), send](bool ok,
                                                                                  std::string note) {
    const auto self = weak.lock();
    if (!self) return;
    if (ok && note.empty()) note = send ? L("已发送") : L("已填好，按回车发出");
    (*self)->update(turn, id,
                    {.kind = ok ? AskActionState::Kind::done : AskActionState::Kind::failed,
                     .message = std::move(note)});
  };
  if (!environment_.sendMessage) {
    done(false, "");
    return;
  }
  environment_.sendMessage(action, send, std::move(done));
}

void AskModel::setTurns(std::vector<AskTurn> turns) {
  turns_ = std::move(turns);
  changed();
}

void AskModel::clear() {
  turns_.clear();
  queued_.clear();
  draft_.clear();
  changed();
}

}  // namespace torvik
