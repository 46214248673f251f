#pragma once

#include <map>
#include <string>
#include <vector>

namespace torvik {

// The user's custom phrases: the memory key an input must have (InputSession::memoryKey()) →
// phrases, in file order. Handed around as an immutable table, replaced whole when the file
// changes.
using CustomPhraseTable = std::map<std::string, std::vector<std::string>>;

}  // namespace torvik
