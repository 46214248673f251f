#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "IMECore/Candidates/Candidate.h"
#include "IMECore/Candidates/Edge.h"
#include "IMECore/Engine/EngineCancellationToken.h"
#include "IMECore/Pinyin/Pinyin.h"

namespace torvik {

class Lexicon;
class UserLexicon;
class EmojiLexicon;
class EnglishLexicon;
class BigramModel;
class NeuralLM;
class FollowTable;
class GlossTable;
class WubiTable;
class CloudLexicon;
class BuiltinCloudFloor;
class NameTable;
class WeTypeOrder;
class WeTypeT9Order;

// The one conversion engine: the language data, the user lexicon, the cloud word pack, every
// tuning value, the state of the request in progress and the caches between key presses.
//
// Threads: not safe for concurrent use. Queries, learning and audits run on one thread at a time
// (the main thread, or the engine worker while the main thread waits for it); the only object
// another thread may touch is the request's EngineCancellationToken.
//
// Tuning values are plain public members that callers may change at any time; only `fuzzy` and
// `leftContext` have setters with side effects. A nine-key (`t9…`) or abbreviation (`abbr…`)
// optional that is empty falls back to the plain value.
class PinyinEngine {
 public:
  // One candidate word for a stretch of typed letters, before it becomes a lattice edge.
  struct Hit {
    std::string word;
    std::vector<std::string> syllables;
    int64_t score = 0;
    int64_t predict = 0;  // prediction cost kept apart from the score (completed prefixes)
    bool edit = false;
    bool accent = false;
    int8_t subAt = -1;  // position in the span of a neighbour-key substitution, -1 when none
    uint8_t subTo = 0;  // ASCII letter put there, 0 when none

    friend bool operator==(const Hit&, const Hit&) = default;
  };

  // The neighbouring key a touch landed close to, for one typed letter.
  struct TouchHint {
    std::string alt;  // one character
    double closeness = 0;

    friend bool operator==(const TouchHint&, const TouchHint&) = default;
  };

  // A saved beam search, reused by the next key press of the same prefix.
  struct BeamMemo;

  // A typo path kept beside the beam.
  struct TypoSidePath {
    int64_t score = 0;
    std::vector<Edge> path;
    bool typo = false;
    bool extra = false;
  };

  // A precomputed deep correction of one raw input.
  struct DeepCorrection {
    std::string raw;
    std::optional<Candidate> candidate;
  };

  // A word learned by the user, as cache invalidation sees it.
  struct LearnedItem {
    std::string text;
    std::vector<std::string> syllables;
  };

  // Typed input after cleaning: one element per character, and the positions before which the
  // user forced a syllable boundary with an apostrophe.
  struct CleanInput {
    std::vector<std::string> letters;
    std::set<int64_t> forced;

    friend bool operator==(const CleanInput&, const CleanInput&) = default;
  };

  // ---- Construction and loading -------------------------------------------------------------

  // Loads the resource folder in its fixed order. Only "lexicon.bin" is required: without it
  // there is no engine. Every other missing or unreadable file leaves its member empty.
  // `userLexiconPath` is the user lexicon file; without it nothing is read or written for the
  // user and there is no cloud folder.
  static std::unique_ptr<PinyinEngine> load(
      const std::filesystem::path& resourceDirectory,
      const std::optional<std::filesystem::path>& userLexiconPath);

  // Stores the four fixed data objects and every default; loads nothing.
  PinyinEngine(std::shared_ptr<const Lexicon> lexicon, std::unique_ptr<UserLexicon> user,
               std::shared_ptr<const EmojiLexicon> emoji, std::shared_ptr<EnglishLexicon> english);
  ~PinyinEngine();
  PinyinEngine(const PinyinEngine&) = delete;
  PinyinEngine& operator=(const PinyinEngine&) = delete;

  // Reopens the cloud pack from `cloudDirectory()` (none when it holds no readable pack),
  // installs its phrase glosses and clears the caches.
  void reloadCloud();
  // Installs `pack` (or removes the pack), its phrase glosses, and clears the caches.
  void setCloud(std::shared_ptr<const CloudLexicon> pack);

