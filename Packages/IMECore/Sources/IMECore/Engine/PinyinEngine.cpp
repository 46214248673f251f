#include "IMECore/Engine/PinyinEngine.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <functional>
#include <future>
#include <thread>
#include <tuple>
#include <type_traits>
#include <vector>

#include "IMECore/Auxiliary/EmojiLexicon.h"
#include "IMECore/Auxiliary/FollowTable.h"
#include "IMECore/Auxiliary/GlossTable.h"
#include "IMECore/Auxiliary/NameTable.h"
#include "IMECore/Auxiliary/PhraseGloss.h"
#include "IMECore/Bigram/BigramModel.h"
#include "IMECore/Cloud/BuiltinCloudFloor.h"
#include "IMECore/Cloud/CloudLexicon.h"
#include "IMECore/English/EnglishLexicon.h"
#include "IMECore/Lexicon/Lexicon.h"
#include "IMECore/NeuralLM/NeuralLM.h"
#include "IMECore/UserLexicon/UserLexicon.h"
#include "IMECore/WeType/WeTypeOrder.h"
#include "IMECore/WeType/WeTypeT9Order.h"
#include "IMECore/Wubi/WubiTable.h"

namespace torvik {

PinyinEngine::PinyinEngine(std::shared_ptr<const Lexicon> lexicon,
                           std::unique_ptr<UserLexicon> user,
                           std::shared_ptr<const EmojiLexicon> emoji,
                           std::shared_ptr<const EnglishLexicon> english)
    : models_([&lexicon] {
        auto set = std::make_shared<ConversionModels>();
        set->lexicon = std::move(lexicon);
        return set;
      }()),
      user_(std::move(user)),
      emoji_(std::move(emoji)),
      english_(std::move(english)),
      nineKey_(std::make_unique<NineKeyDecoder>(*this)) {}

PinyinEngine::~PinyinEngine() = default;

namespace {

// Threads besides the loading one that read tables at load, at most.
constexpr unsigned kLoadHelpers = 4;

// The jobs of a load, run in the order given by a few threads. Most of a job is the first touch of
// fresh or newly mapped memory, which more threads than this only make slower for each (measured),
// and every thread started while others run costs them a flush of their address translations,
// which is slow on virtual machines.
class LoadJobs {
 public:
  template <class Job>
  auto add(Job job) {
    auto task = std::make_shared<std::packaged_task<std::invoke_result_t<Job>()>>(std::move(job));
    auto result = task->get_future();
    jobs_.emplace_back([task] { (*task)(); });
    return result;
  }

  // Runs every job on this thread and up to `helpers` others; returns when all are done.
  void run(unsigned helpers) {
    std::atomic<size_t> next{0};
    const auto work = [&] {
      for (size_t i = next++; i < jobs_.size(); i = next++) jobs_[i]();
    };
    std::vector<std::jthread> threads;
    for (unsigned t = 0; t < helpers && t + 1 < jobs_.size(); ++t) threads.emplace_back(work);
    work();
  }

