#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include <fcitx-utils/key.h>

namespace torvik::fcitx5 {

// Keys that reach the addon while the input-method program is being started, or is catching up
// after it missed a deadline, so none is typed raw or out of order before it can convert: they
// are held, in the order they came, and handed to the program once it answers (handOver), or
// given to the application as they are when the program takes too long (giveUp).
//
// The hold is bounded: it must end once it holds `Limits::keys` keys or `Limits::micros` after
// its first key. After it has given up, no key is held again until the program answers: keys
// then pass through, as they do whenever the program cannot be asked.
//
// Times are microseconds on a monotonic clock, given by the caller. Pure apart from its own
// state.
class KeyHold {
 public:
  struct Limits {
    size_t keys = 128;             // presses and releases
    uint64_t micros = 5'000'000;  // from the first key held
  };

  struct HeldKey {
    uint64_t session = 0;  // the addon's session of the input context it was typed into
    fcitx::Key key;
    bool isRelease = false;

    friend bool operator==(const HeldKey&, const HeldKey&) = default;
  };

  KeyHold() = default;
  explicit KeyHold(Limits limits) : limits_(limits) {}

  // Whether keys are held now (until the hold gives up).
  [[nodiscard]] bool isOpen() const { return !givenUp_; }

  // Holds `key`, which came at `now`, after those held before; the hold must be open. True when
  // the hold must end now (it is full, or its time is up): the caller gives up.
  bool hold(HeldKey key, uint64_t now);

  // When the held keys must be given up; nothing while none are held.
  [[nodiscard]] std::optional<uint64_t> deadline() const;
  [[nodiscard]] bool empty() const { return held_.empty(); }

  // The program answers: the held keys, in order, go to it, and later waits may hold again.
  [[nodiscard]] std::vector<HeldKey> handOver();
  // The keys held for one session, in order, taken out of the hold (its field loses the focus
  // and gets them as typed); the others stay.
  [[nodiscard]] std::vector<HeldKey> take(uint64_t session);
  // The program is too slow: the held keys, in order, go to the application; nothing is held
  // until the next handOver().
  [[nodiscard]] std::vector<HeldKey> giveUp();

 private:
  std::vector<HeldKey> takeAll();

  Limits limits_;
  std::vector<HeldKey> held_;
  uint64_t firstAt_ = 0;
  bool givenUp_ = false;
};

}  // namespace torvik::fcitx5
