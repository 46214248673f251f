#pragma once

#include <QApplication>

namespace torvik::test {

// The pages test program's one QApplication, made by the first test that needs it. It is never
// destroyed: once a page has been shown, destroying it among the exit-time destructors crashes
// in Qt's own clean-up of the input devices, which has already run.
inline QApplication& application() {
  static int argc = 1;
  static char name[] = "pages-test";
  static char* argv[] = {name, nullptr};
  static QApplication* const app = new QApplication(argc, argv);
  return *app;
}

}  // namespace torvik::test
