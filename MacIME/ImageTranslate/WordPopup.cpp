#include "MacIME/ImageTranslate/WordPopup.h"

#include <utility>

#include "Foundation/Dispatch.h"
#include "IMECore/Analytics/Analytics.h"
#include "IMECore/Text/Text.h"
#include "MacIME/ImageTranslate/ImageWordWidget.h"
#include "MacIME/InTextTranslation/SpeechSeams.h"
#include "MacIME/Panels/FloatingPanel.h"
#include "MacIME/Panels/QtTextMeasurer.h"
#include "MacIME/QuickTranslate/QuickTranslateStart.h"
#include "MacIME/QuickTranslate/QuickTranslatorService.h"

namespace torvik {

namespace {

class PanelWindow final : public WordPopup::Window {
 public:
  // The view draws its texts anew in a new interface language (PanelDrawingView).
  explicit PanelWindow(ImageWordModel& model)
      : panel_(std::make_unique<ImageWordWidget>(model, QtTextMeasurer::shared())) {
    panel_.setObjectName("WordPopup");
    panel_.setWindowTitle("torvik-word-popup");
  }
  void showBelow(const platform::Rect& anchor) override {
    panel_.show(anchor, {.gap = 6, .preferAbove = false, .leading = 0});
  }
  void hide() override { panel_.orderOut(); }
  [[nodiscard]] bool visible() const override { return panel_.isVisible(); }
  [[nodiscard]] QWidget* widget() override { return &panel_; }
  [[nodiscard]] platform::Rect frame() const override { return panel_.desktopFrame(); }

 private:
  FloatingPanel panel_;
};

}  // namespace

WordPopup::WordPopup(Environment environment)
    : environment_(std::move(environment)), self_(std::make_shared<WordPopup*>(this)) {
  model_.onSpeak = [this] {
    if (const auto* word = std::get_if<ImageWordModel::Word>(&model_.content())) {
      speak(word->word, false);
    }
  };
}

WordPopup::~WordPopup() = default;

void WordPopup::speak(std::string_view text, bool automatic) const {
  if (environment_.speak) {
    environment_.speak(text, LangCode::en, automatic, 1);
  } else {
    Pronouncer::shared().speak(text, LangCode::en, automatic, 1);
  }
}

std::function<void(std::function<void(WordPopup&)>)> WordPopup::guard(int64_t rid) const {
  return [weak = std::weak_ptr<WordPopup*>(self_), rid](std::function<void(WordPopup&)> update) {
    const auto alive = weak.lock();
    if (!alive || (*alive)->request_ != rid) return;
    update(**alive);
  };
}

void WordPopup::show(const platform::Rect& anchor) {
  if (!window_) {
    window_ = environment_.makeWindow ? environment_.makeWindow(model_)
                                      : std::make_unique<PanelWindow>(model_);
  }
  window_->showBelow(anchor);
  // The view lays itself out after the change; placed once more then, at its settled size.
  const std::weak_ptr<WordPopup*> weak = self_;
  const int64_t rid = request_;
  platform::mainQueue().async([weak, rid, anchor] {
    const auto alive = weak.lock();
    if (alive && (*alive)->request_ == rid && (*alive)->window_->visible()) {
      (*alive)->window_->showBelow(anchor);
    }
  });
}

void WordPopup::hide() {
  ++request_;
  if (window_) window_->hide();
}

void WordPopup::pick(const std::vector<std::string>& words, std::string_view sentence,
                     const platform::Rect& anchor, std::string_view countKey) {
  if (words.empty()) return;
  const int64_t rid = ++request_;
  std::string text;
  for (const std::string& w : words) {
    if (!text.empty()) text += ' ';
    text += w;
  }
  const auto count = [this](const std::string& name) {
    if (environment_.count) {
      environment_.count(name);
    } else {
      Analytics::shared()->count(name, 1);
    }
  };
  const auto answer = guard(rid);
  if (words.size() > kMaxWordsLookedUp) {
    count(std::string(countKey) + "_phrase");
    model_.setContent(ImageWordModel::Translation{text, std::nullopt, false});
    show(anchor);
    const auto shown = [text, anchor](std::optional<std::string> result, bool failed) {
      return [text, anchor, result = std::move(result), failed](WordPopup& self) {
        self.model_.setContent(ImageWordModel::Translation{text, result, failed});
        self.show(anchor);
      };
    };
    Partial partial = [answer, shown](const std::string& so_far) { answer(shown(so_far, false)); };
    AICompletion done = [answer, shown](AIResult result) {
      if (result) {
        answer(shown(std::string(text::trimWhitespaceAndNewlines(*result)), false));
      } else {
        answer(shown(std::nullopt, true));
      }
    };
    if (environment_.translate) {
      environment_.translate(text, std::move(partial), std::move(done));
    } else if (QuickTranslatorService* translator = startedQuickTranslator()) {
      translator->translate(text, std::move(partial), std::move(done));
    } else {
      done(std::unexpected(AIError::unconfigured()));
    }
    return;
  }
  count(std::string(countKey) + "_word");
  speak(text, true);
  model_.setContent(ImageWordModel::Word{text, std::nullopt, false});
  show(anchor);
  WordLookup::Completion looked = [answer, text, anchor](WordLookup::Result result) {
    answer([&](WordPopup& self) {
      if (result) {
        self.model_.setContent(ImageWordModel::Word{text, std::move(*result), false});
      } else {
        self.model_.setContent(ImageWordModel::Word{text, std::nullopt, true});
      }
      self.show(anchor);
    });
  };
  if (environment_.lookup) {
    environment_.lookup(text, sentence, std::move(looked));
  } else {
    WordLookup::shared().lookup(text, sentence, std::move(looked));
  }
}

}  // namespace torvik
