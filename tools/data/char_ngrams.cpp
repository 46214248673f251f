// torvik-char-ngrams: builds a character n-gram model for the character tables from a word
// trigram model, in two steps.
//
//   torvik-char-ngrams sample --chars N [--seed S] [--shards K] [--threads T]
//                             <model.txt> <words.tsv> <corpus.txt>
//   torvik-char-ngrams estimate [--order K] [--prune-from P] [--min-count C]
//                               <corpus.txt> <model.tsv>
//
// sample: draws text from a back-off word trigram model and writes it as clauses, one a line.
//   model.txt is the model as sunpinyin-utils' `tslminfo -v` prints it: section lines
//   "\N-gram\COUNT", then per entry the word ids, -ln p, (below the top order) -ln back-off, and
//   a trailing "(a,b)" field that is ignored. words.tsv holds "id TAB word" lines. A token whose
//   word is missing or holds anything but Han characters (U+3400..U+9FFF) ends the clause. The
//   draw is exact for a normalised model: a stored entry with its probability, else the lower
//   order with the stored tokens rejected. The stream is cut into K shards (default 8), each with
//   its own generator seeded from S (default 1) and its share of the N characters; shards run on
//   up to T threads (default 2) and are written in shard order, so the text depends on N, S and
//   K only.
// estimate: counts the character 1..K-grams (default K = 4) of the clauses (every line is split
//   at characters that are not Han), each clause read as "^" + characters + "$", and estimates
//   an interpolated modified Kneser-Ney model. N-grams of order P (default 3) and above seen
//   fewer than C times (default 2) are pruned after estimation, and each history's back-off
//   weight is recomputed so that its distribution still sums to one. Writes UTF-8 lines:
//     "p" TAB n-gram TAB ln P(last | the others) TAB count     (every kept n-gram)
//     "b" TAB history TAB ln back-off weight TAB history count  (histories with kept n-grams)
//   where the history count is the number of times the history was followed by a token.
//
// Both print "name TAB value" statistics to standard output. Exit status 0 on success, 1 on a
// malformed input or a file error, 2 on a usage error.

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include "IMECore/Text/Text.h"

namespace {

[[noreturn]] void fail(const std::string& message) {
  std::cerr << "torvik-char-ngrams: " << message << "\n";
  std::exit(1);
}

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) fail("cannot read " + path);
  std::ostringstream buffer;
  buffer << in.rdbuf();
  if (in.bad()) fail("cannot read " + path);
  return std::move(buffer).str();
}

// Calls `f(line, number)` for every line of `text` (LF-ended; a CR before the LF is dropped).
template <typename F>
void forEachLine(std::string_view text, F&& f) {
  int64_t number = 0;
  while (!text.empty()) {
    const size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    f(line, ++number);
  }
}

std::vector<std::string_view> fields(std::string_view line, char separator) {
  std::vector<std::string_view> out;
  while (true) {
    while (separator == ' ' && !line.empty() && line.front() == ' ') line.remove_prefix(1);
    if (line.empty()) break;
    const size_t end = line.find(separator);
    out.push_back(line.substr(0, end));
    if (end == std::string_view::npos) break;
    line.remove_prefix(end + 1);
  }
  return out;
}

template <typename T>
std::optional<T> number(std::string_view text) {
  T value{};
  const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || ptr != text.data() + text.size()) return std::nullopt;
  return value;
}

std::optional<int64_t> flagValue(std::vector<std::string>& args, std::string_view flag) {
  for (size_t i = 0; i + 1 < args.size(); ++i) {
    if (args[i] != flag) continue;
    const auto value = number<int64_t>(args[i + 1]);
    if (!value) fail(std::string(flag) + " needs a whole number");
    args.erase(args.begin() + static_cast<std::ptrdiff_t>(i),
               args.begin() + static_cast<std::ptrdiff_t>(i) + 2);
    return value;
  }
  return std::nullopt;
}

// ---- sampling ---------------------------------------------------------------------------------

