#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "Foundation/Geometry.h"
#include "IMECore/AI/MacAI.h"
#include "IMECore/Languages/LangCode.h"
#include "MacIME/ImageTranslate/ImageWordModel.h"
#include "MacIME/QuickTranslate/WordLookup.h"

class QWidget;

namespace torvik {

// The small floating window that explains words picked in a picture. Up to four words are one
// word or expression: spoken at once and looked up in their sentence, shown in the gloss box with
// a speak button. Five or more are a phrase: shown with its translation as it streams in.
//
// Every pick takes a new request number, and so does hide(); an answer that arrives under an
// older number is dropped unseen, so the last pick wins and a hidden popup stays hidden.
//
// Threads: main thread only; the look-up and the translation answer there.
class WordPopup {
 public:
  static constexpr size_t kMaxWordsLookedUp = 4;

  // The window the popup is shown in. Frames are y-up desktop points.
  class Window {
   public:
    virtual ~Window() = default;
    // Sizes the window to the content and shows it below `anchor`, 6 points apart (above it
    // when there is no room below), without taking the focus.
    virtual void showBelow(const platform::Rect& anchor) = 0;
    virtual void hide() = 0;
    [[nodiscard]] virtual bool visible() const = 0;
    // The window's widget, for pictures of it; null when it has none.
    [[nodiscard]] virtual QWidget* widget() { return nullptr; }
    // Where it is on the desktop; empty before it was first shown.
    [[nodiscard]] virtual platform::Rect frame() const = 0;
  };

  using Partial = std::function<void(const std::string&)>;
  struct Environment {
    // Null: WordLookup::shared().
    std::function<void(std::string_view word, std::string_view sentence,
                       WordLookup::Completion completion)>
        lookup = nullptr;
    // Null: the selection's translation service (its stream), failing when none is started.
    std::function<void(std::string_view text, Partial partial, AICompletion completion)> translate =
        nullptr;
    // Null: Pronouncer::shared().speak.
    std::function<void(std::string_view text, LangCode lang, bool automatic, int times)> speak =
        nullptr;
    // Null: Analytics::shared().
    std::function<void(std::string_view name)> count = nullptr;
    // Makes the window on first use; null: a floating panel hosting ImageWordWidget.
    std::function<std::unique_ptr<Window>(ImageWordModel& model)> makeWindow = nullptr;
  };

  explicit WordPopup(Environment environment);
  ~WordPopup();
  WordPopup(const WordPopup&) = delete;
  WordPopup& operator=(const WordPopup&) = delete;

  // Shows the popup for `words` (nothing at all when there are none), taken from `sentence`,
  // below `anchor` (their screen rectangle), counting "<countKey>_word" or "<countKey>_phrase".
  void pick(const std::vector<std::string>& words, std::string_view sentence,
            const platform::Rect& anchor, std::string_view countKey);

  // Orders the popup out and drops the answers still on their way.
  void hide();

  [[nodiscard]] const ImageWordModel& model() const { return model_; }
  [[nodiscard]] int64_t request() const { return request_; }
  // Null until the first pick.
  [[nodiscard]] Window* window() const { return window_.get(); }

 private:
  void show(const platform::Rect& anchor);
  // Runs `update` under pick `rid` only while the popup lives and that pick is still the newest.
  [[nodiscard]] std::function<void(std::function<void(WordPopup&)>)> guard(int64_t rid) const;
  void speak(std::string_view text, bool automatic) const;

  Environment environment_;
  ImageWordModel model_;
  std::unique_ptr<Window> window_;
  int64_t request_ = 0;
  std::shared_ptr<WordPopup*> self_;
};

}  // namespace torvik
