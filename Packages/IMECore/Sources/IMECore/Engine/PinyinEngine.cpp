#include "IMECore/Engine/PinyinEngine.h"

#include <future>
#include <tuple>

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
    : lexicon_(std::move(lexicon)),
      user_(std::move(user)),
      emoji_(std::move(emoji)),
      english_(std::move(english)),
      nineKey_(std::make_unique<NineKeyDecoder>(*this)) {}

PinyinEngine::~PinyinEngine() = default;

std::unique_ptr<PinyinEngine> PinyinEngine::load(
    const std::filesystem::path& dir, const std::optional<std::filesystem::path>& userLexiconPath) {
  auto lexicon = Lexicon::open(dir / "lexicon.bin");
  if (!lexicon) return nullptr;

  // The other tables are read on threads of their own, as none needs another: the text tables are
  // parsed, the neural weights copied and the n-gram tables' keys indexed while this thread opens
  // the user's lexicon and the small tables. Every table is complete before the engine is handed
  // out.
  const auto inBackground = [](auto open) { return std::async(std::launch::async, open); };
  const auto ngrams = [&](const char* name) {
    return inBackground([&dir, name] { return BigramModel::open(dir / name); });
  };
  // Started longest first: with more tables than processors, a long one started last would be
  // the whole load's critical path.
  auto charQuad = ngrams("charquad.bin");
  auto charTri = ngrams("chartri.bin");
  auto glossary = inBackground([&dir] { return GlossTable::open(dir / "gloss.tsv"); });
  auto phrases = inBackground([&dir] { return GlossTable::open(dir / "phrase_gloss.tsv"); });
  auto bigram = ngrams("bigram.bin");
  auto charLM = ngrams("charlm.bin");
  auto forward = inBackground([&dir] { return NeuralLM::open(dir / "nlm.bin"); });
  auto backward = inBackground([&dir] { return NeuralLM::open(dir / "nlm_rev.bin"); });
  auto follow = inBackground([&dir] { return FollowTable::open(dir / "follow.tsv"); });
  auto wubi = inBackground([&dir] { return WubiTable::open(dir / "wubi86.bin"); });
  auto weTypeOrder = inBackground([&dir] { return WeTypeOrder::open(dir / "wetype_order.tsv"); });
  auto wordTri = ngrams("wordtri.bin");
  // Read from their indexes in a millisecond when the indexes match (see TableIndex).
  auto floor = inBackground([&dir] {
    auto table = BuiltinCloudFloor::open(dir / "builtin_cloud_floor.tsv");
    return table ? table : BuiltinCloudFloor::open(dir / "vesko_floor.tsv");
  });
  auto names = inBackground([&dir] { return NameTable::open(dir / "names.tsv"); });

  auto user = std::make_unique<UserLexicon>(userLexiconPath);
  auto emoji = std::make_shared<const EmojiLexicon>(dir / "emoji.tsv");
  auto english = std::make_shared<EnglishLexicon>(dir / "english.txt");
  auto engine = std::make_unique<PinyinEngine>(std::move(lexicon), std::move(user),
                                               std::move(emoji), std::move(english));
  engine->weTypeT9Order = WeTypeT9Order::open(dir);

  engine->weTypeOrder = weTypeOrder.get();
  engine->nlm = forward.get();
  engine->follow = follow.get();
  engine->wubi = wubi.get();
  engine->bigram = bigram.get();
  engine->charLM = charLM.get();
  engine->charTri = charTri.get();
  engine->charQuad = charQuad.get();
  engine->wordTri = wordTri.get();
  engine->builtinCloudFloor = floor.get();
  engine->nameTable = names.get();
  engine->nlmBack = backward.get();
  engine->glossary = glossary.get();
  if (auto table = phrases.get()) PhraseGloss::setTable(std::move(table));

  if (userLexiconPath) {
    engine->cloudDirectory_ = CloudLexicon::directory(*userLexiconPath);
    engine->reloadCloud();
  }
  engine->startRecordWeights();
  return engine;
}

ReadingWeightSources PinyinEngine::readingSources() const {
  return {.lexicon = lexicon_.get(),
          .bigram = bigram.get(),
          .floor = builtinCloudFloor.get(),
          .cloud = cloud_.get(),
          .hotFloor = std::nullopt,
          .hotFloorOwner = this};
}

void PinyinEngine::startRecordWeights() {
  recordWeightsWanted_ = true;
  // Stops and joins a build of the tables in place before.
  recordWeightsBuilder_ = std::jthread();
  ReadingWeightSources sources = readingSources();
  // The builder gets the brand floor as a value: the engine works it out lazily, on this thread.
  sources.hotFloor = hotFloor();
  sources.hotFloorOwner = nullptr;
  // The lambda holds the tables, so a table replaced meanwhile lives until the build stops.
  recordWeightsBuilder_ = std::jthread(
      [this, sources,
       tables = std::tuple(lexicon_, bigram, builtinCloudFloor, cloud_)](std::stop_token stop) {
        if (auto built = RecordReadingWeights::build(sources, stop)) {
          recordWeights_.store(std::shared_ptr<const RecordReadingWeights>(std::move(built)));
        }
      });
}

void PinyinEngine::waitForRecordWeights() {
  if (recordWeightsBuilder_.joinable()) recordWeightsBuilder_.join();
}

void PinyinEngine::reloadCloud() {
  if (!cloudDirectory_) return;
  setCloud(CloudLexicon::open(*cloudDirectory_));
}

void PinyinEngine::setCloud(std::shared_ptr<const CloudLexicon> pack) {
  cloud_ = std::move(pack);
  PhraseGloss::setCloudTable(cloud_ ? cloud_->phrases() : nullptr);
  clearCache();
  if (recordWeightsWanted_) startRecordWeights();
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
  for (const int64_t position : lexicon_->wordRange(word, false)) {
    if (lexicon_->codeView(lexicon_->wordRecord(position)) == code) return true;
  }
  if (cloud_) return cloud_->weight(word, code).has_value();
  return false;
}

bool PinyinEngine::isBlocked(std::string_view word) const {
  if (user_->blocked().contains(word)) return true;
  return cloud_ && cloud_->blocked().contains(word);
}

}  // namespace torvik