// A back-off word trigram model arranged for drawing: per history, its stored tokens in
// ascending order with cumulative probabilities.
struct WordModel {
  std::vector<uint32_t> uniToken;
  std::vector<double> uniCumulative;
  std::vector<uint32_t> biStart;  // by first word id, maxId + 2 entries
  std::vector<uint32_t> biToken;
  std::vector<double> biCumulative;
  std::vector<uint32_t> triStart;  // by bigram index, bigram count + 1 entries
  std::vector<uint32_t> triToken;
  std::vector<double> triCumulative;
  int64_t orphanTrigrams = 0;  // dropped: their two-word history is not a stored bigram
};

struct Bigram {
  uint32_t w1, w2;
  double p;
};
struct Trigram {
  uint32_t w1, w2, w3;
  double p;
};

double probabilityOf(std::string_view negativeLog, const std::string& where) {
  const auto value = number<double>(negativeLog);
  // -ln p must be a finite number not below zero (a printed -0.0 is fine).
  if (!value || !std::isfinite(*value) || *value < -1e-9) fail(where + ": bad -ln p");
  return std::exp(-std::max(0.0, *value));
}

uint32_t wordId(std::string_view text, const std::string& where) {
  const auto value = number<uint32_t>(text);
  if (!value || *value >= (1u << 24)) fail(where + ": bad word id");
  return *value;
}

// Start offsets of the runs of equal keys in `sortedKeys`: key k owns [start[k], start[k+1]).
std::vector<uint32_t> startsOf(const std::vector<uint32_t>& sortedKeys, size_t keyCount) {
  std::vector<uint32_t> start(keyCount + 1, 0);
  for (const uint32_t k : sortedKeys) ++start[k + 1];
  for (size_t i = 1; i < start.size(); ++i) start[i] += start[i - 1];
  return start;
}

