#pragma once

#include <span>
#include <string>

namespace torvik::AudioTest {

// "--audio-test [words…]": prints the built-in pack's word count and, for each word, its clip's
// length in the pack or what the recording and relay steps give for it (the cache file, its size
// and playing time), waiting up to 25 s per word on the main loop. Plays nothing; returns the
// exit status (0). Main thread, with the Qt event loop driving the main queue.
int run(std::span<const std::string> words);

}  // namespace torvik::AudioTest
