#pragma once

#include <span>
#include <string>

namespace torvik::DictTest {

// "--dict-test [words…]": loads the built-in English dictionary, prints its entry count with the
// load time, then each word's built-in entry (phonetic | meaning | other, or that the model would
// be asked) with the look-up time. Sends nothing; returns the exit status: 0, or 1 after saying
// so when the dictionary has no entry (missing or unreadable file). Main thread.
int run(std::span<const std::string> words);

}  // namespace torvik::DictTest
