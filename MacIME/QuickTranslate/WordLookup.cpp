#include "MacIME/QuickTranslate/WordLookup.h"

#include <algorithm>

#include "Foundation/Bundle.h"
#include "Foundation/RegularFile.h"
#include "IMECore/AI/SharedInstance.h"
#include "IMECore/Text/Text.h"

namespace torvik {

namespace {

SharedInstance<WordLookup>& slot() {
  static SharedInstance<WordLookup> instance;
  return instance;
}

constexpr std::string_view kDictionaryFile = "en_dict.tsv";
constexpr std::string_view kGlossFile = "gloss.tsv";
// The real tables are a few megabytes; a file far past that is not one of them.
constexpr uint64_t kMaxTableBytes = uint64_t{64} << 20;

constexpr std::string_view kWordSystem =
    "你是英汉词典。用户给一个英文单词和它所在的句子。只输出一行，三段用 | 分隔：\n"
    "美式音标（如 /ˈæpəl/）| 词性缩写 + 这个词在这句话里的中文意思（不超过14字，如 n. 苹果）| "
    "其他常用中文意思（不超过16字，没有就留空）\n不要输出别的文字。";
constexpr std::string_view kPhraseSystem =
    "你是英汉词典。用户给一个英文词组（几个连着的单词）和它所在的句子。只输出一行，三段用 | "
    "分隔：\n留空 | 这个词组在这句话里的中文意思（不超过20字，不写词性）| 留空\n"
    "不要输出别的文字。";

// The text of a table, or none: missing silently, damaged with one log line.
std::optional<std::string> readTable(const std::filesystem::path& file,
                                     const platform::Logger& log) {
  auto bytes = platform::RegularFile::read(file, {.maxBytes = kMaxTableBytes});
  if (!bytes) {
    if (!bytes.error().missing()) {
      log.error("{} refused: {}", platform::Public(file.filename().string()),
                platform::Public(bytes.error().reason));
    }
    return std::nullopt;
  }
  if (!text::isValidUtf8(*bytes)) {
    log.error("{} refused: not UTF-8", platform::Public(file.filename().string()));
    return std::nullopt;
  }
  return std::move(*bytes);
}

bool keptInWord(const std::string& character) {
  return character == "'" || character == "-" || character == "." || text::isLetter(character);
}

// Drops the characters at both ends for which `drop` holds.
std::string trimCharacters(std::string_view word,
                           const std::function<bool(const std::string&)>& drop) {
  const std::vector<std::string> characters = text::characters(word);
  size_t begin = 0;
  size_t end = characters.size();
  while (begin < end && drop(characters[begin])) ++begin;
  while (end > begin && drop(characters[end - 1])) --end;
  std::string out;
  for (size_t i = begin; i < end; ++i) out += characters[i];
  return out;
}

std::string_view placeholderFree(std::string_view part) {
  part = text::trimSpacesAndTabs(part);
  if (part == "留空" || part == "无" || part == "空") return {};
  return part;
}

}  // namespace

struct WordLookup::Tables {
  std::once_flag once;
  Dictionary dict;
  // None when the lemma table was damaged: no base forms at all then.
  std::optional<LemmaTable> lemmas;

