#pragma once

#include <QApplication>

namespace torvik::test {

// The pages test program's one QApplication, made by the first test that needs it.
inline QApplication& application() {
  static int argc = 1;
  static char name[] = "pages-test";
  static char* argv[] = {name, nullptr};
  static QApplication app(argc, argv);
  return app;
}

}  // namespace torvik::test
