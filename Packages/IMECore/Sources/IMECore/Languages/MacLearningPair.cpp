#include "IMECore/Languages/MacLearningPair.h"

#include <system_error>

namespace torvik::MacLearningPair {

bool isFreshInstall(const std::filesystem::path& supportFolder) {
  std::error_code error;
  const std::filesystem::file_status status =
      std::filesystem::status(supportFolder / kUserLexiconFileName, error);
  // Only a lexicon that is certainly missing makes an install fresh: an unreadable folder must not
  // make us choose a pair for a user who may already have one elsewhere.
  return status.type() == std::filesystem::file_type::not_found;
}

LearningPair read(StringSettings& settings, std::string_view uiLanguage,
                  const std::filesystem::path& supportFolder) {
  const std::optional<std::string> nativeCode = settings.string(LearningPair::nativeKey);
  const std::optional<std::string> learningCode = settings.string(LearningPair::learningKey);
  const bool freshInstall = !nativeCode && !learningCode && isFreshInstall(supportFolder);
  const LearningPair pair =
      LearningPair::resolve(nativeCode, learningCode, uiLanguage, freshInstall);
  // Only the first choice on a fresh install is pinned; an existing install without keys keeps
  // reading the default pair without writing it.
  if (freshInstall) write(pair, settings);
  return pair;
}

void write(const LearningPair& pair, StringSettings& settings) {
  settings.setString(LearningPair::nativeKey, pair.native.rawValue());
  settings.setString(LearningPair::learningKey, pair.learning.rawValue());
}

}  // namespace torvik::MacLearningPair
