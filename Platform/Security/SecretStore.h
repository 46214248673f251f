#pragma once

#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "Foundation/Clock.h"

namespace torvik::platform {

// The user's protected credential store: short secret texts (tokens, keys) kept by item name,
// readable by every program of the user that uses the same item names, and never written to a
// settings file. Implementations never log a secret or put one into an error text.
//
// Members may block (the desktop's store answers over the session bus); call them where a short
// wait is acceptable. Every member is safe to call from any thread.
class SecretStore {
 public:
  virtual ~SecretStore() = default;

  // The text stored under `item`; nothing when there is none or the store cannot be read.
  [[nodiscard]] virtual std::optional<std::string> read(std::string_view item) = 0;
  // As read(), asking the store itself (never an answer remembered in this process), and telling
  // a store that could not be read (why, in words fit for a log) from an item that is absent.
  // The default serves stores whose reads cannot fail.
  [[nodiscard]] virtual std::expected<std::optional<std::string>, std::string> lookup(
      std::string_view item) {
    return read(item);
  }
  // Stores `secret` under `item`, replacing what was there. On failure the error says why in
  // words fit for a log or the user (never the secret), and the earlier value may remain.
  virtual std::expected<void, std::string> write(std::string_view item,
                                                 std::string_view secret) = 0;
  // Removes the item; removing an absent item is no failure. Same errors as write().
  virtual std::expected<void, std::string> remove(std::string_view item) = 0;
};

// A store in this process's memory only: for tests, and the stand-in while the desktop offers
// none (the account then cannot sign in, see the account client).
class MemorySecretStore final : public SecretStore {
 public:
  [[nodiscard]] std::optional<std::string> read(std::string_view item) override;
  std::expected<void, std::string> write(std::string_view item, std::string_view secret) override;
  std::expected<void, std::string> remove(std::string_view item) override;

 private:
  std::mutex mutex_;
  std::map<std::string, std::string, std::less<>> items_;
};

// A store that has nothing and takes nothing: what a program uses when the desktop offers no
// protected store. Writes fail with the reason given at construction.
class UnavailableSecretStore final : public SecretStore {
 public:
  explicit UnavailableSecretStore(std::string reason) : reason_(std::move(reason)) {}
  [[nodiscard]] const std::string& reason() const { return reason_; }

  [[nodiscard]] std::optional<std::string> read(std::string_view) override { return std::nullopt; }
  std::expected<void, std::string> write(std::string_view, std::string_view) override {
    return std::unexpected(reason_);
  }
  std::expected<void, std::string> remove(std::string_view) override { return {}; }

 private:
  std::string reason_;
};

// Another store's answers remembered in memory, so that a thread which must not wait (the input
// method's, where keys are handled) asks the desktop's store about an item once, not on every
// clipboard change and every few seconds: the desktop's store may block indefinitely. Writes and
// removals go through and are remembered. What another program changes is seen when `stamp`
// (a cheap value that program changes after it, such as a setting it writes at every sign-in)
// changes: then every remembered answer is dropped and asked again. A read the store could not
// answer (a locked collection, a service that did not reply) is not taken for an absent item: the
// store is asked again once kFailureRetry seconds have passed (or the stamp moved), not at every
// read, since asking a locked collection may put an unlock prompt before the user each time.
// lookup() always asks the store, and remembers what it answers.
class RememberingSecretStore final : public SecretStore {
 public:
  static constexpr double kFailureRetry = 60;

  // `clock` times the retries after a failed read; null: the system's.
  RememberingSecretStore(std::shared_ptr<SecretStore> store, std::function<std::string()> stamp,
                         std::shared_ptr<const Clock> clock = nullptr);

  [[nodiscard]] std::optional<std::string> read(std::string_view item) override;
  [[nodiscard]] std::expected<std::optional<std::string>, std::string> lookup(
      std::string_view item) override;
  std::expected<void, std::string> write(std::string_view item, std::string_view secret) override;
  std::expected<void, std::string> remove(std::string_view item) override;

 private:
  // Asks the store and remembers a successful answer; the caller holds mutex_.
  std::expected<std::optional<std::string>, std::string> askLocked(std::string_view item);
  // Drops what is remembered when the stamp moved; the caller holds mutex_.
  void checkStamp();

  std::shared_ptr<SecretStore> store_;
  std::function<std::string()> stamp_;
  std::shared_ptr<const Clock> clock_;
  std::mutex mutex_;
  std::string stampSeen_;
  std::map<std::string, std::optional<std::string>, std::less<>> known_;
  // When a read of the item last failed, on the clock's monotonic timeline.
  std::map<std::string, double, std::less<>> failedAt_;
};

}  // namespace torvik::platform