  [[nodiscard]] const Lexicon& lexicon() const { return *lexicon_; }
  [[nodiscard]] UserLexicon& user() { return *user_; }
  [[nodiscard]] const UserLexicon& user() const { return *user_; }
  [[nodiscard]] const EmojiLexicon& emoji() const { return *emoji_; }
  [[nodiscard]] EnglishLexicon& english() { return *english_; }
  [[nodiscard]] const EnglishLexicon& english() const { return *english_; }
  [[nodiscard]] const std::shared_ptr<const CloudLexicon>& cloud() const { return cloud_; }
  [[nodiscard]] const std::optional<std::filesystem::path>& cloudDirectory() const {
    return cloudDirectory_;
  }

  // Optional data, each empty when its file is missing or malformed.
  std::shared_ptr<const BigramModel> bigram;
  std::shared_ptr<const BigramModel> charLM;
  std::shared_ptr<const BigramModel> charTri;
  std::shared_ptr<const BigramModel> charQuad;
  std::shared_ptr<const NeuralLM> nlm;
  std::shared_ptr<const NeuralLM> nlmBack;
  std::shared_ptr<const BigramModel> wordTri;
  std::shared_ptr<const FollowTable> follow;
  std::shared_ptr<const GlossTable> glossary;
  std::shared_ptr<const WubiTable> wubi;
  std::shared_ptr<const BuiltinCloudFloor> builtinCloudFloor;
  std::shared_ptr<const NameTable> nameTable;
  std::shared_ptr<const WeTypeOrder> weTypeOrder;
  std::shared_ptr<const WeTypeT9Order> weTypeT9Order;

  // ---- Cancellation and caches ----------------------------------------------------------------

  // Installs the token of the request about to run and clears `operationWasCancelled`.
  void beginCancellableOperation(std::shared_ptr<EngineCancellationToken> token);
  // Drops the token; `operationWasCancelled` keeps its value for the caller to read.
  void endCancellableOperation();
  // True (and records it in `operationWasCancelled`) when the running request's token has been
  // cancelled. Without a token a request is never cancelled.
  [[nodiscard]] bool checkCancelled();

  // Drops both beam memos and empties the five hit caches (keeping their storage).
  void clearCache();
  // Empties (and releases) each hit cache that has grown past its bound.
  void trimCache();
  // Drops only the cached entries that the newly learned items could change.
  void invalidateCaches(const std::vector<LearnedItem>& learned);

  std::shared_ptr<EngineCancellationToken> cancellationToken;
  bool operationWasCancelled = false;

  std::unordered_map<std::string, std::vector<Hit>> exactCache;
  std::unordered_map<std::string, std::vector<Hit>> abbrCache;
  std::unordered_map<std::string, std::vector<Hit>> typoCache;
  std::unordered_map<std::string, std::vector<Hit>> typoWordCache;
  std::unordered_map<std::string, std::vector<Hit>> tailTypoCache;
  std::unordered_map<std::string, std::vector<std::pair<Hit, int64_t>>> t9TypoCache;
  std::unordered_map<std::string, bool> t9SyllabicCache;
  std::unordered_map<std::string, int64_t> shareCache;
  std::shared_ptr<BeamMemo> beamMemo;
  std::unordered_map<std::string, std::shared_ptr<BeamMemo>> leadMemos;

  static constexpr size_t kExactCacheLimit = 1200;
  static constexpr size_t kAbbrCacheLimit = 600;
  static constexpr size_t kTypoCacheLimit = 3000;
  static constexpr size_t kTypoWordCacheLimit = 6000;
  static constexpr size_t kTailTypoCacheLimit = 3000;
  static constexpr size_t kT9TypoCacheLimit = 4000;
  static constexpr size_t kT9SyllabicCacheLimit = 5000;
  static constexpr size_t kShareCacheLimit = 20000;

  // ---- Input cleaning and word membership -----------------------------------------------------

  // Normalises raw typed text: "lve"/"nve" to "lue"/"nue", "jv"/"qv"/"xv"/"yv" to "ju"/…
  // (case-sensitive, before lower-casing), letters and numbers kept lower-cased, apostrophes
  // turned into forced boundaries, everything else dropped.
  [[nodiscard]] static CleanInput clean(std::string_view raw);
  // `raw` after its first `count` letter units (apostrophes are not units), without the
  // apostrophes that follow them.
  [[nodiscard]] static std::string dropUnits(std::string_view raw, int64_t count);
  // The keypad digit of a letter; other characters come back unchanged.
  [[nodiscard]] static std::string t9Digit(std::string_view character);
  // Whether the system lexicon, else the installed cloud pack, has `word` under the reading.
  [[nodiscard]] bool isSystemWord(std::string_view word,
                                  const std::vector<std::string>& syllables) const;
  // Whether the user, else the installed cloud pack, has blocked `word`.
  [[nodiscard]] bool isBlocked(std::string_view word) const;

