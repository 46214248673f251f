#include "MacApp/Pages/AccountPage.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "IMECore/CloudClip/ZefraCloud.h"
#include "IMECore/L10n/L10n.h"
#include "IMECore/Text/Text.h"
#include "MacApp/Pages/PageControls.h"
#include "MacApp/Views/Brand.h"
#include "MacApp/Views/Page.h"
#include "MacApp/Views/Symbols.h"

namespace torvik {

using PageControls::qt;

namespace {

constexpr size_t kShortestPassword = 6;
const QColor kFailureRed(0xff, 0x3b, 0x30);

std::string syncFooter() {
  return L(
      "在电脑和手机的 Zefra "
      "上登录同一个账号：在一台设备上复制文字，另一台就能直接粘贴。手机上复制的内容会自动放进这台电"
      "脑的剪贴板，按 Ctrl+V "
      "粘贴。内容在本机加密后才上传，服务器看不到；只保留最近一条，一小时后就不再提供。");
}

std::string fieldText(const QLineEdit* field) { return field->text().toStdString(); }

// The place of a section's failure line, empty until there is one.
QWidget* failureHolder(QWidget* parent) {
  auto* holder = new QWidget(parent);
  auto* layout = new QVBoxLayout(holder);
  layout->setContentsMargins(0, 0, 0, 0);
  return holder;
}

QLineEdit* secureField(const std::string& placeholder, QWidget* parent) {
  auto* field = new QLineEdit(parent);
  field->setPlaceholderText(qt(placeholder));
  field->setEchoMode(QLineEdit::Password);
  // Marked to the desktop and the input method as a password: no prediction, no learning.
  field->setInputMethodHints(Qt::ImhHiddenText | Qt::ImhSensitiveData | Qt::ImhNoPredictiveText);
  return field;
}

// Clears a field's text without leaving a copy in its undo history.
void wipe(QLineEdit* field) {
  field->clear();
  field->setModified(false);
}

}  // namespace

bool AccountPage::ready(bool busy, std::string_view email, std::string_view password,
                        bool registering, std::string_view password2) {
  if (busy) return false;
  if (email.find('@') == std::string_view::npos) return false;
  if (text::characterCount(password) < kShortestPassword) return false;
  return !registering || !password2.empty();
}

AccountPage::AccountPage(Prefs& prefs, QWidget* parent, ZefraCloud* cloud)
    : SettingsPage(prefs, pageTitle(Page::account), parent),
      cloud_(cloud ? *cloud : ZefraCloud::shared()),
      self_(std::make_shared<AccountPage*>(this)) {
  if (cloud_.isSignedIn()) signedIn_ = cloud_.email();
  build();
  refresh();
  onModelChange([this] { refresh(); });
}

void AccountPage::build() {
  auto* column = body()->parentWidget();
  // The two states, one above the other; only one shows.
  signedInBox_ = new QWidget(column);
  signedOutBox_ = new QWidget(column);
  body()->insertWidget(body()->count() - 1, signedInBox_);
  body()->insertWidget(body()->count() - 1, signedOutBox_);
  auto* inColumn = new QVBoxLayout(signedInBox_);
  inColumn->setContentsMargins(0, 0, 0, 0);
  auto* outColumn = new QVBoxLayout(signedOutBox_);
  outColumn->setContentsMargins(0, 0, 0, 0);

  // Signed in: the account and the sync switch.
  auto account = addSectionParts(L("账号"), {}, inColumn);
  account.footer->hide();
  signedInEmail_ = new QLabel(signedInBox_);
  signedInEmail_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  account.rows->addRow(qt(L("已登录")), signedInEmail_);
  auto* actions = new QHBoxLayout();
  actions->setSpacing(10);
  signOut_ = new QPushButton(qt(L("退出登录")), signedInBox_);
  connect(signOut_, &QPushButton::clicked, this, &AccountPage::signOut);
  actions->addWidget(signOut_);
  delete_ = new QPushButton(qt(L("删除账号…")), signedInBox_);
  QPalette destructive = delete_->palette();
  destructive.setColor(QPalette::ButtonText, kFailureRed);
  delete_->setPalette(destructive);
  connect(delete_, &QPushButton::clicked, this, &AccountPage::askDelete);
  actions->addWidget(delete_);
  accountSpinner_ = PageControls::makeSpinner(signedInBox_);
  actions->addWidget(accountSpinner_);
  actions->addStretch();
  account.rows->addRow(actions);
  accountError_ = failureHolder(signedInBox_);
  account.rows->addRow(accountError_);
  auto sync = addSectionParts({}, syncFooter(), inColumn);
  sync.header->hide();
  addToggle(sync.rows, L("跨设备粘贴"), prefs().binding(std::string(ZefraCloud::kEnabledKey)));

  // Signed out: the form that signs in or registers.
  auto form = addSectionParts(L("登录账号"), {}, outColumn);
  formHeader_ = form.header;
  formFooter_ = form.footer;
  email_ = new QLineEdit(signedOutBox_);
  email_->setPlaceholderText(qt(L("邮箱")));
  email_->setInputMethodHints(Qt::ImhEmailCharactersOnly | Qt::ImhNoAutoUppercase);
  form.rows->addRow(email_);
  password_ = secureField(L("密码（至少 6 位）"), signedOutBox_);
  form.rows->addRow(password_);
  password2_ = secureField(L("再输一次密码"), signedOutBox_);
  form.rows->addRow(password2_);
  auto* buttons = new QHBoxLayout();
  buttons->setSpacing(10);
  submit_ = new QPushButton(signedOutBox_);
  makeProminent(submit_);
  submit_->setDefault(true);
  connect(submit_, &QPushButton::clicked, this, &AccountPage::submit);
  buttons->addWidget(submit_);
  mode_ = new QPushButton(signedOutBox_);
  mode_->setFlat(true);
  connect(mode_, &QPushButton::clicked, this, [this] {
    registering_ = !registering_;
    wipe(password2_);
    error_.reset();
    refresh();
  });
  buttons->addWidget(mode_);
  formSpinner_ = PageControls::makeSpinner(signedOutBox_);
  buttons->addWidget(formSpinner_);
  buttons->addStretch();
  form.rows->addRow(buttons);
  formError_ = failureHolder(signedOutBox_);
  form.rows->addRow(formError_);
  // Without a credential store a sign-in could not be kept: the service would hold an account
  // this computer cannot use. Said once, and the form cannot be sent.
  if (cloud_.signedOutReason()) {
    form.rows->addRow(
        PageControls::makeNote(L("这台电脑上没有可用的密钥存储（Secret Service），现在不能登录。"),
                               PageControls::NoteStyle::warning, signedOutBox_));
  } else if (!cloud_.baseURL()) {
    // No address is built in here: without the setting every request would fail as if the
    // network were down, so the page says what to set instead of letting the form be sent.
    form.rows->addRow(
        PageControls::makeNote(L("服务地址：在 %@ 里把 cloudBaseURL 设为服务的 https 地址。",
                                 prefs().d().filePath().string()),
                               PageControls::NoteStyle::warning, signedOutBox_));
  }
  for (QLineEdit* field : {email_, password_, password2_}) {
    connect(field, &QLineEdit::textChanged, this, [this] { refresh(); });
  }
  // Return in a password field sends the form when it is complete.
  connect(password_, &QLineEdit::returnPressed, this, &AccountPage::submit);
  connect(password2_, &QLineEdit::returnPressed, this, &AccountPage::submit);
}

void AccountPage::setError(std::optional<std::string> error) {
  error_ = std::move(error);
  refresh();
}

void AccountPage::refresh() {
  signedInBox_->setVisible(signedIn_.has_value());
  signedOutBox_->setVisible(!signedIn_.has_value());
  if (signedIn_) signedInEmail_->setText(qt(*signedIn_));
  accountSpinner_->setVisible(busy_);
  formSpinner_->setVisible(busy_);

  formHeader_->setText(qt(registering_ ? L("注册账号") : L("登录账号")));
  formFooter_->setText(qt(registering_ ? L("请保存好密码：暂时不能找回密码，忘了只能注册新账号。其"
                                           "他设备登录同一账号也要用这个密码。")
                                       : syncFooter()));
  formFooter_->setStyleSheet(registering_ ? QStringLiteral("color: #ff9500;") : QString());
  password2_->setVisible(registering_);
  for (QLineEdit* field : {email_, password_, password2_}) field->setEnabled(!busy_);
  submit_->setText(qt(registering_ ? L("注册") : L("登录")));
  submit_->setEnabled(
      !cloud_.signedOutReason() && cloud_.baseURL() &&
      ready(busy_, fieldText(email_), fieldText(password_), registering_, fieldText(password2_)));
  mode_->setText(qt(registering_ ? L("已有账号？去登录") : L("没有账号？注册新账号")));
  mode_->setEnabled(!busy_);

  // The failure line under the section that shows.
  QWidget* holder = signedIn_ ? accountError_ : formError_;
  for (QWidget* box : {accountError_, formError_}) {
    while (auto* item = box->layout()->takeAt(0)) {
      if (auto* widget = item->widget()) widget->deleteLater();
      delete item;
    }
    box->setVisible(box == holder && error_.has_value());
  }
  if (error_) {
    holder->layout()->addWidget(
        makeSymbolLabel(Symbol::warning, qt(*error_), kFailureRed, 12, holder));
  }
}

void AccountPage::submit() {
  const std::string email = fieldText(email_);
  std::string password = fieldText(password_);
  // As the button: Return must not send what the page says cannot be sent.
  if (cloud_.signedOutReason() || !cloud_.baseURL() ||
      !ready(busy_, email, password, registering_, fieldText(password2_))) {
    return;
  }
  if (registering_ && password != fieldText(password2_)) {
    setError(L("两次输入的密码不一样"));
    return;
  }
  busy_ = true;
  error_.reset();
  refresh();
  std::weak_ptr<AccountPage*> weak = self_;
  auto done = [weak](std::optional<ZefraCloud::Failure> failure) {
    auto self = weak.lock();
    if (!self) return;
    AccountPage& page = **self;
    page.busy_ = false;
    if (failure) {
      page.setError(message(*failure));
      return;
    }
    page.signedIn_ = page.cloud_.email();
    wipe(page.password_);
    wipe(page.password2_);
    page.refresh();
    // Every view that shows the account draws again.
    page.prefs().notify();
  };
  // The e-mail goes as typed: the client trims and lower-cases it itself.
  if (registering_) {
    cloud_.registerAccount(email, password, std::move(done));
  } else {
    cloud_.login(email, password, std::move(done));
  }
  std::fill(password.begin(), password.end(), '\0');
}

void AccountPage::signOut() {
  cloud_.logout();
  signedIn_.reset();
  wipe(password_);
  refresh();
}

void AccountPage::askDelete() {
  error_.reset();
  refresh();
  if (confirmation_) confirmation_->deleteLater();
  confirmation_ = new QDialog(window());
  confirmation_->setAttribute(Qt::WA_DeleteOnClose);
  confirmation_->setWindowTitle(qt(L("删除账号")));
  confirmation_->setWindowModality(Qt::WindowModal);
  auto* layout = new QVBoxLayout(confirmation_);
  auto* title = new QLabel(qt(L("删除账号")), confirmation_);
  title->setFont(brandFont(14, QFont::Bold));
  layout->addWidget(title);
  auto* message = new QLabel(
      qt(L("账号会被删除，所有设备上的登录都会退出，不能恢复。请输入密码确认。")), confirmation_);
  message->setWordWrap(true);
  layout->addWidget(message);
  auto* password = secureField(L("密码"), confirmation_);
  layout->addWidget(password);
  auto* buttons = new QDialogButtonBox(confirmation_);
  auto* remove = buttons->addButton(qt(L("删除")), QDialogButtonBox::DestructiveRole);
  buttons->addButton(qt(L("取消")), QDialogButtonBox::RejectRole);
  layout->addWidget(buttons);
  QDialog* dialog = confirmation_;
  connect(remove, &QPushButton::clicked, this, [this, dialog, password] {
    const std::string typed = fieldText(password);
    wipe(password);
    dialog->close();
    deleteAccount(typed);
  });
  connect(buttons, &QDialogButtonBox::rejected, dialog, [password, dialog] {
    wipe(password);
    dialog->close();
  });
  dialog->open();
}

void AccountPage::deleteAccount(const std::string& password) {
  busy_ = true;
  error_.reset();
  refresh();
  std::weak_ptr<AccountPage*> weak = self_;
  cloud_.deleteAccount(password, [weak](std::optional<ZefraCloud::Failure> failure) {
    auto self = weak.lock();
    if (!self) return;
    AccountPage& page = **self;
    page.busy_ = false;
    if (failure) {
      page.setError(message(*failure));
      return;
    }
    page.signedIn_.reset();
    wipe(page.password_);
    page.refresh();
  });
}

}  // namespace torvik