WordModel parseWordModel(const std::string& path) {
  const std::string text = readFile(path);
  std::vector<std::pair<uint32_t, double>> unigrams;
  std::vector<Bigram> bigrams;
  std::vector<Trigram> trigrams;
  int order = -1;
  forEachLine(text, [&](std::string_view line, int64_t lineNumber) {
    const std::string where = path + ":" + std::to_string(lineNumber);
    if (line.empty()) return;
    if (line.front() == '\\') {
      if (line.size() < 3 || line[1] < '0' || line[1] > '3') fail(where + ": unknown section");
      order = line[1] - '0';
      return;
    }
    const auto f = fields(line, ' ');
    switch (order) {
      case 0:
        return;
      case 1:
        if (f.size() < 3) fail(where + ": expected id, -ln p, -ln back-off");
        unigrams.emplace_back(wordId(f[0], where), probabilityOf(f[1], where));
        return;
      case 2:
        if (f.size() < 4) fail(where + ": expected two ids, -ln p, -ln back-off");
        bigrams.push_back({wordId(f[0], where), wordId(f[1], where), probabilityOf(f[2], where)});
        return;
      case 3:
        if (f.size() < 4) fail(where + ": expected three ids, -ln p");
        trigrams.push_back({wordId(f[0], where), wordId(f[1], where), wordId(f[2], where),
                            probabilityOf(f[3], where)});
        return;
      default:
        fail(where + ": entry before the first section");
    }
  });
  if (unigrams.empty()) fail(path + ": no unigrams");

  uint32_t maxId = 0;
  for (const auto& [id, p] : unigrams) maxId = std::max(maxId, id);
  for (const auto& b : bigrams) maxId = std::max({maxId, b.w1, b.w2});
  for (const auto& t : trigrams) maxId = std::max({maxId, t.w1, t.w2, t.w3});

  WordModel m;
  std::sort(unigrams.begin(), unigrams.end());
  double sum = 0;
  for (size_t i = 0; i < unigrams.size(); ++i) {
    if (i > 0 && unigrams[i].first == unigrams[i - 1].first) fail(path + ": repeated unigram");
    sum += unigrams[i].second;
    m.uniToken.push_back(unigrams[i].first);
    m.uniCumulative.push_back(sum);
  }

  std::sort(bigrams.begin(), bigrams.end(), [](const Bigram& a, const Bigram& b) {
    return std::pair(a.w1, a.w2) < std::pair(b.w1, b.w2);
  });
  std::vector<uint32_t> firsts;
  for (size_t i = 0; i < bigrams.size(); ++i) {
    const auto& b = bigrams[i];
    if (i > 0 && b.w1 == bigrams[i - 1].w1 && b.w2 == bigrams[i - 1].w2) {
      fail(path + ": repeated bigram");
    }
    const bool newHistory = i == 0 || b.w1 != bigrams[i - 1].w1;
    m.biToken.push_back(b.w2);
    m.biCumulative.push_back((newHistory ? 0.0 : m.biCumulative.back()) + b.p);
    firsts.push_back(b.w1);
  }
  m.biStart = startsOf(firsts, size_t{maxId} + 1);

  std::sort(trigrams.begin(), trigrams.end(), [](const Trigram& a, const Trigram& b) {
    return std::tuple(a.w1, a.w2, a.w3) < std::tuple(b.w1, b.w2, b.w3);
  });
  std::vector<uint32_t> histories;
  for (size_t i = 0; i < trigrams.size(); ++i) {
    const auto& t = trigrams[i];
    if (i > 0 && t.w1 == trigrams[i - 1].w1 && t.w2 == trigrams[i - 1].w2 &&
        t.w3 == trigrams[i - 1].w3) {
      fail(path + ": repeated trigram");
    }
    const auto first = m.biToken.begin() + m.biStart[t.w1];
    const auto last = m.biToken.begin() + m.biStart[t.w1 + 1];
    const auto it = std::lower_bound(first, last, t.w2);
    if (it == last || *it != t.w2) {
      ++m.orphanTrigrams;
      continue;
    }
    const auto history = static_cast<uint32_t>(it - m.biToken.begin());
    const bool newHistory = histories.empty() || histories.back() != history;
    histories.push_back(history);
    m.triToken.push_back(t.w3);
    m.triCumulative.push_back((newHistory ? 0.0 : m.triCumulative.back()) + t.p);
  }
  m.triStart = startsOf(histories, m.biToken.size());
  return m;
}

struct WordTexts {
  std::vector<std::string> text;    // by id; empty: a clause break
  std::vector<int64_t> characters;  // by id
};

WordTexts parseWords(const std::string& path) {
  const std::string content = readFile(path);
  WordTexts words;
  forEachLine(content, [&](std::string_view line, int64_t lineNumber) {
    if (line.empty()) return;
    const std::string where = path + ":" + std::to_string(lineNumber);
    const auto f = fields(line, '\t');
    if (f.size() != 2) fail(where + ": expected id TAB word");
    const uint32_t id = wordId(f[0], where);
    if (!torvik::text::isValidUtf8(f[1])) fail(where + ": not UTF-8");
    if (words.text.size() <= id) {
      words.text.resize(size_t{id} + 1);
      words.characters.resize(size_t{id} + 1);
    }
    const auto scalars = torvik::text::scalars(f[1]);
    const bool han =
        !scalars.empty() && std::all_of(scalars.begin(), scalars.end(), torvik::text::isHanScalar);
    // Words with anything but Han characters (punctuation, letters) end a clause.
    words.text[id] = han ? std::string(f[1]) : std::string();
    words.characters[id] = han ? static_cast<int64_t>(scalars.size()) : 0;
  });
  return words;
}

// A draw that keeps rejecting gives up after this many tries and keeps the last token; only a
// model whose back-off mass is almost all stored can get there.
constexpr int kMaxRejections = 10000;

class Sampler {
 public:
  Sampler(const WordModel& model, uint64_t seed) : m_(model), rng_(seed) {}

