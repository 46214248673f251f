#include "IMECore/InputSession/PendingJournal.h"

#include <openssl/evp.h>

#include <array>
#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>
#include <random>
#include <utility>

#include "IMECore/Candidates/CandidateJSON.h"
#include "IMECore/Text/Text.h"

namespace torvik {
namespace {

using Json = nlohmann::json;

constexpr std::string_view kHexDigits = "0123456789abcdef";
constexpr size_t kDigestHexLength = 64;

// ---- Writing -----------------------------------------------------------------------------------

double finiteOrZero(double seconds) { return std::isfinite(seconds) ? seconds : 0.0; }

// ---- Reading -----------------------------------------------------------------------------------

// A member that must be there; null when it is missing.
const Json* required(const Json& object, const char* name) {
  const auto it = object.find(name);
  return it == object.end() ? nullptr : &*it;
}

// A member that may be missing or null: both give null.
const Json* optional(const Json& object, const char* name) {
  const Json* value = required(object, name);
  return value == nullptr || value->is_null() ? nullptr : value;
}

std::optional<std::string> stringValue(const Json* value) {
  if (value == nullptr || !value->is_string()) return std::nullopt;
  const auto& text = value->get_ref<const std::string&>();
  if (!text::isValidUtf8(text)) return std::nullopt;
  return text;
}

// Times are finite numbers; the parser turns an overflowing literal (1e999) into infinity.
std::optional<double> timeValue(const Json* value) {
  if (value == nullptr || !value->is_number()) return std::nullopt;
  const double seconds = value->get<double>();
  if (!std::isfinite(seconds)) return std::nullopt;
  return seconds;
}

// A member that may be absent (or null); present with the wrong type is an error, reported as
// `ok` false.
template <typename T, typename Read>
std::optional<T> optionalValue(const Json& object, const char* name, bool& ok, Read read) {
  const Json* value = optional(object, name);
  if (value == nullptr) return std::nullopt;
  auto decoded = read(value);
  if (!decoded) ok = false;
  return decoded;
}

bool isDigestText(std::string_view digest) {
  return digest.size() == kDigestHexLength &&
         digest.find_first_not_of(kHexDigits) == std::string_view::npos;
}

}  // namespace

// The conversions between the record and its JSON; a member of the record so that it may use
// the session's private types.
struct InputSession::PendingJournal::Codec {
  static Json pairToJSON(const StoredPair& pair) {
    return Json{{"first", pair.first}, {"second", pair.second}};
  }

  static Json pairsToJSON(const std::vector<StoredPair>& pairs) {
    Json array = Json::array();
    for (const auto& pair : pairs) array.push_back(pairToJSON(pair));
    return array;
  }

  static Json commitToJSON(const StoredCommit& commit) {
    Json picks = Json::array();
    for (const auto& pick : commit.picks) picks.push_back(candidateToJSON(pick));
    Json object = {
        {"text", commit.text},
        {"picks", std::move(picks)},
        {"learnPicks", commit.learnPicks},
        {"choices", pairsToJSON(commit.choices)},
        {"at", finiteOrZero(commit.at)},
    };
    if (commit.follow) object["follow"] = pairToJSON(*commit.follow);
    if (commit.weaken) object["weaken"] = pairToJSON(*commit.weaken);
    return object;
  }

  static std::optional<StoredPair> pairValue(const Json* value) {
    if (value == nullptr || !value->is_object()) return std::nullopt;
    auto first = stringValue(required(*value, "first"));
    auto second = stringValue(required(*value, "second"));
    if (!first || !second) return std::nullopt;
    return StoredPair{std::move(*first), std::move(*second)};
  }

  static std::optional<std::vector<StoredPair>> pairList(const Json* value, size_t limit) {
    if (value == nullptr || !value->is_array() || value->size() > limit) return std::nullopt;
    std::vector<StoredPair> pairs;
    pairs.reserve(value->size());
    for (const auto& element : *value) {
      auto pair = pairValue(&element);
      if (!pair) return std::nullopt;
      pairs.push_back(std::move(*pair));
    }
    return pairs;
  }

  static std::optional<StoredCommit> commitValue(const Json& object) {
    if (!object.is_object()) return std::nullopt;
    StoredCommit commit;
    auto text = stringValue(required(object, "text"));
    const Json* picks = required(object, "picks");
    const Json* learnPicks = required(object, "learnPicks");
    auto choices = pairList(required(object, "choices"), PendingJournal::kMaxChoicesPerCommit);
    auto at = timeValue(required(object, "at"));
    if (!text || picks == nullptr || !picks->is_array() ||
        picks->size() > PendingJournal::kMaxPicksPerCommit || learnPicks == nullptr ||
        !learnPicks->is_boolean() || !choices || !at) {
      return std::nullopt;
    }
    for (const auto& element : *picks) {
      auto pick = candidateFromJSON(element);
      if (!pick) return std::nullopt;
      commit.picks.push_back(std::move(*pick));
    }
    bool ok = true;
    commit.follow = optionalValue<StoredPair>(object, "follow", ok, pairValue);
    commit.weaken = optionalValue<StoredPair>(object, "weaken", ok, pairValue);
    if (!ok) return std::nullopt;
    commit.text = std::move(*text);
    commit.learnPicks = learnPicks->get<bool>();
    commit.choices = std::move(*choices);
    commit.at = *at;
    return commit;
  }