  void load(const std::filesystem::path& folder, const platform::Logger& log) {
    std::call_once(once, [&] {
      dict.reserve(kReservedEntries);
      if (auto text = readTable(folder / kDictionaryFile, log)) dict = parseDictionary(*text);
      const std::filesystem::path lemmaFile = folder / LemmaTable::kFileName;
      auto bytes = platform::RegularFile::read(lemmaFile, {.maxBytes = kMaxTableBytes});
      if (!bytes) {
        if (bytes.error().missing()) {
          lemmas = LemmaTable::parse("");
        } else {
          log.error("{} refused: {}", platform::Public(LemmaTable::kFileName),
                    platform::Public(bytes.error().reason));
        }
        return;
      }
      std::string why;
      lemmas = LemmaTable::parse(*bytes, &why);
      if (!lemmas) {
        log.error("{} refused: {}", platform::Public(LemmaTable::kFileName), platform::Public(why));
      }
    });
  }
};

WordLookup::WordLookup(Environment environment)
    : environment_(std::move(environment)),
      tables_(std::make_shared<Tables>()),
      self_(std::make_shared<WordLookup*>(this)) {
  if (environment_.resourceFolder.empty()) {
    environment_.resourceFolder =
        platform::Bundle::resourceDirectory().value_or(std::filesystem::path{});
  }
}

WordLookup::~WordLookup() = default;

WordLookup& WordLookup::shared() {
  return slot().get([] { return std::make_shared<WordLookup>(Environment{}); });
}

void WordLookup::setShared(std::shared_ptr<WordLookup> instance) {
  slot().set(std::move(instance));
}

WordLookup::Dictionary WordLookup::parseDictionary(std::string_view text) {
  Dictionary dict;
  for (const std::string_view line : text::splitLinesAtLF(text, false)) {
    const std::vector<std::string_view> fields = text::split(line, '\t', true);
    if (fields.size() < 3) continue;
    dict.insert_or_assign(std::string(fields[0]),
                          Entry{std::string(fields[1]), std::string(fields[2]),
                                fields.size() > 3 ? std::string(fields[3]) : std::string()});
  }
  return dict;
}

WordLookup::ReverseIndex WordLookup::parseGlosses(std::string_view text) {
  ReverseIndex index;
  for (const std::string_view line : text::splitLinesAtLF(text, false)) {
    const std::vector<std::string_view> fields = text::split(line, '\t', true);
    if (fields.size() < 3 || text::characterCount(fields[0]) > 3) continue;
    std::string gloss = text::lowercased(fields[2]);
    if (const size_t bracket = gloss.find('('); bracket != std::string::npos) gloss.resize(bracket);
    std::string_view bare = text::trimSpacesAndTabs(gloss);
    for (const std::string_view prefix : {"to ", "a ", "an ", "the "}) {
      if (bare.starts_with(prefix)) bare.remove_prefix(prefix.size());
    }
    if (bare.empty() || bare.find(' ') != std::string_view::npos) continue;
    index[std::string(bare)].emplace_back(fields[0]);
  }
  const auto group = [](const std::string& word) {
    const size_t n = text::characterCount(word);
    return n == 2 ? 0 : n == 1 ? 1 : 2;
  };
  for (auto& [english, words] : index) {
    std::stable_sort(words.begin(), words.end(),
                     [&](const auto& a, const auto& b) { return group(a) < group(b); });
  }
  return index;
}

const WordLookup::Tables& WordLookup::tables() {
  tables_->load(environment_.resourceFolder, environment_.log);
  return *tables_;
}

std::optional<std::string> WordLookup::lemma(std::string_view word,
                                             const std::function<bool(std::string_view)>& known) {
  const Tables& loaded = tables();
  if (!loaded.lemmas) return std::nullopt;
  // The base form of the first word of a phrase, as the look-up of a phrase's head would give.
  const std::string head = text::lowercased(word.substr(0, word.find(' ')));
  return loaded.lemmas->lemma(head, known);
}

size_t WordLookup::dictionarySize() { return tables().dict.size(); }

std::optional<WordLookup::Entry> WordLookup::builtin(std::string_view word) {
  const Dictionary& dict = tables().dict;
  std::string form =
      trimCharacters(text::lowercased(word), [](const std::string& c) { return !keptInWord(c); });
  if (form.empty() || form.find(' ') != std::string::npos) return std::nullopt;
  if (const auto found = dict.find(form); found != dict.end()) return found->second;
  for (const std::string_view possessive : {"'s", "\u2019s"}) {
    if (form.ends_with(possessive)) form.resize(form.size() - possessive.size());
  }
  form =
      trimCharacters(form, [](const std::string& c) { return c == "'" || c == "-" || c == "."; });
  if (const auto found = dict.find(form); found != dict.end()) return found->second;
  const auto base = lemma(
      form, [&](std::string_view candidate) { return dict.contains(std::string(candidate)); });
  if (!base || *base == form) return std::nullopt;
  const auto found = dict.find(*base);
  if (found == dict.end()) return std::nullopt;
  std::string other = *base + " 的变形";
  if (!found->second.other.empty()) other += "；" + found->second.other;
  return Entry{"", found->second.meaning, std::move(other)};
}

std::optional<std::string> WordLookup::local(std::string_view word) {
  if (auto entry = builtin(word)) return entry->meaning;
  if (!reverse_) return std::nullopt;
  const ReverseIndex& index = *reverse_;
  const auto listed = [&](std::string_view key) -> const std::vector<std::string>* {
    const auto found = index.find(std::string(key));
    return found == index.end() || found->second.empty() ? nullptr : &found->second;
  };
  const std::vector<std::string>* words = listed(text::lowercased(word));
  if (!words) {
    if (const auto base = lemma(word, [&](std::string_view c) { return listed(c) != nullptr; })) {
      words = listed(*base);
    }
  }
  if (!words) return std::nullopt;
  std::string out;
  for (size_t i = 0; i < std::min<size_t>(3, words->size()); ++i) {
    if (i > 0) out += "、";
    out += (*words)[i];
  }
  return out;
}

void WordLookup::warmUp() {
  if (reverse_) return;
  if (!environment_.queue) {
    environment_.queue =
        std::shared_ptr<platform::DispatchQueue>(platform::DispatchQueue::makeSerial(
            "zefra.wordlookup", platform::QualityOfService::utility));
  }
  const std::weak_ptr<WordLookup*> self = self_;
  environment_.queue->async(
      [self, tables = tables_, folder = environment_.resourceFolder, log = environment_.log] {
        tables->load(folder, log);
        auto text = readTable(folder / kGlossFile, log);
        if (!text) return;
        auto index = std::make_shared<const ReverseIndex>(parseGlosses(*text));
        platform::mainQueue().async([self, index = std::move(index)]() mutable {
          if (const auto alive = self.lock()) (*alive)->reverse_ = std::move(index);
        });
      });
}

WordLookup::Entry WordLookup::parseReply(std::string_view reply) {
  std::string_view line = reply;
  for (const std::string_view candidate : text::splitLinesAtLF(reply, false)) {
    if (!candidate.empty()) {
      line = candidate;
      break;
    }
  }
  const std::vector<std::string_view> parts = text::split(line, '|', true);
  if (parts.size() < 2) return Entry{"", std::string(text::trimSpacesAndTabs(line)), ""};
  return Entry{std::string(placeholderFree(parts[0])), std::string(placeholderFree(parts[1])),
               parts.size() > 2 ? std::string(placeholderFree(parts[2])) : std::string()};
}

MacAI::ChatRequest WordLookup::request(std::string_view word, std::string_view sentence) {
  const bool phrase = word.find(' ') != std::string_view::npos;
  MacAI::ChatRequest out;
  out.system = std::string(phrase ? kPhraseSystem : kWordSystem);
  out.user = std::string(phrase ? "词组：" : "单词：");
  out.user += word;
  out.user += "\n句子：";
  out.user += sentence;
  out.kind = "lookup";
  return out;
}

void WordLookup::store(const std::string& key, const Entry& entry) {
  cache_[key] = entry;
  if (cache_.size() > kMaxCachedAnswers) cache_.clear();
}

void WordLookup::lookup(std::string_view word, std::string_view sentence, Completion completion) {
  if (auto entry = builtin(word)) {
    completion(std::move(*entry));
    return;
  }
  std::string key = text::lowercased(word);
  key += '\x01';
  key += sentence;
  if (const auto hit = cache_.find(key); hit != cache_.end()) {
    completion(hit->second);
    return;
  }
  const std::weak_ptr<WordLookup*> self = self_;
  AICompletion done = [self, key, word = std::string(word),
                       completion = std::move(completion)](AIResult result) mutable {
    const auto alive = self.lock();
    if (!alive) {
      if (!result) return completion(std::unexpected(result.error()));
      return completion(parseReply(*result));
    }
    WordLookup& lookup = **alive;
    if (!result) {
      if (auto meaning = lookup.local(word)) return completion(Entry{"", std::move(*meaning), ""});
      return completion(std::unexpected(result.error()));
    }
    Entry entry = parseReply(*result);
    if (entry.meaning.empty()) {
      if (auto meaning = lookup.local(word)) entry.meaning = std::move(*meaning);
    }
    lookup.store(key, entry);
    completion(std::move(entry));
  };
  MacAI::ChatRequest chatRequest = request(word, sentence);
  if (environment_.chat) {
    environment_.chat(std::move(chatRequest), std::move(done));
  } else {
    MacAI::shared().chat(std::move(chatRequest), std::move(done));
  }
}

}  // namespace torvik