  // A token after the two-word history (u, v).
  uint32_t draw(uint32_t u, uint32_t v) {
    const auto [b0, b1] = bigramRange(v);
    if (const auto history = bigramIndex(u, v)) {
      const uint32_t t0 = m_.triStart[*history], t1 = m_.triStart[*history + 1];
      if (t0 < t1) {
        if (const auto stored = pick(m_.triToken, m_.triCumulative, t0, t1)) return *stored;
        return rejecting(t0, t1, m_.triToken, [&] { return drawBigram(b0, b1); });
      }
    }
    return drawBigram(b0, b1);
  }

  int64_t rejectionLimits = 0;

 private:
  double uniform() { return static_cast<double>(rng_() >> 11) * 0x1.0p-53; }

  // A stored token of [begin, end) with its stored probability; none for the back-off share.
  std::optional<uint32_t> pick(const std::vector<uint32_t>& tokens,
                               const std::vector<double>& cumulative, uint32_t begin,
                               uint32_t end) {
    const double r = uniform();
    if (r >= cumulative[end - 1]) return std::nullopt;
    const auto first = cumulative.begin() + begin, last = cumulative.begin() + end;
    const auto it = std::upper_bound(first, last, r);
    return tokens[static_cast<size_t>((it == last ? last - 1 : it) - cumulative.begin())];
  }

  // Draws from `lower` until the token is not among tokens[begin, end).
  template <typename Lower>
  uint32_t rejecting(uint32_t begin, uint32_t end, const std::vector<uint32_t>& tokens,
                     Lower&& lower) {
    uint32_t x = 0;
    for (int tries = 0; tries < kMaxRejections; ++tries) {
      x = lower();
      if (!std::binary_search(tokens.begin() + begin, tokens.begin() + end, x)) return x;
    }
    ++rejectionLimits;
    return x;
  }

  std::pair<uint32_t, uint32_t> bigramRange(uint32_t w) const {
    if (size_t{w} + 1 >= m_.biStart.size()) return {0, 0};
    return {m_.biStart[w], m_.biStart[w + 1]};
  }

  std::optional<size_t> bigramIndex(uint32_t u, uint32_t v) const {
    const auto [b0, b1] = bigramRange(u);
    const auto first = m_.biToken.begin() + b0, last = m_.biToken.begin() + b1;
    const auto it = std::lower_bound(first, last, v);
    if (it == last || *it != v) return std::nullopt;
    return static_cast<size_t>(it - m_.biToken.begin());
  }

  uint32_t drawBigram(uint32_t b0, uint32_t b1) {
    if (b0 == b1) return drawUnigram();
    if (const auto stored = pick(m_.biToken, m_.biCumulative, b0, b1)) return *stored;
    return rejecting(b0, b1, m_.biToken, [&] { return drawUnigram(); });
  }

  uint32_t drawUnigram() {
    const double r = uniform() * m_.uniCumulative.back();
    const auto it = std::upper_bound(m_.uniCumulative.begin(), m_.uniCumulative.end(), r);
    const auto i = std::min<size_t>(static_cast<size_t>(it - m_.uniCumulative.begin()),
                                    m_.uniToken.size() - 1);
    return m_.uniToken[i];
  }

  const WordModel& m_;
  std::mt19937_64 rng_;
};

uint64_t splitmix64(uint64_t x) {
  x += 0x9E3779B97F4A7C15ull;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
  return x ^ (x >> 31);
}

struct Shard {
  std::string text;
  int64_t words = 0;
  int64_t clauses = 0;
  int64_t characters = 0;
  int64_t rejectionLimits = 0;
};

