#include "MacApp/AskActions/AskActionRow.h"

#include <QFileIconProvider>
#include <QFileInfo>
#include <QFontMetrics>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>
#include <cstdlib>
#include <filesystem>

#include "AppKit/FileManager.h"
#include "AppKit/Workspace.h"
#include "IMECore/L10n/L10n.h"
#include "IMECore/Text/Text.h"
#include "MacApp/Views/Brand.h"

namespace torvik {

namespace {

QString qs(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// Plain text: a recipient's or a file's name, and the notes of done and failed actions, are shown
// as they are; as markup, "<b></b><!--老板-->张三" would read "张三" while the whole name is sent.
QLabel* label(QWidget* parent, std::string_view text, int points, const QString& style,
              QFont::Weight weight = QFont::Normal) {
  auto* out = new QLabel(parent);
  out->setTextFormat(Qt::PlainText);
  out->setText(qs(text));
  out->setFont(brandFont(points, weight));
  out->setStyleSheet(style);
  return out;
}

QString secondary() { return QStringLiteral("color: %1;").arg(secondaryTextColor()); }

QToolButton* linkButton(QWidget* parent, std::string_view text, std::function<void()> action) {
  auto* button = new QToolButton(parent);
  button->setAutoRaise(true);
  button->setFont(brandFont(11));
  button->setText(qs(text));
  button->setStyleSheet(QStringLiteral("color: %1; border: none;").arg(brand().name()));
  QObject::connect(button, &QToolButton::clicked, parent, std::move(action));
  return button;
}

}  // namespace

AskActionRow::AskActionRow(Actions actions, QWidget* parent)
    : QWidget(parent), actions_(std::move(actions)) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
}

std::string AskActionRow::appTitle(std::string_view app) {
  const std::string lower = text::lowercased(app);
  if (lower.empty() || lower == "wechat") return L("微信");
  if (lower == "lark" || lower == "feishu") return L("飞书");
  return std::string(app);
}

std::string AskActionRow::folderText(std::string_view path, std::string_view home) {
  std::string folder = std::filesystem::path(path).parent_path().string();
  if (home.empty()) return folder;
  std::string out;
  size_t from = 0;
  for (size_t at = folder.find(home); at != std::string::npos; at = folder.find(home, from)) {
    out.append(folder, from, at - from);
    out.push_back('~');
    from = at + home.size();
  }
  out.append(folder, from);
  return out;
}

void AskActionRow::show(const AskActionItem& item) {
  if (drawn_ && item == item_) return;
  item_ = item;
  drawn_ = true;
  rebuild();
}

void AskActionRow::rebuild() {
  auto* outer = static_cast<QVBoxLayout*>(layout());
  while (auto* child = outer->takeAt(0)) {
    delete child->widget();
    delete child;
  }
  auto* body = new QWidget(this);
  outer->addWidget(body);
  using Kind = AskActionState::Kind;
  const AskActionState& state = item_.state;
  switch (state.kind) {
    case Kind::running:
    case Kind::sending: {
      auto* row = new QHBoxLayout(body);
      row->setContentsMargins(0, 0, 0, 0);
      row->setSpacing(6);
      auto* spinner = new QProgressBar(body);
      spinner->setRange(0, 0);
      spinner->setTextVisible(false);
      spinner->setFixedSize(28, 6);
      row->addWidget(spinner);
      row->addWidget(label(body, state.kind == Kind::running ? L("正在做…") : L("正在发…"), 12,
                           secondary()));
      row->addStretch(1);
      break;
    }
    case Kind::done:
    case Kind::failed: {
      auto* row = new QHBoxLayout(body);
      row->setContentsMargins(0, 0, 0, 0);
      const bool done = state.kind == Kind::done;
      const QString colour = done ? brand().name() : QStringLiteral("#ff9500");
      auto* line = label(body, "", 12, QStringLiteral("color: %1;").arg(colour));
      line->setText((done ? QStringLiteral("✓ ") : QStringLiteral("⚠ ")) + qs(state.message));
      line->setWordWrap(true);
      line->setTextInteractionFlags(Qt::TextSelectableByMouse);
      row->addWidget(line, 1);
      break;
    }
    case Kind::files: {
      body->setObjectName(QStringLiteral("filesPanel"));
      body->setAttribute(Qt::WA_StyledBackground, true);
      body->setStyleSheet(
          QStringLiteral("#filesPanel { background: rgba(0,0,0,0.04); border-radius: 8px; }"));
      auto* column = new QVBoxLayout(body);
      column->setContentsMargins(8, 8, 8, 8);
      column->setSpacing(4);
      column->addWidget(label(body,
                              L("找到 %lld 个文件（文件名对上的在前，按修改时间）",
                                static_cast<int64_t>(state.files.size())),
                              11, secondary()));
      const char* homeVariable = std::getenv("HOME");
      const std::string home = homeVariable ? homeVariable : "";
      QFileIconProvider icons;
      for (const auto& path : state.files) {
        auto* line = new QWidget(body);
        auto* row = new QHBoxLayout(line);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(6);
        auto* icon = new QLabel(line);
        icon->setPixmap(icons.icon(QFileInfo(qs(path))).pixmap(16, 16));
        icon->setFixedSize(16, 16);
        row->addWidget(icon);
        auto* names = new QVBoxLayout();
        names->setSpacing(0);
        auto* name = label(line, "", 12, QString());
        name->setText(name->fontMetrics().elidedText(
            qs(std::filesystem::path(path).filename().string()), Qt::ElideMiddle, 300));
        names->addWidget(name);
        auto* folder = label(line, "", 10, secondary());
        folder->setText(
            folder->fontMetrics().elidedText(qs(folderText(path, home)), Qt::ElideLeft, 300));
        names->addWidget(folder);
        row->addLayout(names);
        row->addSpacing(8);
        row->addStretch(1);
        row->addWidget(linkButton(line, L("打开"), [this, path] {
          if (actions_.openFile) {
            actions_.openFile(path);
          } else {
            platform::Workspace::openWithDefaultApplication(path);
          }
        }));
        row->addWidget(linkButton(line, L("在文件管理器中显示"), [this, path] {
          if (actions_.revealFile) {
            actions_.revealFile(path);
          } else {
            platform::FileManager::showItem(path, nullptr);
          }
        }));
        column->addWidget(line);
      }
      break;
    }
    case Kind::confirm: {
      body->setObjectName(QStringLiteral("confirmPanel"));
      body->setAttribute(Qt::WA_StyledBackground, true);
      QColor outline = brand();
      outline.setAlphaF(0.4f);
      body->setStyleSheet(QStringLiteral("#confirmPanel { border: 1px solid %1; border-radius: 10px; }")
                              .arg(outline.name(QColor::HexArgb)));
      auto* column = new QVBoxLayout(body);
      column->setContentsMargins(10, 10, 10, 10);
      column->setSpacing(8);
      auto* heading = label(body, L("发给「%@」（%@）", item_.action.name, appTitle(item_.action.app)),
                            12, QString(), QFont::DemiBold);
      heading->setWordWrap(true);
      column->addWidget(heading);
      auto* message = label(body, item_.action.text, 13,
                            QStringLiteral("background: rgba(0,0,0,0.05); border-radius: 8px; "
                                           "padding: 8px;"));
      message->setWordWrap(true);
      message->setTextFormat(Qt::PlainText);
      message->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
      message->setAlignment(Qt::AlignLeft | Qt::AlignTop);
      column->addWidget(message);
      auto* buttons = new QHBoxLayout();
      buttons->setSpacing(8);
      auto* sendButton = new QPushButton(qs(L("发送")), body);
      sendButton->setObjectName(QStringLiteral("send"));
      sendButton->setStyleSheet(
          QStringLiteral("QPushButton { background: %1; color: white; border-radius: 5px; "
                         "padding: 3px 12px; }")
              .arg(brand().name()));
      auto* fillButton = new QPushButton(qs(L("只填好，我自己发")), body);
      fillButton->setObjectName(QStringLiteral("fill"));
      auto* cancelButton = new QPushButton(qs(L("取消")), body);
      cancelButton->setObjectName(QStringLiteral("cancel"));
      for (auto* button : {sendButton, fillButton, cancelButton}) {
        button->setFont(brandFont(11));
        // The style's own minimum clips a long label.
        button->setMinimumWidth(QFontMetrics(button->font()).horizontalAdvance(button->text()) + 28);
        buttons->addWidget(button);
      }
      buttons->addStretch(1);
      QObject::connect(sendButton, &QPushButton::clicked, this, [this] {
        if (actions_.onSend) actions_.onSend(true);
      });
      QObject::connect(fillButton, &QPushButton::clicked, this, [this] {
        if (actions_.onSend) actions_.onSend(false);
      });
      QObject::connect(cancelButton, &QPushButton::clicked, this, [this] {
        if (actions_.onCancel) actions_.onCancel();
      });
      column->addLayout(buttons);
      auto* note = label(body, L("会打开聊天、核对对象名字后再填进去；对不上就不发。"), 10,
                         QStringLiteral("color: rgba(0,0,0,0.35);"));
      note->setWordWrap(true);
      column->addWidget(note);
      break;
    }
  }
}

}  // namespace torvik
