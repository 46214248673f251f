#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>

#include "IMECore/Languages/LangCode.h"
#include "InputMethodKit/TextClient.h"

namespace torvik {

class MacTranslator;
class TorvikInputController;

// What a lone tap of the Command key does (the key router detects the tap): while composing it
// commits the highlighted candidate in the translation target language (from its gloss, the
// translator's cache or a request); with nothing composed it switches the last swap back, lets
// the selection translation swap what it pasted, translates the selection in place, or swaps
// the sentence before the caret for its translation. Every change to the field goes through the
// controller's replaceBeforeCursor() or the client's insertText().
//
// One translation at a time per field: taps in the 12 s after a request started do nothing
// (and count as handled) until its answer arrives.
//
// Threads: main thread only; the translators answer there.
class CommandTapSwaps {
 public:
  // The last text swapped in a field, so that a later tap can switch it back.
  struct Swap {
    std::string bundle;
    std::string original;
    std::string translated;
    bool showingTranslated = true;
    int64_t cursor = 0;  // UTF-16 location right after the side shown now
    double at = 0;       // wall clock, seconds
    friend bool operator==(const Swap&, const Swap&) = default;
  };

  struct Environment {
    // The translator of the sentence swaps and English commits (never null when called).
    std::function<MacTranslator&()> translator;
    // Hides the sentence-translation card after a swap.
    std::function<void()> hideCard;
  };

  explicit CommandTapSwaps(Environment environment);

  void commitEnglish(TorvikInputController& controller);
  // True when the tap was handled (the work may finish later). A field that tells no caret
  // during the key (one read through the accessibility service) is looked at once more right
  // after it, when its application can answer.
  bool replaceLastSentenceWithEnglish(TorvikInputController& controller) {
    return replaceLastSentenceWithEnglish(controller, false);
  }
  bool toggleLastSwap(TorvikInputController& controller, int64_t caret, imk::TextClient& client);
  bool replaceSelectionWithTranslation(TorvikInputController& controller, imk::TextRange range,
                                       imk::TextClient& client);

  // The language an English commit goes to: the explicit "translateTarget", else the native
  // language when it is not Chinese, else the learning language.
  [[nodiscard]] static LangCode englishTarget();

  // Shared by every field of the process; none at start.
  [[nodiscard]] static const std::optional<Swap>& lastSwap();
  static void resetLastSwap();
  // Forgets what is kept for `controller` (its field went away).
  void forget(const TorvikInputController& controller);

 private:
  bool replaceLastSentenceWithEnglish(TorvikInputController& controller, bool afterKey);
  // Until when (monotonic seconds) each field's translation request blocks further taps; shared
  // with the requests' answers, which may outlive this object.
  struct PendingTimes {
    std::unordered_map<const TorvikInputController*, double> until;
    double& of(const TorvikInputController& controller);
  };

  bool swapSentence(TorvikInputController& controller, int64_t caret, imk::TextClient& client);

  Environment environment_;
  std::shared_ptr<PendingTimes> pending_ = std::make_shared<PendingTimes>();
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace torvik