Shard sampleShard(const WordModel& model, const WordTexts& words, uint64_t seed, int64_t target) {
  Shard shard;
  Sampler sampler(model, seed);
  // A model that hardly ever draws a Han word must still stop.
  const int64_t maxDraws = 64 * target + 1000;
  std::string clause;
  int64_t clauseCharacters = 0;
  uint32_t u = 0, v = 0;
  for (int64_t draws = 0; shard.characters < target && draws < maxDraws; ++draws) {
    const uint32_t x = sampler.draw(u, v);
    u = v;
    v = x;
    ++shard.words;
    if (x < words.text.size() && !words.text[x].empty()) {
      clause += words.text[x];
      clauseCharacters += words.characters[x];
      continue;
    }
    if (clause.empty()) continue;
    shard.text += clause;
    shard.text += '\n';
    shard.characters += clauseCharacters;
    ++shard.clauses;
    clause.clear();
    clauseCharacters = 0;
  }
  if (!clause.empty()) {
    shard.text += clause;
    shard.text += '\n';
    shard.characters += clauseCharacters;
    ++shard.clauses;
  }
  shard.rejectionLimits = sampler.rejectionLimits;
  return shard;
}

int sample(std::vector<std::string> args) {
  const auto chars = flagValue(args, "--chars");
  const int64_t seed = flagValue(args, "--seed").value_or(1);
  const int64_t shards = flagValue(args, "--shards").value_or(8);
  const int64_t threads = flagValue(args, "--threads").value_or(2);
  if (!chars || *chars < 0 || shards < 1 || shards > 1024 || threads < 1 || args.size() != 3) {
    std::cerr << "usage: torvik-char-ngrams sample --chars N [--seed S] [--shards K] "
                 "[--threads T] <model.txt> <words.tsv> <corpus.txt>\n";
    return 2;
  }
  const WordModel model = parseWordModel(args[0]);
  const WordTexts words = parseWords(args[1]);

  std::vector<Shard> results(static_cast<size_t>(shards));
  std::vector<std::thread> workers;
  const int64_t workerCount = std::min(threads, shards);
  for (int64_t w = 0; w < workerCount; ++w) {
    workers.emplace_back([&, w] {
      for (int64_t s = w; s < shards; s += workerCount) {
        const int64_t target = *chars / shards + (s < *chars % shards ? 1 : 0);
        const uint64_t shardSeed =
            splitmix64(static_cast<uint64_t>(seed) * 0x100000001B3ull + static_cast<uint64_t>(s));
        results[static_cast<size_t>(s)] = sampleShard(model, words, shardSeed, target);
      }
    });
  }
  for (auto& worker : workers) worker.join();

  std::ofstream out(args[2], std::ios::binary | std::ios::trunc);
  Shard total;
  for (const auto& shard : results) {
    out.write(shard.text.data(), static_cast<std::streamsize>(shard.text.size()));
    total.words += shard.words;
    total.clauses += shard.clauses;
    total.characters += shard.characters;
    total.rejectionLimits += shard.rejectionLimits;
  }
  out.close();
  if (!out) fail("cannot write " + args[2]);
  std::cout << "sampled_words\t" << total.words << "\nsampled_clauses\t" << total.clauses
            << "\nsampled_characters\t" << total.characters << "\nrejection_limits\t"
            << total.rejectionLimits << "\norphan_trigrams\t" << model.orphanTrigrams << "\n";
  return 0;
}

// ---- estimation -------------------------------------------------------------------------------

// Tokens: Han characters U+3400..U+9FFF as 1..27136, then the two markers; 16 bits each, so an
// n-gram of up to four tokens packs into one 64-bit key, the oldest token highest.
constexpr uint32_t kHanFirst = 0x3400, kHanLast = 0x9FFF;
constexpr uint16_t kStart = kHanLast - kHanFirst + 2;
constexpr uint16_t kEnd = kStart + 1;
constexpr int kMaxOrder = 4;

std::string tokenText(uint16_t token) {
  if (token == kStart) return "^";
  if (token == kEnd) return "$";
  std::string out;
  torvik::text::appendUtf8(out, kHanFirst + token - 1);
  return out;
}

std::string gramText(uint64_t key, int order) {
  std::string out;
  for (int i = order - 1; i >= 0; --i) out += tokenText(static_cast<uint16_t>(key >> (16 * i)));
  return out;
}

