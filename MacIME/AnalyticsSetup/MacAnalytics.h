#pragma once

#include <memory>

#include "IMECore/Analytics/AnalyticsService.h"

// The input method's usage statistics: the one AnalyticsService of the process, over
// "analytics.json" in the support folder (MacEngine::supportDir()), switched by the setting
// "analyticsEnabled" and identified by the device identity (MacDeviceIdentity, with the random
// "analyticsDeviceID" as its fallback).
//
// Threads: main thread.
namespace torvik::MacAnalytics {

// Start-up, once: makes and starts the service, installs it as Analytics::shared() (so sessions
// and the controller count into it), counts "ime.launch", and saves the statistics when the
// application quits (waiting for the write, as the process ends right after).
void start();

// The process's service, made on first use and kept until exit (so it may be borrowed), started
// by start(); the AI clients take it as their UsageCounters. Before start() it records nothing.
[[nodiscard]] const std::shared_ptr<AnalyticsService>& service();

}  // namespace torvik::MacAnalytics