  // ---- Input options --------------------------------------------------------------------------

  [[nodiscard]] FuzzyOptions fuzzy() const { return fuzzy_; }
  // Changing the fuzzy rules invalidates every cached hit; an equal value clears nothing.
  void setFuzzy(FuzzyOptions options);

  bool emojiEnabled = true;
  bool englishMixEnabled = true;
  bool legacyMode = false;

  // ---- Request state --------------------------------------------------------------------------

  bool rerankSuspended = false;
  bool deferNeuralRerank = false;
  bool t9Mode = false;
  bool abbrHeavy = false;
  std::vector<std::string> lastPathTexts;
  std::vector<std::string> lastBestSpans;
  std::set<std::string> lastEdgeKeys;
  std::vector<std::vector<Edge>> lastEdges;
  int64_t lastN = 0;
  int64_t lastBestScore = 0;
  bool lastWasT9 = false;
  std::vector<std::string> t9Units;
  std::set<int64_t> t9Forced;
  std::optional<std::vector<std::string>> diagForce;
  int64_t diagForceMode = 0;
  std::vector<TypoSidePath> typoSidePaths;
  std::optional<DeepCorrection> deepCorrection;
  std::vector<Candidate> vowelPairExtras;
  bool lastFastCorrectionSameLength = false;
  std::optional<int64_t> lastFastCorrectionAdjusted;
  bool lastFastCorrectionDup = false;
  std::vector<std::optional<TouchHint>> touchHints;
  // Code → phrases, in file order; replaced whole by the custom-phrases loader.
  std::map<std::string, std::vector<std::string>> customPhrases;

  // The text before the caret; setting it derives the context characters and last word.
  [[nodiscard]] const std::string& leftContext() const { return leftContext_; }
  void setLeftContext(std::string text);
  std::vector<std::string> ctxChars;
  std::string ctxLastWord;

  // ---- Decoder weights, full pinyin -----------------------------------------------------------

  double nlmWeight = 2.0;
  int64_t nlmMinLetters = 5;
  double nlmFullWeight = 0.3;
  double nlmBackWeight = 2.0;
  int64_t nlmRerankTopK = 24;
  double bigramWeight = 0.7;
  double wordTriWeight = 0.7;
  double charWeight = 0.4;
  double corpusMix = 0.8;
  int64_t oovPenalty = 0;
  int64_t wordPenalty = 1500;
  int64_t longWordBonus = 0;
  int64_t wholeWordBonus = 4000;
  int64_t userChunkPenalty = 2500;
  int64_t chatPairBonus = 4000;
  int64_t particleBonus = 3000;
  double readingShareWeight = 1.0;
  double wordRankMix = 0.8;
  double sentenceUserBonus = 0.3;
  double wordUserBonus = 1.0;
  int64_t fullBeamStateKeep = 3;
  bool incrementalBeamSearch = true;
  bool fineBeamKey = true;
  bool singleWordFromLM = true;
  int64_t singleWordMinLetters = 4;

  // ---- Abbreviated input ----------------------------------------------------------------------

  std::optional<double> abbrCharWeight = 0.8;
  std::optional<int64_t> abbrWordPenalty = 3000;
  std::optional<double> abbrBigramWeight = 0.4;
  std::optional<double> abbrMix;
  std::optional<int64_t> abbrOovPenalty;
  int64_t abbrOverscan = 4;
  int64_t firstKeyAbbrLimit = 80;

  // ---- Left context ---------------------------------------------------------------------------

  bool useContext = true;
  double ctxCharWeight = 0.5;
  double t9BosWeight = 0.5;
  bool ctxWordChain = true;
  int64_t ctxWordCharFloor = 1500;
  int64_t t9CtxSingleFloor = 1500;
  double ctxBigramWeight = 1.0;
  int64_t ctxSingleBigramCap = 1500;
  int64_t ctxWordBigramCap = 0;
  double ctxNeuralWeight = 0.3;
  int64_t ctxNeuralTopK = 10;
  bool t9CtxNeural = false;
  std::optional<double> t9CtxNeuralWeight;
  double ctxSingleUserBonus = 0.3;

  // ---- Touch hints ----------------------------------------------------------------------------

