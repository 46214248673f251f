#pragma once

#include <string>

#include "MacIME/ImageTranslate/ImageTranslateJob.h"

namespace torvik::ImageTranslate {

// The job's environment over the input method's settings as they are now: the translation target
// of a text and the stored learning pair. Called on the main thread (it reads the shared
// settings); what it returns may be used on any thread.
[[nodiscard]] Job::Environment settingsEnvironment();

// The developer self-test: reads the picture at `input`, recognises and groups it, prints a
// report, writes the boxes picture beside `output` ("-boxes.png"), and, when `translate` is set
// and a model is configured, asks for the translation and writes the repainted picture to
// `output`. Without `translate` each numbered block is repainted with "[k] " and its own text,
// so that the whole road runs without a model. Returns the process's exit status. Main thread, with
// a QGuiApplication.
int selfTest(const std::string& input, const std::string& output, bool translate);

}  // namespace torvik::ImageTranslate