  static std::optional<PendingJournal> journalValue(const Json& root) {
    if (!root.is_object()) return std::nullopt;
    PendingJournal journal;

    auto revision = stringValue(required(root, "revision"));
    auto changedAt = timeValue(required(root, "changedAt"));
    const Json* commits = required(root, "commits");
    auto follows = pairList(required(root, "follows"), PendingJournal::kMaxFollows);
    const Json* followTimes = required(root, "followTimes");
    auto chain = pairList(required(root, "chain"), InputSession::kMaxChainItems);
    if (!revision || revision->empty() || revision->size() > PendingJournal::kMaxRevisionBytes ||
        !changedAt || commits == nullptr || !commits->is_array() ||
        commits->size() > PendingJournal::kMaxCommits || !follows || followTimes == nullptr ||
        !followTimes->is_array() || followTimes->size() > PendingJournal::kMaxFollows || !chain) {
      return std::nullopt;
    }
    journal.revision = std::move(*revision);
    journal.changedAt = *changedAt;
    for (const auto& element : *commits) {
      auto commit = commitValue(element);
      if (!commit) return std::nullopt;
      journal.commits.push_back(std::move(*commit));
    }
    journal.follows = std::move(*follows);
    for (const auto& element : *followTimes) {
      const auto at = timeValue(&element);
      if (!at) return std::nullopt;
      journal.followTimes.push_back(*at);
    }
    journal.chain = std::move(*chain);

    bool ok = true;
    journal.chainChangedAt = optionalValue<double>(root, "chainChangedAt", ok, timeValue);
    journal.committedContext =
        optionalValue<std::string>(root, "committedContext", ok, stringValue);
    const auto length = optionalValue<int64_t>(
        root, "committedContextLength", ok, [](const Json* value) -> std::optional<int64_t> {
          if (!value->is_number_unsigned()) return {};
          const auto n = value->get<uint64_t>();
          if (n > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) {
            return {};
          }
          return static_cast<int64_t>(n);
        });
    auto digest = optionalValue<std::string>(root, "committedContextDigest", ok, stringValue);
    if (!ok || length.has_value() != digest.has_value()) return std::nullopt;
    if (digest) {
      if (!isDigestText(*digest)) return std::nullopt;
      journal.committedContextFingerprint =
          InputSession::ContextFingerprint{*length, std::move(*digest)};
    }
    return journal;
  }
};

// ---- Context fingerprint -----------------------------------------------------------------------

InputSession::ContextFingerprint InputSession::ContextFingerprint::of(std::string_view context) {
  std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
  unsigned int digestLength = 0;
  std::string hex;
  if (EVP_Digest(context.data(), context.size(), digest.data(), &digestLength, EVP_sha256(),
                 nullptr) == 1) {
    hex.reserve(size_t{digestLength} * 2);
    for (unsigned int i = 0; i < digestLength; ++i) {
      hex.push_back(kHexDigits[digest[i] >> 4]);
      hex.push_back(kHexDigits[digest[i] & 0x0f]);
    }
  }
  // Without a digest the fingerprint matches nothing (matches() asks for 64 digits), so a
  // failing hash can only prevent a withdrawal, never allow a wrong one.
  return ContextFingerprint{static_cast<int64_t>(context.size()), std::move(hex)};
}

bool InputSession::ContextFingerprint::matches(std::string_view context) const {
  if (!isDigestText(digest) || length != static_cast<int64_t>(context.size())) return false;
  return of(context).digest == digest;
}

// ---- Journal -----------------------------------------------------------------------------------

std::string InputSession::PendingJournal::makeRevision() {
  std::random_device device;
  std::array<uint8_t, 16> bytes{};
  for (size_t i = 0; i < bytes.size(); i += 4) {
    const uint32_t word = device();
    for (size_t j = 0; j < 4; ++j) bytes[i + j] = static_cast<uint8_t>(word >> (8 * j));
  }
  bytes[6] = static_cast<uint8_t>((bytes[6] & 0x0f) | 0x40);  // version 4
  bytes[8] = static_cast<uint8_t>((bytes[8] & 0x3f) | 0x80);  // RFC 4122 variant
  constexpr std::string_view kUpper = "0123456789ABCDEF";
  std::string text;
  text.reserve(36);
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) text.push_back('-');
    text.push_back(kUpper[bytes[i] >> 4]);
    text.push_back(kUpper[bytes[i] & 0x0f]);
  }
  return text;
}

std::optional<std::string> InputSession::PendingJournal::encoded() const {
  try {
    Json followTimesJSON = Json::array();
    for (const double at : followTimes) followTimesJSON.push_back(finiteOrZero(at));
    Json commitsJSON = Json::array();
    for (const auto& commit : commits) commitsJSON.push_back(Codec::commitToJSON(commit));
    Json root = {
        {"revision", revision},
        {"changedAt", finiteOrZero(changedAt)},
        {"commits", std::move(commitsJSON)},
        {"follows", Codec::pairsToJSON(follows)},
        {"followTimes", std::move(followTimesJSON)},
        {"chain", Codec::pairsToJSON(chain)},
    };
    if (chainChangedAt) root["chainChangedAt"] = finiteOrZero(*chainChangedAt);
    if (committedContextFingerprint) {
      root["committedContextLength"] = committedContextFingerprint->length;
      root["committedContextDigest"] = committedContextFingerprint->digest;
    }
    return root.dump(-1, ' ', false, Json::error_handler_t::replace);
  } catch (const Json::exception&) {
    return std::nullopt;
  }
}

std::optional<InputSession::PendingJournal> InputSession::PendingJournal::decode(
    std::string_view json) {
  if (json.size() > kMaxBytes) return std::nullopt;
  try {
    const Json root = Json::parse(json, nullptr, /*allow_exceptions=*/false);
    if (root.is_discarded()) return std::nullopt;
    return Codec::journalValue(root);
  } catch (const Json::exception&) {
    return std::nullopt;
  }
}

}  // namespace torvik