 private:
  std::vector<std::function<void()>> jobs_;
};

}  // namespace

std::unique_ptr<PinyinEngine> PinyinEngine::load(
    const std::filesystem::path& dir, const std::optional<std::filesystem::path>& userLexiconPath) {
  // No table needs another, so they are read side by side, the longest first: one started last
  // would be the whole load's critical path. Every table answers before the engine is handed out;
  // only the n-gram tables' search indexes, a pass over every key that maps each page of the
  // largest files, are built afterwards on a thread of their own (the tables answer the same
  // meanwhile, a little slower). The English word list loads on a thread of its own, and answers
  // nothing until it is done.
  auto english = std::make_shared<EnglishLexicon>(dir / "english.txt");
  LoadJobs jobs;
  const auto ngrams = [&](const char* name) {
    return jobs.add([&dir, name] { return BigramModel::openUnindexed(dir / name); });
  };
  auto lexicon = jobs.add([&dir] { return Lexicon::open(dir / "lexicon.bin"); });
  auto forward = jobs.add([&dir] { return NeuralLM::open(dir / "nlm.bin"); });
  auto backward = jobs.add([&dir] { return NeuralLM::open(dir / "nlm_rev.bin"); });
  auto glossary = jobs.add([&dir] { return GlossTable::open(dir / "gloss.tsv"); });
  auto phrases = jobs.add([&dir] { return GlossTable::open(dir / "phrase_gloss.tsv"); });
  // Read from their indexes in a millisecond when the indexes match (see TableIndex).
  auto floor = jobs.add([&dir] {
    auto table = BuiltinCloudFloor::open(dir / "builtin_cloud_floor.tsv");
    return table ? table : BuiltinCloudFloor::open(dir / "vesko_floor.tsv");
  });
  auto wubi = jobs.add([&dir] { return WubiTable::open(dir / "wubi86.bin"); });
  auto follow = jobs.add([&dir] { return FollowTable::open(dir / "follow.tsv"); });
  auto emoji = jobs.add([&dir] { return std::make_shared<const EmojiLexicon>(dir / "emoji.tsv"); });
  auto names = jobs.add([&dir] { return NameTable::open(dir / "names.tsv"); });
  auto user =
      jobs.add([&userLexiconPath] { return std::make_unique<UserLexicon>(userLexiconPath); });
  auto t9Order = jobs.add([&dir] { return WeTypeT9Order::open(dir); });
  auto weTypeOrder = jobs.add([&dir] { return WeTypeOrder::open(dir / "wetype_order.tsv"); });
  auto charQuad = ngrams("charquad.bin");
  auto charTri = ngrams("chartri.bin");
  auto bigram = ngrams("bigram.bin");
  auto charLM = ngrams("charlm.bin");
  auto wordTri = ngrams("wordtri.bin");
  const unsigned cores = std::max(std::thread::hardware_concurrency(), 2U);
  jobs.run(std::min(cores - 1, kLoadHelpers));

  // Without its word list the engine has nothing to offer.
  auto words = lexicon.get();
  if (!words) return nullptr;
  auto engine =
      std::make_unique<PinyinEngine>(std::move(words), user.get(), emoji.get(), std::move(english));
  engine->models_ =
      std::make_shared<const ConversionModels>(ConversionModels{.lexicon = engine->models_->lexicon,
                                                                .cloud = nullptr,
                                                                .bigram = bigram.get(),
                                                                .charLM = charLM.get(),
                                                                .charTri = charTri.get(),
                                                                .charQuad = charQuad.get(),
                                                                .wordTri = wordTri.get(),
                                                                .nlm = forward.get(),
                                                                .nlmBack = backward.get(),
                                                                .builtinCloudFloor = floor.get(),
                                                                .follow = follow.get(),
                                                                .glossary = glossary.get(),
                                                                .wubi = wubi.get(),
                                                                .nameTable = names.get(),
                                                                .weTypeOrder = weTypeOrder.get(),
                                                                .weTypeT9Order = t9Order.get()});
  if (auto table = phrases.get()) PhraseGloss::setTable(std::move(table));

  if (userLexiconPath) {
    engine->cloudDirectory_ = CloudLexicon::directory(*userLexiconPath);
    engine->reloadCloud();
  }
  engine->startRecordWeights();
  engine->searchIndexBuilder_ =
      std::jthread([tables = std::array{engine->models_->bigram, engine->models_->charLM,
                                        engine->models_->charTri, engine->models_->charQuad,
                                        engine->models_->wordTri}](std::stop_token stop) {
        for (const auto& table : tables) {
          if (table && !table->buildIndex(stop)) return;
        }
      });
  return engine;
}

ReadingWeightSources Decoder::readingSources() const {
  return {.lexicon = models_->lexicon.get(),
          .bigram = models_->bigram.get(),
          .floor = models_->builtinCloudFloor.get(),
          .cloud = models_->cloud.get(),
          .hotFloor = std::nullopt,
          .hotFloorOwner = this};
}

void PinyinEngine::startRecordWeights() {
  recordWeightsWanted_ = true;
  // Stops and joins a build of the tables in place before.
  recordWeightsBuilder_ = std::jthread();
  ReadingWeightSources sources = decoder_.readingSources();
  // The builder gets the brand floor as a value: the decoder works it out into the engine's
  // caches, which only this thread touches.
  sources.hotFloor = hotFloor();
  sources.hotFloorOwner = nullptr;
  // The lambda holds the tables, so a table replaced meanwhile lives until the build stops.
  recordWeightsBuilder_ = std::jthread(
      [this, sources,
       tables = std::tuple(models_->lexicon, models_->bigram, models_->builtinCloudFloor,
                           models_->cloud)](std::stop_token stop) {
        if (auto built = RecordReadingWeights::build(sources, stop)) {
          recordWeights_.store(std::shared_ptr<const RecordReadingWeights>(std::move(built)));
        }
      });
}

void PinyinEngine::waitForRecordWeights() {
  if (recordWeightsBuilder_.joinable()) recordWeightsBuilder_.join();
}

void PinyinEngine::waitForSearchIndexes() {
  if (searchIndexBuilder_.joinable()) searchIndexBuilder_.join();
}

void PinyinEngine::reloadCloud() {
  if (!cloudDirectory_) return;
  setCloud(CloudLexicon::open(*cloudDirectory_));
}

void PinyinEngine::setCloud(std::shared_ptr<const CloudLexicon> pack) {
  auto next = std::make_shared<ConversionModels>(*models_);
  next->cloud = std::move(pack);
  models_ = std::move(next);
  const auto& cloud = models_->cloud;
  cloudVersion_.store(cloud ? cloud->version() : 0, std::memory_order_release);
  PhraseGloss::setCloudTable(cloud ? cloud->phrases() : nullptr);
  clearCache();
  if (recordWeightsWanted_) startRecordWeights();
}

void PinyinEngine::replaceModels(std::shared_ptr<const ConversionModels> next) {
  if (!next || !next->lexicon) return;
  replacedModels_.store(std::move(next), std::memory_order_release);
}

bool PinyinEngine::adoptReplacedModels() {
  // One load on every query; the exchange only when a set is waiting.
  if (!replacedModels_.load(std::memory_order_acquire)) return false;
  const auto next = replacedModels_.exchange(nullptr, std::memory_order_acq_rel);
  if (!next) return false;
  const bool neuralChanged = next->nlm != models_->nlm || next->nlmBack != models_->nlmBack;
  // The nine-key decoder's syllable tables and the caches that outlive clearCache() (keypad typo
  // words, reading shares) were worked out from the lexicon.
  if (next->lexicon != models_->lexicon) {
    nineKey_ = std::make_unique<NineKeyDecoder>(*this);
    caches_ = EngineCaches();
  }
  // The pack is taken up last, by setCloud(), which installs its glosses.
  auto adopted = std::make_shared<ConversionModels>(*next);
  adopted->cloud = models_->cloud;
  models_ = std::move(adopted);
  if (neuralChanged) caches_.clearNeuralStates();
  // Installs the pack's glosses, clears the caches and restarts the record weights.
  setCloud(next->cloud);
  return true;
}

void PinyinEngine::setFuzzy(FuzzyOptions options) {
  if (options == fuzzy_) return;
  fuzzy_ = options;
  clearCache();
}

bool PinyinEngine::isSystemWord(std::string_view word,
                                const std::vector<std::string>& syllables) const {
  std::string code;
  for (const auto& s : syllables) code += s;
  for (const int64_t position : models_->lexicon->wordRange(word, false)) {
    if (models_->lexicon->codeView(models_->lexicon->wordRecord(position)) == code) return true;
  }
  if (models_->cloud) return models_->cloud->weight(word, code).has_value();
  return false;
}

bool PinyinEngine::isBlocked(std::string_view word) const {
  if (user_->blocked().contains(word)) return true;
  return models_->cloud && models_->cloud->blocked().contains(word);
}

}  // namespace torvik
