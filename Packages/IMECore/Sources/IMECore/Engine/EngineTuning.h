#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace torvik {

// The conversion engine's tuning: every weight, penalty, limit and switch that decides how it
// ranks, as plain values with their defaults. The engine derives from it privately, so its own
// steps read each value as the member of the same name and callers reach them through the
// engine's tuning(); callers may change any of them at any time, and every query reads them as
// they stand when it runs. A nine-key (`t9…`) or abbreviation (`abbr…`)
// optional that is empty falls back to the plain value.
//
// A plain value: copying it copies the tuning, nothing else.
struct EngineTuning {
  // ---- Input options ----------------------------------------------------------------------------

  bool emojiEnabled = true;
  bool englishMixEnabled = true;
  bool legacyMode = false;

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

  // Doubles compare exactly, so a NaN value never equals itself.
  friend bool operator==(const EngineTuning&, const EngineTuning&) = default;
};

}  // namespace torvik
