#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "Foundation/Dispatch.h"
#include "Foundation/Logger.h"
#include "IMECore/AI/MacAI.h"
#include "IMECore/English/LemmaTable.h"

namespace torvik {

// What an English word (or short phrase) means in its sentence, for the word tapped in the
// translate card: from the built-in dictionary ("en_dict.tsv": word, phonetic, meaning, further
// meanings) when it knows the word or its base form (LemmaTable), from a cache of earlier model
// answers, else from the model (kind "lookup"), with an offline fallback from the reverse index of
// the Chinese gloss table ("gloss.tsv").
//
// A resource file that is missing leaves its table empty without a word; one that is damaged
// (not UTF-8, too large, or a lemma table that does not parse) is refused with one log line.
// Either way look-ups then go to the model.
//
// Threads: every member on the main thread, completions there too. The dictionary is read once,
// by the warm-up's serial queue or by the main thread if a look-up comes first (the second waits
// for the first); the reverse index is built on the queue and handed to the main thread whole.
class WordLookup {
 public:
  struct Entry {
    std::string phonetic;
    std::string meaning;
    std::string other;
    friend bool operator==(const Entry&, const Entry&) = default;
  };
  using Result = std::expected<Entry, AIError>;
  using Completion = std::move_only_function<void(Result)>;
  using Chat = std::function<void(MacAI::ChatRequest, AICompletion)>;

  static constexpr size_t kMaxCachedAnswers = 500;
  static constexpr size_t kReservedEntries = 23000;

  struct Environment {
    // The folder holding "en_dict.tsv", "gloss.tsv" and "en_lemmas.tsv"; empty: the program's
    // resource folder.
    std::filesystem::path resourceFolder{};
    // Sends one model request; null: MacAI::shared().chat().
    Chat chat = nullptr;
    // Runs the loads of warmUp(); null: a serial queue "zefra.wordlookup" of utility class.
    std::shared_ptr<platform::DispatchQueue> queue = nullptr;
    platform::Logger log = platform::Logger("wordlookup");
  };

  explicit WordLookup(Environment environment);
  ~WordLookup();
  WordLookup(const WordLookup&) = delete;
  WordLookup& operator=(const WordLookup&) = delete;

  [[nodiscard]] static WordLookup& shared();
  static void setShared(std::shared_ptr<WordLookup> instance);

  // The meaning of `word` in `sentence`. `completion` runs exactly once: inside this call for a
  // dictionary or cache answer, else later. A failed request completes with the offline meaning
  // when there is one, else with the request's error.
  void lookup(std::string_view word, std::string_view sentence, Completion completion);

  // The built-in dictionary's entry of a word (case and surrounding punctuation ignored, a
  // possessive dropped, an inflected form through its base form); none for a phrase.
  [[nodiscard]] std::optional<Entry> builtin(std::string_view word);
  // The number of the built-in dictionary's entries, loading it first when nothing has.
  [[nodiscard]] size_t dictionarySize();

  // The meaning that needs no network: the dictionary's, else up to three Chinese words of the
  // reverse gloss index (once warmUp() has finished) joined by "、".
  [[nodiscard]] std::optional<std::string> local(std::string_view word);

  // Starts the background load of both tables unless the reverse index exists.
  void warmUp();

  // The reply of a look-up request as an entry ("phonetic | meaning | other"). Pure.
  [[nodiscard]] static Entry parseReply(std::string_view reply);

  // The system prompts and user text of a look-up request. Pure.
  [[nodiscard]] static MacAI::ChatRequest request(std::string_view word, std::string_view sentence);

  using Dictionary = std::unordered_map<std::string, Entry>;
  using ReverseIndex = std::unordered_map<std::string, std::vector<std::string>>;
  // Table readers over the files' text. Pure.
  [[nodiscard]] static Dictionary parseDictionary(std::string_view text);
  [[nodiscard]] static ReverseIndex parseGlosses(std::string_view text);

  // For tests.
  [[nodiscard]] bool reverseLoaded() const { return reverse_ != nullptr; }
  [[nodiscard]] size_t cacheSize() const { return cache_.size(); }

 private:
  struct Tables;
  [[nodiscard]] const Tables& tables();
  [[nodiscard]] std::optional<std::string> lemma(
      std::string_view word, const std::function<bool(std::string_view)>& known);
  void store(const std::string& key, const Entry& entry);

  Environment environment_;
  std::shared_ptr<Tables> tables_;
  std::shared_ptr<const ReverseIndex> reverse_;
  std::map<std::string, Entry, std::less<>> cache_;
  std::shared_ptr<WordLookup*> self_;
};

}  // namespace torvik
