#include "MacIME/AnalyticsSetup/MacAnalytics.h"

#include <QCoreApplication>
#include <QObject>

#include "MacIME/MacServices/MacEngine.h"
#include "MacIME/MacServices/MacSettings.h"
#include "MacShared/DeviceIdentity/MacDeviceIdentity.h"

namespace torvik::MacAnalytics {
namespace {

std::shared_ptr<AnalyticsService>& slot() {
  static auto* service = new std::shared_ptr<AnalyticsService>();
  return *service;
}

}  // namespace

void start() {
  if (slot()) return;
  const auto settings = MacSettings::shared().store();
  MacDeviceIdentity::setDefaults(settings);

  auto service = std::make_shared<AnalyticsService>();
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
  slot() = service;
  Analytics::setShared(service);
  service->count("ime.launch", 1);

  if (auto* app = QCoreApplication::instance()) {
    QObject::connect(app, &QCoreApplication::aboutToQuit, app, [service] {
      service->save();
      service->waitForQueuedWork();
    });
  }
}

std::shared_ptr<AnalyticsService> service() { return slot(); }

}  // namespace torvik::MacAnalytics
