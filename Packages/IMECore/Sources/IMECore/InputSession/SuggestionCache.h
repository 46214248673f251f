#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace torvik {

// The online suggestions already fetched for typed input, as the input session reads them when it
// orders candidates. The session never asks for suggestions to be fetched; it only looks at what
// is cached.
//
// This base class holds nothing: every lookup answers none. It is what a session uses when no
// online-suggestion client is given; the client derives from it.
//
// Threads: called on the thread that runs the session's refresh (the main thread, or the engine
// worker while the main thread waits). An implementation guards its own cache and never blocks on
// the network.
class SuggestionCache {
 public:
  // One suggestion: the text and its reading, one syllable per character when known.
  struct Hit {
    std::string text;
    std::vector<std::string> syllables;

    friend bool operator==(const Hit&, const Hit&) = default;
  };

  SuggestionCache() = default;
  virtual ~SuggestionCache() = default;
  SuggestionCache(const SuggestionCache&) = delete;
  SuggestionCache& operator=(const SuggestionCache&) = delete;

  // The suggestions cached for the raw input `raw` (looked up under its memory key: lower-cased,
  // apostrophes removed), in the order the service returned them; none when nothing is cached.
  [[nodiscard]] virtual std::optional<std::vector<Hit>> cached(std::string_view raw) const;
};

}  // namespace torvik
