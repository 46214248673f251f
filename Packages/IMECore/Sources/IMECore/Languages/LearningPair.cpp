#include "IMECore/Languages/LearningPair.h"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "IMECore/Text/Text.h"

namespace torvik {
namespace {

bool isLearnable(LangCode code) {
  const auto learnable = LangCode::learnable();
  return std::find(learnable.begin(), learnable.end(), code) != learnable.end();
}

// The languages named by a comma-separated list of raw values; other pieces are skipped.
std::vector<LangCode> parseRecent(std::optional<std::string_view> recent) {
  std::vector<LangCode> out;
  if (!recent) return out;
  for (const std::string_view piece : text::split(*recent, ',', false)) {
    if (const auto code = LangCode::fromRawValue(piece)) out.push_back(*code);
  }
  return out;
}

}  // namespace

LangCode LearningPair::glossLang() const { return native == LangCode::zh ? learning : native; }

LangCode LearningPair::targetForSource(std::optional<LangCode> source) const {
  return !source || *source == native ? learning : native;
}

LangCode LearningPair::targetForSource(std::optional<LangCode> source,
                                       std::optional<LangCode> overrideTarget) const {
  if (!source || *source == native) return overrideTarget.value_or(learning);
  return native;
}

std::optional<LangCode> LearningPair::translateOverride(
    std::optional<std::string_view> stored) const {
  if (!stored) return std::nullopt;
  const auto code = LangCode::fromRawValue(*stored);
  if (!code || *code == native || *code == learning) return std::nullopt;
  return code;
}

std::vector<LangCode> LearningPair::translateOptions(std::optional<std::string_view> recent,
                                                     int64_t count) const {
  std::vector<LangCode> candidates = parseRecent(recent);
  candidates.push_back(learning);
  for (const LangCode code :
       {LangCode::en, LangCode::ja, LangCode::ko, LangCode::es, LangCode::fr, LangCode::zh}) {
    candidates.push_back(code);
  }
  std::vector<LangCode> out;
  for (const LangCode code : candidates) {
    if (static_cast<int64_t>(out.size()) >= count) break;
    if (code == native || std::find(out.begin(), out.end(), code) != out.end()) continue;
    out.push_back(code);
  }
  return out;
}

std::vector<LangCode> LearningPair::translateSearchPool() const {
  std::vector<LangCode> out;
  for (const LangCode code : LangCode::allCases()) {
    if (code != native) out.push_back(code);
  }
  return out;
}

std::string LearningPair::recordTranslateRecent(LangCode chosen,
                                                std::optional<std::string_view> recent) const {
  std::vector<std::string_view> entries;
  if (chosen != learning) entries.push_back(chosen.rawValue());
  if (recent) {
    for (const std::string_view piece : text::split(*recent, ',', false)) {
      // Entries stay as stored, repeats included; only the chosen one moves to the front.
      if (piece != chosen.rawValue() && LangCode::fromRawValue(piece)) entries.push_back(piece);
    }
  }
  std::string out;
  for (size_t i = 0; i < entries.size() && i < static_cast<size_t>(kMaxTranslateRecent); ++i) {
    if (i > 0) out += ',';
    out += entries[i];
  }
  return out;
}

std::vector<std::string> LearningPair::requiredPacks() const {
  const std::string n(native.rawValue());
  const std::string l(learning.rawValue());
  if (native == LangCode::zh) {
    if (learning == LangCode::en) return {};
    return {"gloss-zh-" + l};
  }
  if (learning != LangCode::zh) return {};
  if (native == LangCode::en) return {"gloss-en-zh"};
  return {"gloss-zh-" + n, "gloss-" + n + "-zh"};
}

bool LearningPair::hasOfflinePack(const std::set<std::string, std::less<>>& installed) const {
  if (*this == defaultPair()) return true;
  const std::vector<std::string> packs = requiredPacks();
  if (packs.empty()) return false;
  return std::all_of(packs.begin(), packs.end(),
                     [&installed](const std::string& p) { return installed.contains(p); });
}

LearningPair LearningPair::resolve(std::optional<std::string_view> nativeCode,
                                   std::optional<std::string_view> learningCode,
                                   std::string_view uiLanguage, bool freshInstall) {
  if (nativeCode && learningCode) {
    const auto n = LangCode::fromRawValue(*nativeCode);
    const auto l = LangCode::fromRawValue(*learningCode);
    if (n && l && *n != *l && isLearnable(*n) && isLearnable(*l)) return {*n, *l};
    return defaultPair();
  }
  if (!nativeCode && !learningCode && freshInstall) {
    const auto ui = LangCode::fromRawValue(uiLanguage);
    if (ui && *ui != LangCode::zh && isLearnable(*ui)) return {*ui, LangCode::zh};
  }
  return defaultPair();
}

LearningPair LearningPair::withNative(LangCode code) const {
  LearningPair out = *this;
  out.native = code;
  if (code == learning) out.learning = code == LangCode::zh ? LangCode::en : LangCode::zh;
  return out;
}

LearningPair LearningPair::withLearning(LangCode code) const {
  LearningPair out = *this;
  out.learning = code;
  if (code == native) out.native = code == LangCode::zh ? LangCode::en : LangCode::zh;
  return out;
}

std::string LearningPair::encoded() const {
  nlohmann::ordered_json j;
  j["native"] = std::string(native.rawValue());
  j["learning"] = std::string(learning.rawValue());
  return j.dump();
}

std::optional<LearningPair> LearningPair::decode(std::string_view json) {
  const nlohmann::json j = nlohmann::json::parse(json, nullptr, /*allow_exceptions=*/false);
  if (!j.is_object()) return std::nullopt;
  const auto field = [&j](const char* key) -> std::optional<LangCode> {
    const auto it = j.find(key);
    if (it == j.end() || !it->is_string()) return std::nullopt;
    return LangCode::fromRawValue(it->get_ref<const std::string&>());
  };
  const auto n = field("native");
  const auto l = field("learning");
  if (!n || !l) return std::nullopt;
  return LearningPair{*n, *l};
}

}  // namespace torvik
