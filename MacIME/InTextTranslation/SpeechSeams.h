#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "IMECore/Languages/LangCode.h"

namespace torvik {

// What the sentence translation asks of the pronunciation chain and of the selection translator:
// only the two calls it makes. Each base class answers as a process without that service would
// (nothing spoken, no side to speak); the services install their own with setShared().
//
// Threads: main thread only.

class Pronouncer {
 public:
  virtual ~Pronouncer() = default;
  [[nodiscard]] static Pronouncer& shared();
  // Null restores the silent default.
  static void setShared(std::shared_ptr<Pronouncer> pronouncer);

  // Says `text` in `lang` `times` times; `automatic` for speech nobody pressed a button for.
  // Returns at once; failures are silent.
  virtual void speak(std::string_view text, LangCode lang, bool automatic, int times) {
    static_cast<void>(text);
    static_cast<void>(lang);
    static_cast<void>(automatic);
    static_cast<void>(times);
  }
  // Starts fetching, in the background, what speaking these words would fetch. Returns at once.
  virtual void prefetch(const std::vector<std::string>& words) { static_cast<void>(words); }
  // Whether speak() says anything in this process.
  [[nodiscard]] virtual bool canSpeak() const { return false; }
};

class QuickTranslator {
 public:
  virtual ~QuickTranslator() = default;
  [[nodiscard]] static QuickTranslator& shared();
  static void setShared(std::shared_ptr<QuickTranslator> translator);

  // Of a text and its translation, the one in the language the user is learning (or the explicit
  // translation target) with that language; none when neither is.
  struct Side {
    std::string text;
    LangCode lang;
  };
  [[nodiscard]] virtual std::optional<Side> learningSide(std::string_view source,
                                                         std::string_view translated) const {
    static_cast<void>(source);
    static_cast<void>(translated);
    return std::nullopt;
  }
  // The target language of a text (MacTranslator's choice until the selection translator is
  // in this program).
  [[nodiscard]] virtual LangCode target(std::string_view text) const;
  // Translates (the first 4000 characters of) `text` into target(); `completion` runs once with
  // the translation, or none on failure.
  virtual void translate(std::string_view text,
                         std::function<void(std::optional<std::string>)> completion);
};

}  // namespace torvik