uint64_t lowMask(int tokens) {
  return tokens >= 4 ? ~uint64_t{0} : (uint64_t{1} << (16 * tokens)) - 1;
}

struct Grams {
  std::vector<uint64_t> key;    // ascending
  std::vector<uint32_t> count;  // times seen
  std::vector<uint32_t> adjusted;
  std::vector<double> probability;
};

// Clauses as one token stream: "^", the characters, "$", per clause, clauses back to back.
struct Corpus {
  std::vector<uint16_t> tokens;
  std::vector<uint64_t> clauseStart;  // plus the end of the last clause
};

Corpus readCorpus(const std::string& path) {
  const std::string text = readFile(path);
  Corpus corpus;
  std::vector<uint16_t> clause;
  const auto flush = [&] {
    if (clause.empty()) return;
    corpus.clauseStart.push_back(corpus.tokens.size());
    corpus.tokens.push_back(kStart);
    corpus.tokens.insert(corpus.tokens.end(), clause.begin(), clause.end());
    corpus.tokens.push_back(kEnd);
    clause.clear();
  };
  forEachLine(text, [&](std::string_view line, int64_t) {
    for (const char32_t c : torvik::text::scalars(line)) {
      if (torvik::text::isHanScalar(c)) {
        clause.push_back(static_cast<uint16_t>(c - kHanFirst + 1));
      } else {
        flush();
      }
    }
    flush();
  });
  corpus.clauseStart.push_back(corpus.tokens.size());
  return corpus;
}

// Every n-gram of `order` tokens that ends on a predicted token (never on "^"), with its count.
Grams countGrams(const Corpus& corpus, int order) {
  std::vector<uint64_t> keys;
  keys.reserve(corpus.tokens.size());
  for (size_t c = 0; c + 1 < corpus.clauseStart.size(); ++c) {
    const uint64_t begin = corpus.clauseStart[c], end = corpus.clauseStart[c + 1];
    for (uint64_t i = begin + 1; i < end; ++i) {
      if (i + 1 < begin + static_cast<uint64_t>(order)) continue;
      uint64_t key = 0;
      for (uint64_t j = i + 1 - static_cast<uint64_t>(order); j <= i; ++j) {
        key = (key << 16) | corpus.tokens[j];
      }
      keys.push_back(key);
    }
  }
  std::sort(keys.begin(), keys.end());
  Grams grams;
  for (size_t i = 0; i < keys.size();) {
    size_t j = i;
    while (j < keys.size() && keys[j] == keys[i]) ++j;
    grams.key.push_back(keys[i]);
    grams.count.push_back(static_cast<uint32_t>(std::min<size_t>(j - i, UINT32_MAX)));
    i = j;
  }
  return grams;
}

// The adjusted counts of `lower` (order k): how many distinct tokens precede it in `higher`
// (order k + 1); an n-gram that starts with "^" keeps its own count, as nothing precedes it.
void adjustCounts(Grams& lower, int order, const Grams& higher) {
  std::vector<uint64_t> suffixes;
  suffixes.reserve(higher.key.size());
  for (const uint64_t key : higher.key) suffixes.push_back(key & lowMask(order));
  std::sort(suffixes.begin(), suffixes.end());
  lower.adjusted.assign(lower.key.size(), 0);
  size_t s = 0;
  for (size_t i = 0; i < lower.key.size(); ++i) {
    const uint64_t key = lower.key[i];
    if (static_cast<uint16_t>(key >> (16 * (order - 1))) == kStart) {
      lower.adjusted[i] = lower.count[i];
      continue;
    }
    while (s < suffixes.size() && suffixes[s] < key) ++s;
    uint32_t distinct = 0;
    while (s < suffixes.size() && suffixes[s] == key) {
      ++distinct;
      ++s;
    }
    lower.adjusted[i] = distinct;
  }
}

