#pragma once

// Waiting in the Qt event loop for tests of real web views: header-only, so every test program
// that shows one includes it as it is.

#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QVariant>
#include <QWebEnginePage>
#include <QWebEngineScript>
#include <chrono>
#include <functional>
#include <optional>
#include <thread>

namespace torvik::testing {

// Runs the event loop until `done` holds; false after a generous bound (a hang, not a measure).
inline bool waitUntil(const std::function<bool()>& done, int seconds = 20) {
  QElapsedTimer timer;
  timer.start();
  while (!done()) {
    if (timer.elapsed() > seconds * 1000) return false;
    QApplication::processEvents(QEventLoop::AllEvents, 20);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

inline void settle(int milliseconds) {
  QElapsedTimer timer;
  timer.start();
  while (timer.elapsed() < milliseconds) QApplication::processEvents(QEventLoop::AllEvents, 20);
}

// The value of an expression, evaluated in the app's own script world of `page`.
inline QVariant evaluate(QWebEnginePage& page, const QString& expression) {
  std::optional<QVariant> result;
  page.runJavaScript(expression, QWebEngineScript::ApplicationWorld,
                     [&](const QVariant& value) { result = value; });
  EXPECT_TRUE(waitUntil([&] { return result.has_value(); }));
  return result.value_or(QVariant());
}

}  // namespace torvik::testing
