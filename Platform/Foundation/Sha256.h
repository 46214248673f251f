#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace torvik::platform {

// SHA-256 over bytes fed in pieces (OpenSSL). Not copyable; one thread at a time.
class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(Sha256&&) noexcept;
  Sha256& operator=(Sha256&&) noexcept;

  void update(std::string_view bytes);
  // The digest of everything fed so far as 64 lower-case hexadecimal digits; the object is spent.
  [[nodiscard]] std::string finishHex();

  // The digest of `bytes` in one go.
  [[nodiscard]] static std::string hex(std::string_view bytes);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace torvik::platform