  double touchTypoDiscount = 0.8;
  double touchCenterExtra = 1.25;
  double touchCenterBelow = 0.15;

  // ---- Alternative sentences, full pinyin -----------------------------------------------------

  int64_t altSentences = 2;
  int64_t singleSentenceMinChars = 5;
  int64_t fullAlternativeCandidates = 2;
  int64_t altSentenceMargin = 5000;

  // ---- Typo correction, gates and display -----------------------------------------------------

  bool typoCorrection = true;
  bool typoGate = true;
  bool typoGateAbbr = true;
  int64_t typoGateMargin = 0;
  int64_t typoGatePathMargin = 5000;
  int64_t typoGateMax = 2;
  int64_t typoGateKeep = 12;
  bool typoGateIgnorePersonal = true;
  bool typoGateSoft = true;
  int64_t typoGateSoftPenalty = 8000;
  int64_t typoGateSoftMinIndex = 1;
  int64_t typoGateSoftMax = 1;
  int64_t typoGateSoftMargin = 5000;
  bool keepLiteralSentence = true;
  int64_t literalSentencePosition = 2;
  int64_t typoLiveMargin = 6000;
  int64_t typoLivePosition = 1;
  int64_t typoLiveCount = 1;
  bool typoLiveTail = true;
  int64_t fixSingleSyllableExtra = 6000;
  bool fixByPathScore = true;
  int64_t fixPriorSame = 8000;
  int64_t fixPriorDup = 3000;
  int64_t fixPriorDelete = 12000;
  int64_t fixPriorInsert = 9000;
  int64_t fixShowMargin = 0;
  int64_t fixFirstMargin = 2000;
  int64_t fixFragmentBonus = 4000;
  int64_t fixCharCost = 3000;
  int64_t fragmentMargin = 2000;
  int64_t fastCorrectionBudget = 80;
  bool fastFinalMustComplete = true;
  bool fixDeleteNeedsNeighbor = true;
  bool fixSkipsOwnReading = true;
  bool fixKeepsSyllables = true;
  int64_t typingFixHold = 0;
  int64_t splitInitialBonus = 4000;
  bool splitVowelInitials = true;
  int64_t vowelSplitMinWeak = 2;
  bool splitVowelPairs = true;
  int64_t vowelPairExtraCount = 3;
  bool vowelAsInitial = false;

  // ---- Typo edges in the lattice --------------------------------------------------------------

  bool latticeTypos = true;
  bool latticeTyposWhileTyping = true;
  int64_t latticeTypoPenalty = 8000;
  bool latticeTypoWords = true;
  int64_t latticeTypoWordPenalty = 12000;
  bool latticeTypoAtEnd = false;
  bool latticeEdits = true;
  int64_t latticeEditPenalty = 9000;
  bool latticeEditsClean = true;
  int64_t latticeEditWordPenalty = 13000;
  bool latticeAccents = true;
  int64_t latticeAccentPenalty = 6000;
  int64_t latticeAccentWordPenalty = 7000;
  int64_t accentKinds = 7;
  bool latticeAccentAtEnd = true;
  int64_t typoBeamReserve = 2;
  int64_t typoSpanReserve = -1;
  int64_t typoLiveTailSpan = 10;
  int64_t tailDupPenalty = 6000;
  int64_t typoLiveTailKeep = 4;

  // ---- Names, WeType order, post stages and learned ranker ------------------------------------

  int64_t namePosition = 2;
  int64_t nameMinScore = -6000;
  int64_t weTypeOrderMode = 3;
  int64_t weTypeOrderDepth = 10;
  int64_t weTypeT9OrderMode = 3;
  int64_t weTypeT9OrderDepth = 10;
  std::set<std::string> disabledStages;
  std::vector<double> rankerWeights;
  int64_t rankerWindow = 8;

  // ---- Nine-key decoder weights ---------------------------------------------------------------

  std::optional<double> t9NlmWeight;
  std::optional<double> t9NlmBackWeight = 0.0;
  std::optional<int64_t> t9RerankTopK;
  std::optional<double> t9BigramWeight = 1.2;
  std::optional<double> t9CharWeight;
  double t9QuadRerankMix = 0.5;
  int64_t t9FastNeuralTopK = 2;
  int64_t t9FastNeuralMargin = 2000;
  std::optional<int64_t> t9WordPenalty;
  std::optional<int64_t> t9AdaptiveBeamMargin = 5000;
  bool t9FineBeam = true;
  std::optional<int64_t> t9OovPenalty = 4000;
  std::optional<double> t9CorpusMix;
  int64_t t9AbbrPenalty = 1000;
  std::optional<double> t9WordMix;
  double t9UserBonusScale = 0.1;
  double t9UserBonusOnce = 0.05;

