#pragma once

#include <string>

#include "IMECore/CloudClip/ClipSync.h"

namespace torvik {

// The input method's cloud account and clipboard sync: configures the shared account client
// (the shared settings suite, the desktop's Secret Service, this device's identity); the
// clipboard watch starts the sync over the desktop clipboard. Without a Secret Service the
// account stays signed out and the reason is logged. Sync runs only while the account is signed
// in with sync on.
//
// Threads: main thread, after the Qt application exists.
namespace MacCloudClip {

struct Options {
  std::string appKey{};  // the installation's application key
};

void start(Options options);

// Starts the sync once, with texts from other devices going to `clipboard` (which must live for
// the rest of the process); later calls return the same sync.
ClipSync& startSync(ClipSync::Clipboard& clipboard);

}  // namespace MacCloudClip

}  // namespace torvik