struct Discounts {
  double d[4] = {0, 0.5, 0.5, 0.5};  // by adjusted count 0, 1, 2, 3+
  bool fallback = true;
  [[nodiscard]] double of(uint32_t count) const { return d[std::min<uint32_t>(count, 3)]; }
};

// Modified Kneser-Ney discounts from the counts of counts. A corpus too small for them (a count
// of counts of zero, or a discount outside its range) gets 0.5 for every count.
Discounts discountsOf(const std::vector<uint32_t>& adjusted) {
  double n[5] = {0, 0, 0, 0, 0};
  for (const uint32_t a : adjusted) {
    if (a >= 1 && a <= 4) n[a] += 1;
  }
  Discounts out;
  if (n[1] == 0 || n[2] == 0 || n[3] == 0 || n[4] == 0) return out;
  const double y = n[1] / (n[1] + 2 * n[2]);
  const double d1 = 1 - 2 * y * n[2] / n[1];
  const double d2 = 2 - 3 * y * n[3] / n[2];
  const double d3 = 3 - 4 * y * n[4] / n[3];
  if (!(d1 > 0 && d1 < 1 && d2 > 0 && d2 < 2 && d3 > 0 && d3 < 3)) return out;
  out.d[1] = d1;
  out.d[2] = d2;
  out.d[3] = d3;
  out.fallback = false;
  return out;
}

double lowerProbability(const Grams& lower, uint64_t key) {
  const auto it = std::lower_bound(lower.key.begin(), lower.key.end(), key);
  // Every suffix of a seen n-gram was seen, so the lookup cannot miss on a well-formed count.
  if (it == lower.key.end() || *it != key) fail("internal: a lower-order n-gram is missing");
  return lower.probability[static_cast<size_t>(it - lower.key.begin())];
}

class ModelWriter {
 public:
  explicit ModelWriter(const std::string& path)
      : path_(path), file_(std::fopen(path.c_str(), "wb")) {
    if (file_ == nullptr) fail("cannot write " + path);
  }
  ~ModelWriter() {
    if (file_ != nullptr) std::fclose(file_);
  }
  ModelWriter(const ModelWriter&) = delete;
  ModelWriter& operator=(const ModelWriter&) = delete;

  void line(char kind, const std::string& text, double logValue, uint64_t count) {
    std::fprintf(file_, "%c\t%s\t%.6f\t%llu\n", kind, text.c_str(), logValue,
                 static_cast<unsigned long long>(count));
  }

  void close() {
    const bool ok = std::ferror(file_) == 0;
    const bool closed = std::fclose(file_) == 0;
    file_ = nullptr;
    if (!ok || !closed) fail("cannot write " + path_);
  }

 private:
  std::string path_;
  std::FILE* file_;
};

