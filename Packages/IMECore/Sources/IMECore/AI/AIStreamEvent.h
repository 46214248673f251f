#pragma once

#include <optional>
#include <string>

namespace torvik {

// One line of a model's event stream, as the relay and workflow parsers classify it.
struct AIStreamEvent {
  enum class Kind { text, finished, other };

  Kind kind = Kind::other;
  std::string text{};                  // text: one piece of answer text, to append as it stands
  std::optional<std::string> error{};  // finished: absent on success, else the failure's message

  [[nodiscard]] static AIStreamEvent makeText(std::string piece) {
    return {Kind::text, std::move(piece), std::nullopt};
  }
  [[nodiscard]] static AIStreamEvent makeFinished(std::optional<std::string> error = {}) {
    return {Kind::finished, {}, std::move(error)};
  }
  [[nodiscard]] static AIStreamEvent makeOther() { return {}; }

  // Equal when the kinds and their payloads are equal.
  friend bool operator==(const AIStreamEvent&, const AIStreamEvent&) = default;
};

}  // namespace torvik
