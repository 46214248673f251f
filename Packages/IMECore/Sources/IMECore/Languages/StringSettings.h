#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace torvik {

// String values of the shared settings, read and written by key. The settings store implements it
// for both programs; MemoryStringSettings stands in for tests. Implementations are thread-safe.
class StringSettings {
 public:
  virtual ~StringSettings() = default;

  // The string stored under `key`, or nothing when the key is unset or holds no string.
  [[nodiscard]] virtual std::optional<std::string> string(std::string_view key) const = 0;
  // Stores `value` under `key`, replacing what was there.
  virtual void setString(std::string_view key, std::string_view value) = 0;
  // Store a number under `key`, for settings whose type is a number. A store that keeps types
  // keeps it as one; the others store its decimal text (the shortest that reads back as the same
  // double), which is also what string() gives for a stored number.
  virtual void setInteger(std::string_view key, int64_t value);
  virtual void setDouble(std::string_view key, double value);
};

// StringSettings kept in memory, for tests. Thread-safe.
class MemoryStringSettings final : public StringSettings {
 public:
  [[nodiscard]] std::optional<std::string> string(std::string_view key) const override;
  void setString(std::string_view key, std::string_view value) override;
  // Number of setString() calls so far, so tests can tell "nothing written" from "rewritten".
  [[nodiscard]] size_t writeCount() const;

 private:
  mutable std::mutex mutex_;
  std::map<std::string, std::string, std::less<>> values_;
  size_t writes_ = 0;
};

}  // namespace torvik