  // ---- Nine-key substitutions, alternatives and abbreviations ---------------------------------

  bool t9Substitute = true;
  int64_t t9SubPerSpan = 4;
  int64_t t9SubKeep = 16;
  int64_t t9SubBases = 3;
  int64_t t9SubBaseMargin = 8000;
  int64_t t9SubChars = 3;
  int64_t t9AltSentences = 6;
  int64_t t9AltMargin = 25000;
  bool t9AltWhenWord = true;
  int64_t t9AltAfterWords = 3;
  int64_t t9AltAfterWordsShort = 12;
  int64_t t9AltMinChars = 0;
  int64_t t9AbbrMinSlot = 4;
  std::optional<int64_t> t9AbbrMinFreq = -12500;
  bool t9MixPredicted = true;
  int64_t t9TypoKeep = 2;
  int64_t t9TypoGateMargin = 0;

  // ---- Nine-key lattice, hits, typos, readings and lead paths ---------------------------------

  bool t9Typos = true;
  bool t9TyposWhileTyping = true;
  int64_t t9TypoSubPenalty = 10000;
  int64_t t9TypoSwapPenalty = 9000;
  int64_t t9TypoDupPenalty = 8000;
  int64_t t9TypoMissPenalty = 9000;
  bool t9LeadingMissingKey = true;
  bool t9ExtraKeyTypos = true;
  int64_t t9TypoExtraPenalty = 14000;
  bool t9TwoKeyTypos = true;
  int64_t t9TypoTwoSubPenalty = 19000;
  int64_t t9TypoSpanLimit = 14;
  int64_t t9TypoCandidatesPerCode = 4;
  int64_t t9TypoHitLimit = 32;
  int64_t t9MidPrefixLimit = 6;
  int64_t t9MidPrefixMinKeys = 1;
  int64_t t9CompletePredictPenalty = 12000;
  int64_t t9CompleteMinKeys = 2;
  int64_t t9ReadingDiversity = 0;
  int64_t t9ReadingDiversityCap = 3;
  int64_t t9ReadingDiversityFrom = 0;
  bool incrementalLeadSearch = true;
  int64_t t9LeadAlternates = 0;
  int64_t t9LeadMaxKeys = 14;

  // ---- Word hits, abbreviations, word ranks, typo edges and the lattice ---------------------
  // (end of word hits and lattice)

  // ---- Character scores and left context -----------------------------------------------------
  // (end of character scores and left context)

  // ---- Static settings, shared by every engine ------------------------------------------------

  static inline int64_t beamWidth = 6;
  static inline int64_t edgesPerSpan = 8;
  static inline int64_t abbrBeamWidth = 24;
  static inline int64_t abbrEdgesPerSpan = 20;
  static inline std::optional<int64_t> t9BeamWidth = 12;
  static inline std::optional<int64_t> t9EdgesPerSpan = 16;
  static inline int64_t t9MidLimit = 12;
  static inline int64_t t9Overscan = 4;
  static inline int64_t predictPenalty = 12000;
  static inline int64_t t9PredictPenalty = 4500;
  static inline int64_t midAbbrLimit = 40;
  static inline int64_t midExactLimit = 12;
  static inline bool editDupOnly = true;
  // Converts the left context to Simplified characters; empty means no conversion.
  static inline std::function<std::string(std::string_view)> contextToSimplified;

  // Developer switches: they only add logging and checks.
  static inline bool recordPaths = false;
  static inline bool profOn = false;
  static inline bool chainCheck = false;
  static inline bool fixDebug = false;
  static inline std::map<std::string, double> prof;
  static inline std::set<std::string> profSeen;

 private:
  std::shared_ptr<const Lexicon> lexicon_;
  std::unique_ptr<UserLexicon> user_;
  std::shared_ptr<const EmojiLexicon> emoji_;
  std::shared_ptr<EnglishLexicon> english_;
  std::shared_ptr<const CloudLexicon> cloud_;
  std::optional<std::filesystem::path> cloudDirectory_;
  FuzzyOptions fuzzy_;
  std::string leftContext_;
};

}  // namespace torvik
