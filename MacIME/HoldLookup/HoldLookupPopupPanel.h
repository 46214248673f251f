#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "MacIME/HoldLookup/HoldLookup.h"
#include "MacIME/QuickTranslate/WordLookup.h"

namespace torvik {

// What the hold-to-look-up popup shows: a word (or short expression) with its dictionary entry,
// or a phrase with its translation. Plain data.
struct HoldLookupPopupContent {
  bool phrase = false;
  std::string text{};
  std::optional<WordLookup::Entry> entry{};  // word: none while the look-up runs
  std::optional<std::string> translation{};  // phrase: none while nothing has arrived
  bool failed = false;
  friend bool operator==(const HoldLookupPopupContent&, const HoldLookupPopupContent&) = default;
};

// The popup of hold-to-look-up: up to four words are spoken once at once and looked up in their
// sentence (WordLookup), with a button to hear them again; five or more are translated
// (QuickTranslator). Each pick and each dismissal takes a new request number; an answer of an
// older one is dropped. Main thread only.
class HoldLookupPopupPanel final : public HoldLookupPopup,
                                   public std::enable_shared_from_this<HoldLookupPopupPanel> {
 public:
  static constexpr size_t kMaxWords = 4;

  HoldLookupPopupPanel();
  ~HoldLookupPopupPanel() override;

  void pick(const std::vector<std::string>& words, const std::string& sentence,
            const platform::Rect& anchor, std::string_view countKey) override;
  void dismiss() override;
  [[nodiscard]] bool visible() const override;
  [[nodiscard]] platform::Rect frame() const override;

  [[nodiscard]] const HoldLookupPopupContent& content() const { return content_; }
  [[nodiscard]] int64_t request() const { return request_; }

 private:
  class View;
  class Panel;
  void show();
  void speak() const;

  HoldLookupPopupContent content_;
  platform::Rect anchor_{};
  int64_t request_ = 0;
  std::unique_ptr<Panel> panel_;
};

}  // namespace torvik
