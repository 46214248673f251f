#pragma once

#include <string>

namespace torvik {

// The input method's cloud account and clipboard sync: configures the shared account client
// (the shared settings suite, the desktop's Secret Service, this device's identity) and runs the
// sync over the desktop clipboard. Without a Secret Service the account stays signed out and the
// reason is logged. Sync runs only while the account is signed in with sync on.
//
// Threads: main thread, after the Qt application exists.
namespace MacCloudClip {

struct Options {
  std::string appKey{};  // the installation's application key
};

void start(Options options);

}  // namespace MacCloudClip

}  // namespace torvik
