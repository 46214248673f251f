#include "IMECore/NeuralLM/NeuralLM.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cmath>
#include <functional>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "IMECore/Lexicon/LittleEndian.h"
#include "IMECore/Lexicon/ResourceFile.h"
#include "IMECore/Lexicon/ResourceLog.h"
#include "IMECore/NeuralLM/Half.h"
#include "IMECore/NeuralLM/NeuralLMKernels.h"
#include "IMECore/Text/Text.h"

namespace torvik {

double NeuralLM::unkPenalty = 7.0;

namespace {

constexpr uint64_t kNlm1HeaderSize = 20;
constexpr uint64_t kNlm2HeaderSize = 24;
// States computed together; bounds the scratch buffers (the logits take rows × V floats).
constexpr size_t kChunkRows = 64;

// Unsigned 64-bit arithmetic that remembers whether any step overflowed.
class CheckedSize {
 public:
  uint64_t mul(uint64_t a, uint64_t b) {
    uint64_t r = 0;
    overflow_ |= __builtin_mul_overflow(a, b, &r);
    return r;
  }
  uint64_t add(uint64_t a, uint64_t b) {
    uint64_t r = 0;
    overflow_ |= __builtin_add_overflow(a, b, &r);
    return r;
  }
  [[nodiscard]] bool overflowed() const { return overflow_; }

 private:
  bool overflow_ = false;
};

// Number of floats the weights of a V/E/H/L model take, or none on overflow. The header fields
// are 32-bit, so only the small constant factors below are known not to overflow.
std::optional<uint64_t> weightCount(uint64_t V, uint64_t E, uint64_t H, uint64_t L) {
  CheckedSize c;
  const uint64_t gates = 3 * H;
  const uint64_t firstLayer = c.add(c.add(c.mul(gates, E), c.mul(gates, H)), 6 * H);
  const uint64_t laterLayer = c.add(c.mul(2 * gates, H), 6 * H);
  const uint64_t layers = c.add(firstLayer, c.mul(L - 1, laterLayer));
  const uint64_t total = c.add(c.add(c.mul(V, E), layers), c.mul(V, H + 1));
  if (c.overflowed()) return std::nullopt;
  return total;
}

bool isOneCharacter(std::string_view piece) {
  if (piece.empty()) return false;
  // A single scalar is always one grapheme; only longer pieces need the break rules.
  if (text::scalars(piece).size() == 1) return true;
  return text::characterCount(piece) == 1;
}

// Appends one character to a prefix key. Each character is stored with its byte length in front,
// so two different character sequences never share a key, even when their bytes run together the
// same way (a base letter followed by a lone combining mark, say).
void appendToKey(std::string& key, std::string_view character) {
  size_t n = character.size();
  do {
    auto byte = static_cast<unsigned char>(n & 0x7F);
    n >>= 7;
    if (n != 0) byte |= 0x80;
    key.push_back(static_cast<char>(byte));
  } while (n != 0);
  key.append(character);
}

float sigmoid(float v) { return 1.0f / (1.0f + std::exp(-v)); }

// Buffers above this many floats (the logits of a dozen states) go back to the allocator after
// use, so a rare large batch leaves no lasting memory behind.
constexpr size_t kKeptScratchFloats = size_t{1} << 16;

// `buffer` holding `n` floats whose values are not read before they are written.
float* scratchOf(std::vector<float>& buffer, size_t n) {
  if (buffer.size() < n) buffer.resize(n);
  return buffer.data();
}

void releaseLarge(std::vector<float>& buffer) {
  if (buffer.capacity() > kKeptScratchFloats) std::vector<float>().swap(buffer);
}

}  // namespace

size_t NeuralLM::StringHash::operator()(std::string_view s) const noexcept {
  return std::hash<std::string_view>{}(s);
}

class NeuralLM::PrefixSet {
 public:
  PrefixSet() { add(Prefix{}); }

  // The empty prefix, added first.
  static constexpr size_t kEmpty = 0;

