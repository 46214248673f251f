#pragma once

#include <string>

#include "Foundation/Http.h"

namespace torvik {

// What the user reads when a request failed on its way, in the interface language: one short
// sentence for each kind of failure, as the desktop's own network errors are worded. The HTTP
// client's description (libcurl's words, with hosts and ports) is for the logs.
[[nodiscard]] std::string httpErrorText(const platform::HttpError& error);

}  // namespace torvik
