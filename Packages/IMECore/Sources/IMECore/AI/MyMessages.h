#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Foundation/Clock.h"

namespace torvik {

// The messages the user sent in chat applications, in memory and in "my_messages.txt" of the
// support folder (format in MyMessages.md): the reply flow takes the user's recent messages in
// the same application from it, the style memory the user's own messages, and the companion app
// shows it. Whether to record is the callers' decision (the setting "rememberMyMessages").
//
// File errors are ignored: the in-memory log stays as it is and nothing is shown. The file is
// created with mode 0600 in a 0700 folder. A file larger than kMaxFileBytes, or one that is not
// UTF-8, reads as empty.
//
// Threads: main thread only.
class MyMessages {
 public:
  static constexpr std::string_view kFileName = "my_messages.txt";
  // The three comment lines at the head of the file.
  static const std::string_view kHeader;
  static constexpr size_t kMaxItems = 5000;
  static constexpr size_t kMaxCharacters = 1000;
  static constexpr size_t kMaxFileBytes = 32 * 1024 * 1024;

  struct Item {
    std::string time{};   // local "yyyy-MM-dd HH:mm"
    std::string app{};    // the application's display name, or its bundle identifier
    bool fromAI = false;  // was (or held) a reply filled in from a suggestion
    std::string text{};   // trimmed, 1 to 1000 characters

    friend bool operator==(const Item&, const Item&) = default;
  };

  struct Environment {
    // The support folder; empty: nothing is read or written.
    std::filesystem::path supportFolder{};
    // Null: the system clock.
    std::shared_ptr<const platform::Clock> clock = nullptr;
  };

  // Loads the file.
  explicit MyMessages(Environment environment);

  // The instance set with setShared(), else one over no folder (kept in memory only).
  [[nodiscard]] static MyMessages& shared();
  static void setShared(std::shared_ptr<MyMessages> instance);

  // The display name of a chat application's bundle identifier, or the identifier itself.
  [[nodiscard]] static std::string appName(std::string_view bundle);

  [[nodiscard]] const std::filesystem::path& url() const { return url_; }
  [[nodiscard]] const std::vector<Item>& items() const { return items_; }

  // Records a message, trimmed; nothing for an empty text or one over 1000 characters. Usually
  // one line appended to the file; past kMaxItems the oldest items go and the file is rewritten.
  void append(std::string_view text, std::string_view bundle, bool fromAI);
  // The texts of the messages recorded in the last `hours` hours, newest first, at most `limit`;
  // only those of the application `bundle` (by display name) when given.
  [[nodiscard]] std::vector<std::string> recent(const std::optional<std::string>& bundle,
                                                double hours, int64_t limit) const;
  // The texts of the user's own messages (not filled in from a suggestion), the last `limit`,
  // oldest first.
  [[nodiscard]] std::vector<std::string> mine(int64_t limit) const;
  // Replaces the log with the file's content.
  void load();
  // Rewrites the whole file from the log.
  void save();
  // Empties the log and rewrites the file.
  void clear();

  // The file's line of an item: tabs and line breaks cannot occur in its fields.
  [[nodiscard]] static std::string line(const Item& item);
  // The items of a file's text; comment, empty and malformed lines are skipped.
  [[nodiscard]] static std::vector<Item> parse(std::string_view text);

 private:
  void appendLine(const Item& item);

  std::filesystem::path url_;
  std::shared_ptr<const platform::Clock> clock_;
  std::vector<Item> items_;
};

}  // namespace torvik
