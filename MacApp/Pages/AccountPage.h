#pragma once

#include <QDialog>
#include <QPointer>
#include <optional>
#include <string>

#include "MacApp/Views/SettingsPage.h"

class QLabel;
class QLineEdit;
class QPushButton;

namespace torvik {

class ZefraCloud;

// The page "account": signs in to the cloud account, registers one, signs out, deletes the
// account, and switches the clipboard sync that the input method runs while signed in. The
// account itself is the cloud client's; the page collects and checks the input, calls the client
// and shows its answer. Passwords live only in the page's fields while the user types them and
// are cleared after a success; they are never stored or logged.
//
// The sign-in state is read once, when the page is made (the root view makes it afresh each time
// it is selected).
//
// Threads: main thread. `cloud` (the shared client when null) must outlive the page.
class AccountPage final : public SettingsPage {
  Q_OBJECT

 public:
  explicit AccountPage(Prefs& prefs, QWidget* parent = nullptr, ZefraCloud* cloud = nullptr);

  // Whether the form may be sent: no request running, an "@" in the e-mail, a password of at
  // least six characters (as the user sees them) and, when registering, a repetition.
  [[nodiscard]] static bool ready(bool busy, std::string_view email, std::string_view password,
                                  bool registering, std::string_view password2);

  // The view state, for the tests.
  [[nodiscard]] const std::optional<std::string>& signedIn() const { return signedIn_; }
  [[nodiscard]] const std::optional<std::string>& error() const { return error_; }
  [[nodiscard]] bool busy() const { return busy_; }
  [[nodiscard]] bool registering() const { return registering_; }
  [[nodiscard]] QLineEdit* emailField() const { return email_; }
  [[nodiscard]] QLineEdit* passwordField() const { return password_; }
  [[nodiscard]] QLineEdit* repeatField() const { return password2_; }
  [[nodiscard]] QPushButton* submitButton() const { return submit_; }
  [[nodiscard]] QPushButton* modeButton() const { return mode_; }
  [[nodiscard]] QPushButton* signOutButton() const { return signOut_; }
  [[nodiscard]] QPushButton* deleteButton() const { return delete_; }
  // The delete confirmation while it shows, else null.
  [[nodiscard]] QDialog* deleteConfirmation() const { return confirmation_; }

  // Sign in or register with the fields' contents; nothing when the form is not ready.
  void submit();
  // "退出登录".
  void signOut();
  // Opens the delete confirmation (an empty password, no error).
  void askDelete();
  // The confirmation's "删除" with the password typed into it.
  void deleteAccount(const std::string& password);

 private:
  void build();
  void refresh();
  void setError(std::optional<std::string> error);

  ZefraCloud& cloud_;
  std::optional<std::string> signedIn_;
  bool registering_ = false;
  bool busy_ = false;
  std::optional<std::string> error_;
  // Shared with the client's pending completions, which do nothing once the page is gone.
  std::shared_ptr<AccountPage*> self_;

  QWidget* signedOutBox_ = nullptr;
  QWidget* signedInBox_ = nullptr;
  QLabel* formHeader_ = nullptr;
  QLabel* formFooter_ = nullptr;
  QLineEdit* email_ = nullptr;
  QLineEdit* password_ = nullptr;
  QLineEdit* password2_ = nullptr;
  QPushButton* submit_ = nullptr;
  QPushButton* mode_ = nullptr;
  QWidget* formSpinner_ = nullptr;
  QWidget* formError_ = nullptr;
  QLabel* signedInEmail_ = nullptr;
  QPushButton* signOut_ = nullptr;
  QPushButton* delete_ = nullptr;
  QWidget* accountSpinner_ = nullptr;
  QWidget* accountError_ = nullptr;
  // Cleared by Qt when the confirmation closes (it deletes itself then).
  QPointer<QDialog> confirmation_;
};

}  // namespace torvik
