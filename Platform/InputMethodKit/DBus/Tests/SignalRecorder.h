#pragma once

#include <QDBusMessage>
#include <QList>
#include <QObject>

namespace torvik::imk {

// Keeps every bus signal it is connected to, for the tests.
class SignalRecorder final : public QObject {
  Q_OBJECT

 public:
  QList<QDBusMessage> messages;

 public slots:
  void record(const QDBusMessage& message) { messages.append(message); }
};

}  // namespace torvik::imk
