#pragma once

#include <QPointer>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <string>

namespace torvik {

// A view that follows the interface language: its content is made by a builder, and each time
// the language in force changes the whole content is thrown away and made again, so every text
// inside it is looked up afresh and its view state starts anew. The widget's locale is the
// interface language's.
//
// Threads: main thread. The builder runs at construction and after every change of the
// language; the old content is deleted once control returns to the event loop, so a control
// whose own handler switched the language is not deleted under it.
class LocalizedRoot final : public QWidget {
  Q_OBJECT

 public:
  // Makes the content as a child of the given parent (this root).
  using Builder = std::function<QWidget*(QWidget* parent)>;

  explicit LocalizedRoot(Builder build, QWidget* parent = nullptr);
  ~LocalizedRoot() override;

  // The content made last.
  [[nodiscard]] QWidget* content() const { return content_; }
  // The interface language the content was made in.
  [[nodiscard]] const std::string& code() const { return code_; }
  // Throws the content away and makes it again now (the old content is deleted later).
  void remake();

 signals:
  // The content was made again.
  void rebuilt();

 private:
  Builder build_;
  QPointer<QWidget> content_;
  std::string code_;
  uint64_t observer_ = 0;
};

// Wraps the view that `build` makes in a LocalizedRoot under `parent`.
[[nodiscard]] LocalizedRoot* localized(LocalizedRoot::Builder build, QWidget* parent = nullptr);

}  // namespace torvik