  // Adds every prefix made of the item `base` followed by the first 1 … n of `characters`.
  // Returns the items of the lengths 0 … n beyond the base, `base` first.
  std::vector<size_t> extend(size_t base, const std::vector<std::string>& characters) {
    std::vector<size_t> path;
    path.reserve(characters.size() + 1);
    path.push_back(base);
    for (const auto& character : characters) {
      const Prefix& parent = items_[path.back()];
      std::string key = parent.key;
      appendToKey(key, character);
      path.push_back(add(Prefix{std::move(key), parent.key, character, parent.length + 1}));
    }
    return path;
  }

  [[nodiscard]] const std::vector<Prefix>& items() const { return items_; }

 private:
  // The index of `prefix`'s item, added now unless it was already.
  size_t add(Prefix prefix) {
    const auto [it, added] = seen_.emplace(prefix.key, items_.size());
    if (added) items_.push_back(std::move(prefix));
    return it->second;
  }

  std::vector<Prefix> items_;
  std::unordered_map<std::string, size_t> seen_;
};

std::unique_ptr<NeuralLM> NeuralLM::open(const std::filesystem::path& path) {
  const auto refuse = [&path](std::string_view reason) -> std::unique_ptr<NeuralLM> {
    ResourceLog::refused(path, reason);
    return nullptr;
  };
  const auto mapping = ResourceFile::map(path);
  if (!mapping) {
    ResourceLog::unmappable(path);
    return nullptr;
  }
  const uint8_t* bytes = mapping->base;
  const uint64_t size = mapping->count;
  if (size <= kNlm1HeaderSize) return refuse("shorter than its header");

  const std::string_view magic(reinterpret_cast<const char*>(bytes), 4);
  uint64_t headerEnd = 0;
  if (magic == "NLM1") {
    headerEnd = kNlm1HeaderSize;
  } else if (magic == "NLM2") {
    headerEnd = kNlm2HeaderSize;
  } else {
    return refuse("not a neural model (wrong magic)");
  }
  if (size < headerEnd) return refuse("shorter than its header");
  const uint64_t V = u32At(bytes + 4);
  const uint64_t E = u32At(bytes + 8);
  const uint64_t H = u32At(bytes + 12);
  const uint64_t B = u32At(bytes + 16);
  const uint64_t L = headerEnd == kNlm2HeaderSize ? u32At(bytes + 20) : 1;
  // The reserved rows 1–3 and a top layer must exist. H = 0 is refused too: a model without
  // hidden state is no recurrent model, and its layers would take no bytes, so nothing would
  // bound L.
  if (V < 4 || H == 0 || L == 0) return refuse("impossible model sizes");

  const uint64_t vocabEnd = headerEnd + B;  // both below 2^33: no overflow
  if (vocabEnd > size) return refuse("the vocabulary runs past the end of the file");
  const uint64_t weightsStart = (vocabEnd + 3) / 4 * 4;
  const auto floats = weightCount(V, E, H, L);
  if (!floats) return refuse("impossible model sizes");
  CheckedSize c;
  const uint64_t needed = c.add(weightsStart, c.mul(*floats, 4));
  if (c.overflowed() || needed > size) return refuse("shorter than its weights need");
  // The header's sizes must account for the whole file: a damaged E or H that asks for fewer
  // weights would still fit, and every matrix would then be read from the wrong place.
  if (needed < size) return refuse("longer than its header's sizes and vocabulary need");

  const std::string vocabulary =
      text::decodeLossy(std::string_view(reinterpret_cast<const char*>(bytes + headerEnd), B));
  const auto pieces = text::splitLinesAtLF(vocabulary, /*keepEmpty=*/true);
  if (pieces.size() != V) return refuse("the vocabulary does not have V entries");

  auto model = std::make_unique<NeuralLM>(PrivateTag{});
  static std::atomic<uint64_t> lastSerial{0};
  model->serial_ = ++lastSerial;
  model->V_ = static_cast<int64_t>(V);
  model->E_ = static_cast<int64_t>(E);
  model->H_ = static_cast<int64_t>(H);
  model->L_ = static_cast<int64_t>(L);
  for (size_t i = 0; i < pieces.size(); ++i) {
    if (isOneCharacter(pieces[i])) {
      model->index_.insert_or_assign(std::string(pieces[i]), static_cast<int64_t>(i));
    }
  }

  // Copied out of the mapping: the floats then sit aligned in memory, in host order, and the file
  // can change or go away afterwards. The output layer, stored just before the output bias, is
  // kept as halves instead.
  const uint64_t outputStart = *floats - V * (H + 1);
  auto& data = model->data_;
  data.resize(*floats - V * H);
  const uint8_t* source = bytes + weightsStart;
  const auto readFloats = [](const uint8_t* from, size_t n, float* to) {
    for (size_t k = 0; k < n; ++k) to[k] = std::bit_cast<float>(u32At(from + 4 * k));
  };
  readFloats(source, outputStart, data.data());
  readFloats(source + 4 * (outputStart + V * H), V, data.data() + outputStart);
  model->outHalves_.resize(V * H);
  {
    std::vector<float> chunk(std::min<uint64_t>(V * H, 1 << 14));
    for (uint64_t k = 0; k < V * H; k += chunk.size()) {
      const size_t n = std::min<uint64_t>(chunk.size(), V * H - k);
      readFloats(source + 4 * (outputStart + k), n, chunk.data());
      half::fromFloats(chunk.data(), n, model->outHalves_.data() + k);
    }
  }

  const float* cursor = data.data();
  const auto take = [&cursor](uint64_t count) {
    const float* view = cursor;
    cursor += count;
    return view;
  };
  model->emb_ = take(V * E);
  for (uint64_t l = 0; l < L; ++l) {
    const uint64_t in = l == 0 ? E : H;
    model->wih_.push_back(take(3 * H * in));
    model->whh_.push_back(take(3 * H * H));
    model->bih_.push_back(take(3 * H));
    model->bhh_.push_back(take(3 * H));
  }
  model->ob_ = take(V);
  return model;
}

std::optional<int64_t> NeuralLM::index(std::string_view character) const {
  const auto it = index_.find(character);
  if (it == index_.end()) return std::nullopt;
  return it->second;
}

int64_t NeuralLM::indexOrUnknown(std::string_view character) const {
  const auto it = index_.find(character);
  return it == index_.end() ? kUnknownIndex : it->second;
}

NeuralLM::Counters NeuralLM::prepare(const PrefixSet& needed, StateCache& cache,
                                     std::vector<const State*>& found) const {
  auto& states = cache.states_;
  if (cache.model_ != serial_) {
    states.clear();
    cache.model_ = serial_;
  }
  Counters counters;
  const auto& items = needed.items();
  counters.needed = static_cast<int64_t>(items.size());
  // Cached prefixes count as well: the rule is about what the query touches, so a query that
  // would end above the limit starts from an empty cache.
  if (states.size() + items.size() > kCacheLimit) {
    states.clear();
    counters.wipes = 1;
  }
  std::vector<const Prefix*> missing;
  for (const auto& prefix : items) {
    if (!states.contains(prefix.key)) missing.push_back(&prefix);
  }
  counters.missing = static_cast<int64_t>(missing.size());
  // Shorter prefixes first, so every parent is cached before its children. Each pass of the
  // recurrent layers reads all their weights, so the prefixes go in as few passes as the parents
  // allow: by their distance from a cached parent rather than by length. While the user types,
  // the new prefixes of different texts begin at different lengths but mostly one step from a
  // cached one.
  std::stable_sort(missing.begin(), missing.end(),
                   [](const Prefix* a, const Prefix* b) { return a->length < b->length; });
  std::unordered_map<std::string_view, size_t> steps;  // from a cached parent, of missing prefixes
  steps.reserve(missing.size());
  std::vector<std::pair<size_t, const Prefix*>> byStep;
  byStep.reserve(missing.size());
  for (const Prefix* prefix : missing) {
    const auto parent = steps.find(prefix->parentKey);
    const size_t step = prefix->length == 0 || parent == steps.end() ? 0 : parent->second + 1;
    steps.emplace(prefix->key, step);
    byStep.emplace_back(step, prefix);
  }
  std::stable_sort(byStep.begin(), byStep.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  for (size_t i = 0; i < byStep.size(); ++i) missing[i] = byStep[i].second;
  for (size_t begin = 0; begin < missing.size();) {
    size_t end = begin;
    while (end < missing.size() && end - begin < kChunkRows &&
           byStep[end].first == byStep[begin].first) {
      ++end;
    }
    compute(std::span<const Prefix* const>(missing.data() + begin, end - begin), cache);
    begin = end;
  }
  // The output layer needs no parent, so every new state of the query shares its passes over the
  // V × H weights, the largest matrix by far.
  for (size_t begin = 0; begin < missing.size(); begin += kChunkRows) {
    const size_t end = std::min(missing.size(), begin + kChunkRows);
    normalise(std::span<const Prefix* const>(missing.data() + begin, end - begin), cache);
  }
  // Looked up once here rather than at every term: the cache's entries do not move while no
  // state is added or removed.
  found.clear();
  found.reserve(items.size());
  for (const auto& prefix : items) found.push_back(&states.at(prefix.key));
  return counters;
}

void NeuralLM::compute(std::span<const Prefix* const> group, StateCache& cache) const {
  const size_t rows = group.size();
  const auto E = static_cast<size_t>(E_);
  const auto H = static_cast<size_t>(H_);
  const auto L = static_cast<size_t>(L_);
  const size_t gates = 3 * H;

  auto& scratch = cache.scratch_;
  std::vector<const State*> parents(rows, nullptr);
  // The input rows are E wide for the first layer and H wide above it.
  float* input = scratchOf(scratch.input, rows * std::max(E, H));
  for (size_t i = 0; i < rows; ++i) {
    const Prefix& prefix = *group[i];
    int64_t row = kStartIndex;
    if (prefix.length > 0) {
      row = indexOrUnknown(prefix.last);
      // The caller computes shorter prefixes first, and every prefix's parent is among them.
      parents[i] = &cache.states_.at(prefix.parentKey);
    }
    std::copy_n(emb_ + static_cast<size_t>(row) * E, E, input + i * E);
  }

  float* hidden = scratchOf(scratch.hidden, rows * L * H);  // new states, layer after layer
  float* previous = scratchOf(scratch.previous, rows * H);
  float* output = scratchOf(scratch.output, rows * H);
  float* gi = scratchOf(scratch.gi, rows * gates);
  float* gh = scratchOf(scratch.gh, rows * gates);
  size_t inWidth = E;
  for (size_t l = 0; l < L; ++l) {
    for (size_t i = 0; i < rows; ++i) {
      float* dst = previous + i * H;
      if (parents[i] == nullptr) {
        std::fill_n(dst, H, 0.0f);
      } else {
        std::copy_n(parents[i]->h.data() + l * H, H, dst);
      }
    }
    nlmkernels::affine(width_, input, rows, inWidth, wih_[l], bih_[l], gates, gi);
    nlmkernels::affine(width_, previous, rows, H, whh_[l], bhh_[l], gates, gh);
    for (size_t i = 0; i < rows; ++i) {
      const float* a = gi + i * gates;
      const float* b = gh + i * gates;
      const float* h = previous + i * H;
      float* out = output + i * H;
      for (size_t j = 0; j < H; ++j) {
        const float r = sigmoid(a[j] + b[j]);
        const float z = sigmoid(a[H + j] + b[H + j]);
        const float n = std::tanh(a[2 * H + j] + r * b[2 * H + j]);
        out[j] = (h[j] - n) * z + n;
      }
      std::copy_n(out, H, hidden + (i * L + l) * H);
    }
    std::copy_n(output, rows * H, input);
    inWidth = H;
  }

  for (size_t i = 0; i < rows; ++i) {
    State state{std::vector<float>(hidden + i * L * H, hidden + (i + 1) * L * H), 0.0};
    cache.states_.insert_or_assign(group[i]->key, std::move(state));
  }
  for (auto* buffer : {&scratch.input, &scratch.hidden, &scratch.previous, &scratch.output,
                       &scratch.gi, &scratch.gh}) {
    releaseLarge(*buffer);
  }
}

void NeuralLM::normalise(std::span<const Prefix* const> group, StateCache& cache) const {
  const size_t rows = group.size();
  const auto V = static_cast<size_t>(V_);
  const auto H = static_cast<size_t>(H_);
  const size_t topOffset = (static_cast<size_t>(L_) - 1) * H;
  auto& scratch = cache.scratch_;
  std::vector<State*> states(rows);
  float* top = scratchOf(scratch.top, rows * H);
  for (size_t i = 0; i < rows; ++i) {
    states[i] = &cache.states_.at(group[i]->key);
    std::copy_n(states[i]->h.data() + topOffset, H, top + i * H);
  }
  float* logits = scratchOf(scratch.logits, rows * V);
  nlmkernels::affine(width_, top, rows, H, outHalves_.data(), ob_, V, logits);
  // The caller hands in at most kChunkRows states at a time.
  std::array<float, kChunkRows> peaks;
  std::array<float, kChunkRows> sums;
  for (size_t i = 0; i < rows; ++i) peaks[i] = nlmkernels::largest(width_, logits + i * V, V);
  nlmkernels::sumsOfExps(width_, logits, rows, V, peaks.data(), sums.data());
  for (size_t i = 0; i < rows; ++i) {
    states[i]->lse = std::log(static_cast<double>(sums[i])) + static_cast<double>(peaks[i]);
  }
  releaseLarge(scratch.top);
  releaseLarge(scratch.logits);
}

double NeuralLM::term(const State& state, int64_t a) const {
  const auto H = static_cast<size_t>(H_);
  const float* top = state.h.data() + (static_cast<size_t>(L_) - 1) * H;
  const auto row = static_cast<size_t>(a);
  const float logit = nlmkernels::dot(width_, top, outHalves_.data() + row * H, H) + ob_[row];
  double value = static_cast<double>(logit) - state.lse;
  if (a == kUnknownIndex) value -= unkPenalty;
  return value;
}

std::vector<double> NeuralLM::logProbs(std::span<const std::string> texts,
                                       StateCache& cache) const {
  PrefixSet needed;
  std::vector<std::vector<std::string>> characters;
  std::vector<std::vector<size_t>> paths;
  characters.reserve(texts.size());
  paths.reserve(texts.size());
  for (const auto& text : texts) {
    characters.push_back(text::characters(text));
    paths.push_back(needed.extend(PrefixSet::kEmpty, characters.back()));
  }
  std::vector<const State*> states;
  Counters counters = prepare(needed, cache, states);
  counters.texts = static_cast<int64_t>(texts.size());
  cache.lastCounters_ = counters;

  std::vector<double> result;
  result.reserve(texts.size());
  for (size_t t = 0; t < texts.size(); ++t) {
    double sum = 0;
    for (size_t i = 0; i < characters[t].size(); ++i) {
      sum += term(*states[paths[t][i]], indexOrUnknown(characters[t][i]));
    }
    sum += term(*states[paths[t].back()], kEndIndex);
    result.push_back(sum);
  }
  return result;
}

std::vector<NeuralLM::ContinuationLogProb> NeuralLM::continuationLogProbs(
    std::string_view context, std::span<const std::string> words, StateCache& cache) const {
  PrefixSet needed;
  const auto contextEnd = needed.extend(PrefixSet::kEmpty, text::characters(context)).back();
  std::vector<std::vector<std::string>> characters;
  std::vector<std::vector<size_t>> condPaths;
  std::vector<std::vector<size_t>> uncondPaths;
  characters.reserve(words.size());
  condPaths.reserve(words.size());
  uncondPaths.reserve(words.size());
  for (const auto& word : words) {
    characters.push_back(text::characters(word));
    condPaths.push_back(needed.extend(contextEnd, characters.back()));
    uncondPaths.push_back(needed.extend(PrefixSet::kEmpty, characters.back()));
  }
  std::vector<const State*> states;
  prepare(needed, cache, states);

  std::vector<ContinuationLogProb> result;
  result.reserve(words.size());
  for (size_t w = 0; w < words.size(); ++w) {
    ContinuationLogProb scores;
    for (size_t i = 0; i < characters[w].size(); ++i) {
      const int64_t a = indexOrUnknown(characters[w][i]);
      scores.cond += term(*states[condPaths[w][i]], a);
      scores.uncond += term(*states[uncondPaths[w][i]], a);
    }
    result.push_back(scores);
  }
  return result;
}

}  // namespace torvik
