#pragma once

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "IMECore/Languages/LangCode.h"

namespace torvik {

// What filling the candidate bar asks of the translation and pronunciation services: the cached
// and the online translation of a candidate whose gloss is not offline, fetching the
// pronunciations of the shown glosses ahead, and speaking a gloss that was clicked. The services
// install their functions here; until then every call does nothing and answers none.
//
// Main thread: installed at start-up, called from the controller's refresh and the bar's
// callbacks.
struct CandidateBarServices {
  // The translation of `text` into the default target if the translator has it cached.
  std::function<std::optional<std::string>(const std::string& text)> cachedTranslation;
  // Asks for the translation of `text` into the default target; `done` gets it (none on failure)
  // on the main queue.
  std::function<void(const std::string& text,
                     std::function<void(std::optional<std::string> translation)> done)>
      translate;
  // Makes the pronunciations of these texts ready.
  std::function<void(const std::vector<std::string>& texts)> prefetchPronunciations;
  // Speaks `text` in `lang` once, on the user's request.
  std::function<void(const std::string& text, LangCode lang)> speak;

  [[nodiscard]] std::optional<std::string> cached(const std::string& text) const {
    return cachedTranslation ? cachedTranslation(text) : std::nullopt;
  }
  void requestTranslation(const std::string& text,
                          std::function<void(std::optional<std::string>)> done) const {
    if (translate) translate(text, std::move(done));
  }
  void prefetch(const std::vector<std::string>& texts) const {
    if (prefetchPronunciations) prefetchPronunciations(texts);
  }
  void say(const std::string& text, LangCode lang) const {
    if (speak) speak(text, lang);
  }

  // The process's services; starts with every function unset.
  [[nodiscard]] static CandidateBarServices& shared() {
    static CandidateBarServices services;
    return services;
  }
};

}  // namespace torvik
