#include "MacIME/AnalyticsSetup/MacAnalytics.h"

#include <QCoreApplication>
#include <QObject>

#include "MacIME/MacServices/MacEngine.h"
#include "MacIME/MacServices/MacSettings.h"
#include "MacShared/DeviceIdentity/MacDeviceIdentity.h"

namespace torvik::MacAnalytics {
const std::shared_ptr<AnalyticsService>& service() {
  static auto* const instance =
      new std::shared_ptr<AnalyticsService>(std::make_shared<AnalyticsService>());
  return *instance;
}

void start() {
  const auto& service = MacAnalytics::service();
  if (service->started()) return;
  const auto settings = MacSettings::shared().store();
  MacDeviceIdentity::setDefaults(settings);

  const auto folder = MacEngine::supportDir();
  AnalyticsService::Config config{
      .storeURL = folder.empty() ? folder : folder / AnalyticsService::kStoreFileName,
      .deviceID =
          [settings] {
            std::string id = MacDeviceIdentity::deviceID();
            return id.empty() ? AnalyticsService::deviceID(*settings) : id;
          },
      .previousDeviceID = [] { return MacDeviceIdentity::legacyDeviceID(); },
      .canUpload = [] { return true; },
      .isEnabled = [settings] { return settings->boolean(AnalyticsService::kEnabledKey); },
      .endpoint = [settings] { return settings->string(AnalyticsService::kEndpointKey); },
  };
  service->start(std::move(config));
  Analytics::setShared(service);
  service->count("ime.launch", 1);

  if (auto* app = QCoreApplication::instance()) {
    QObject::connect(app, &QCoreApplication::aboutToQuit, app, [service] {
      service->save();
      service->waitForQueuedWork();
    });
  }
}

}  // namespace torvik::MacAnalytics
