#include "MacIME/HoldLookup/HoldLookupPopupPanel.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "IMECore/Analytics/Analytics.h"
#include "IMECore/L10n/L10n.h"
#include "MacIME/InTextTranslation/SpeechSeams.h"
#include "MacIME/Panels/FloatingPanel.h"

namespace torvik {
namespace {

QString qt(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

std::string trimmed(std::string text) {
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return {};
  const auto last = text.find_last_not_of(" \t\r\n");
  return text.substr(first, last - first + 1);
}

}  // namespace

// The popup's content: 280 points wide, the word (or phrase) over its meaning.
class HoldLookupPopupPanel::View final : public QWidget {
 public:
  static constexpr int kWidth = 292;  // 280 and the frame's padding
  explicit View(std::function<void()> onSpeak) {
    setObjectName("holdLookupPopup");
    setFixedWidth(kWidth);
    setStyleSheet("#holdLookupPopup{background:palette(window);border:1px solid rgba(0,0,0,30)}");
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(15, 13, 15, 13);
    column->setSpacing(4);
    auto* row = new QHBoxLayout();
    title_ = new QLabel(this);
    title_->setWordWrap(true);
    row->addWidget(title_, 1);
    speak_ = new QPushButton(qt(L("朗读")), this);
    speak_->setFocusPolicy(Qt::NoFocus);
    QObject::connect(speak_, &QPushButton::clicked, this,
                     [onSpeak = std::move(onSpeak)] { onSpeak(); });
    row->addWidget(speak_, 0, Qt::AlignTop);
    column->addLayout(row);
    body_ = new QLabel(this);
    body_->setWordWrap(true);
    body_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    column->addWidget(body_);
  }

  void show(const HoldLookupPopupContent& content) {
    QFont big = font();
    big.setPixelSize(content.phrase ? 11 : 16);
    big.setBold(!content.phrase);
    title_->setFont(big);
    title_->setText(qt(content.text));
    speak_->setVisible(!content.phrase);
    QFont small = font();
    small.setPixelSize(13);
    body_->setFont(small);
    std::string body;
    if (!content.phrase) {
      if (content.entry) {
        body = content.entry->phonetic.empty() ? "" : content.entry->phonetic + "\n";
        body += content.entry->meaning;
        if (!content.entry->other.empty()) body += "\n" + content.entry->other;
      } else {
        body = content.failed ? L("查词失败，检查一下网络") : L("正在查词…");
      }
    } else if (content.translation) {
      body = *content.translation;
    } else {
      body = content.failed ? L("翻译失败，检查一下网络") : L("正在翻译…");
    }
    body_->setText(qt(body));
    updateGeometry();
    resize(sizeHint());
  }

  // The panel sizes itself to this: the fixed width, and the wrapped texts' height at it.
  [[nodiscard]] QSize sizeHint() const override {
    return {kWidth, layout()->hasHeightForWidth() ? layout()->totalHeightForWidth(kWidth)
                                                  : layout()->sizeHint().height()};
  }

 private:
  QLabel* title_ = nullptr;
  QPushButton* speak_ = nullptr;
  QLabel* body_ = nullptr;
};

class HoldLookupPopupPanel::Panel final : public FloatingPanel {
 public:
  explicit Panel(std::unique_ptr<View> view) : FloatingPanel(std::move(view)) {
    setWindowTitle("torvik-hold-lookup-popup");
  }
  [[nodiscard]] View& view() const { return *static_cast<View*>(rootView()); }
};

HoldLookupPopupPanel::HoldLookupPopupPanel() = default;
HoldLookupPopupPanel::~HoldLookupPopupPanel() = default;

void HoldLookupPopupPanel::speak() const {
  if (!content_.phrase && !content_.text.empty()) {
    Pronouncer::shared().speak(content_.text, LangCode::en, false, 1);
  }
}

void HoldLookupPopupPanel::show() {
  if (!panel_) {
    std::weak_ptr<HoldLookupPopupPanel> weak = weak_from_this();
    panel_ = std::make_unique<Panel>(std::make_unique<View>([weak] {
      if (auto self = weak.lock()) self->speak();
    }));
  }
  panel_->view().show(content_);
  panel_->show(anchor_, {.gap = 6, .preferAbove = false, .leading = 0});
}

void HoldLookupPopupPanel::pick(const std::vector<std::string>& words, const std::string& sentence,
                                const platform::Rect& anchor, std::string_view countKey) {
  if (words.empty()) return;
  const int64_t rid = ++request_;
  std::string text;
  for (const std::string& word : words) text += (text.empty() ? "" : " ") + word;
  anchor_ = anchor;
  std::weak_ptr<HoldLookupPopupPanel> weak = weak_from_this();
  const auto current = [weak, rid]() -> std::shared_ptr<HoldLookupPopupPanel> {
    auto self = weak.lock();
    return self && self->request_ == rid ? self : nullptr;
  };
  if (words.size() > kMaxWords) {
    Analytics::shared()->count(std::string(countKey) + "_phrase", 1);
    content_ = {.phrase = true, .text = text};
    show();
    QuickTranslator::shared().translate(text, [current](std::optional<std::string> result) {
      auto self = current();
      if (!self) return;
      if (result) {
        self->content_.translation = trimmed(*result);
      } else {
        self->content_.failed = true;
      }
      self->show();
    });
    return;
  }
  Analytics::shared()->count(std::string(countKey) + "_word", 1);
  Pronouncer::shared().speak(text, LangCode::en, true, 1);
  content_ = {.phrase = false, .text = text};
  show();
  WordLookup::shared().lookup(text, sentence, [current](WordLookup::Result result) {
    auto self = current();
    if (!self) return;
    if (result) {
      self->content_.entry = *result;
    } else {
      self->content_.failed = true;
    }
    self->show();
  });
}

void HoldLookupPopupPanel::dismiss() {
  ++request_;
  if (panel_) panel_->orderOut();
}

bool HoldLookupPopupPanel::visible() const { return panel_ && panel_->isVisible(); }

platform::Rect HoldLookupPopupPanel::frame() const {
  return panel_ ? panel_->desktopFrame() : platform::Rect{};
}

}  // namespace torvik