int estimate(std::vector<std::string> args) {
  const int64_t order = flagValue(args, "--order").value_or(kMaxOrder);
  const int64_t pruneFrom = flagValue(args, "--prune-from").value_or(3);
  const int64_t minCount = flagValue(args, "--min-count").value_or(2);
  if (order < 1 || order > kMaxOrder || pruneFrom < 2 || minCount < 1 || args.size() != 2) {
    std::cerr << "usage: torvik-char-ngrams estimate [--order 1..4] [--prune-from P >= 2] "
                 "[--min-count C >= 1] <corpus.txt> <model.tsv>\n";
    return 2;
  }
  const Corpus corpus = readCorpus(args[0]);
  if (corpus.clauseStart.size() < 2) fail(args[0] + ": no Han text");

  std::vector<Grams> grams(static_cast<size_t>(order) + 1);
  for (int k = 1; k <= order; ++k) grams[static_cast<size_t>(k)] = countGrams(corpus, k);
  for (int k = 1; k <= order; ++k) {
    auto& g = grams[static_cast<size_t>(k)];
    if (k == order) {
      g.adjusted = g.count;
    } else {
      adjustCounts(g, k, grams[static_cast<size_t>(k) + 1]);
    }
  }

  ModelWriter out(args[1]);
  std::cout << "clauses\t" << corpus.clauseStart.size() - 1 << "\n";
  for (int k = 1; k <= order; ++k) {
    auto& g = grams[static_cast<size_t>(k)];
    const Discounts d = discountsOf(g.adjusted);
    g.probability.assign(g.key.size(), 0);
    int64_t kept = 0, histories = 0;
    if (k == 1) {
      double total = 0, mass = 0;
      for (size_t i = 0; i < g.key.size(); ++i) {
        total += g.adjusted[i];
        mass += d.of(g.adjusted[i]);
      }
      const double uniform = mass / total / static_cast<double>(g.key.size());
      for (size_t i = 0; i < g.key.size(); ++i) {
        g.probability[i] = (g.adjusted[i] - d.of(g.adjusted[i])) / total + uniform;
        out.line('p', gramText(g.key[i], 1), std::log(g.probability[i]), g.count[i]);
        ++kept;
      }
    } else {
      const auto& lower = grams[static_cast<size_t>(k) - 1];
      const bool prunes = k >= pruneFrom;
      for (size_t i = 0; i < g.key.size();) {
        const uint64_t history = g.key[i] >> 16;
        size_t j = i;
        double total = 0, mass = 0;
        uint64_t seen = 0;
        while (j < g.key.size() && (g.key[j] >> 16) == history) {
          total += g.adjusted[j];
          mass += d.of(g.adjusted[j]);
          seen += g.count[j];
          ++j;
        }
        const double gamma = mass / total;
        // Sums over the kept n-grams of this history, in long double: with every token kept
        // they come close to one, and the back-off weight divides their complements.
        long double keptHigher = 0, keptLower = 0;
        bool pruned = false, anyKept = false;
        for (size_t x = i; x < j; ++x) {
          const double below = lowerProbability(lower, g.key[x] & lowMask(k - 1));
          g.probability[x] = (g.adjusted[x] - d.of(g.adjusted[x])) / total + gamma * below;
          if (prunes && g.count[x] < static_cast<uint64_t>(minCount)) {
            pruned = true;
            continue;
          }
          anyKept = true;
          keptHigher += g.probability[x];
          keptLower += below;
          out.line('p', gramText(g.key[x], k), std::log(g.probability[x]), g.count[x]);
          ++kept;
        }
        if (anyKept) {
          // Without pruning the interpolation weight is the back-off weight exactly; with it the
          // weight is recomputed so that the history's distribution still sums to one.
          double bow = gamma;
          if (pruned) {
            const long double num = 1.0L - keptHigher, den = 1.0L - keptLower;
            if (num > 0 && den > 1e-12L) bow = static_cast<double>(num / den);
          }
          out.line('b', gramText(history, k - 1), std::log(bow), seen);
          ++histories;
        }
        i = j;
      }
    }
    std::cout << "order" << k << "_seen\t" << g.key.size() << "\norder" << k << "_kept\t" << kept
              << "\norder" << k << "_histories\t" << histories << "\norder" << k << "_discounts\t"
              << d.d[1] << " " << d.d[2] << " " << d.d[3] << (d.fallback ? " (fallback)" : "")
              << "\n";
    // The order below is no longer needed once this one has its probabilities.
    if (k >= 2) {
      auto& done = grams[static_cast<size_t>(k) - 1];
      done = Grams{};
    }
  }
  out.close();
  return 0;
}

int usage() {
  std::cerr << "usage: torvik-char-ngrams sample --chars N [--seed S] [--shards K] [--threads T] "
               "<model.txt> <words.tsv> <corpus.txt>\n"
               "       torvik-char-ngrams estimate [--order K] [--prune-from P] [--min-count C] "
               "<corpus.txt> <model.tsv>\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return usage();
  const std::string_view command = argv[1];
  std::vector<std::string> args(argv + 2, argv + argc);
  if (command == "sample") return sample(std::move(args));
  if (command == "estimate") return estimate(std::move(args));
  return usage();
}
