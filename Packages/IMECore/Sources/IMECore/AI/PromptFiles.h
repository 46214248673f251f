#pragma once

#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <string_view>

#include "Foundation/Clock.h"
#include "IMECore/AI/UserFiles.h"

namespace torvik {

// A text file of the support folder larger than this is not a prompt: it reads as absent.
inline constexpr size_t kMaxPromptFileBytes = 256 * 1024;

// The user's reply style file "reply_prompt.txt": the persona at the head of the reply prompt
// (ReplyPrompt::State::customStyle). Lines whose first non-blank character is "#" are comments.
// The file is read again when its modification date changes; a missing, unreadable or too large
// file, one that is not UTF-8, or one whose text is a built-in persona means the built-in persona.
//
// Threads: main thread only, as the prompt state it writes.
class ReplyPromptFile {
 public:
  static constexpr std::string_view kFileName = "reply_prompt.txt";
  // What resetToDefault() writes before the built-in persona: four comment lines.
  static const std::string_view kTemplateHeader;

  // The file in `supportFolder`; writes the template when no file is there. An empty folder
  // reads and writes nothing.
  explicit ReplyPromptFile(std::filesystem::path supportFolder);

  // The instance set with setShared(), else one over no folder (inert).
  [[nodiscard]] static ReplyPromptFile& shared();
  static void setShared(std::shared_ptr<ReplyPromptFile> instance);

  [[nodiscard]] const std::filesystem::path& url() const { return url_; }

  // Sets the custom style from the file when its modification date differs from the one last
  // read (a file that went away counts as a change).
  void reloadIfChanged();
  // Writes the template (comment lines, the built-in persona, a final line break) atomically,
  // mode 0600 in a 0700 folder, and reads it back: the custom style becomes absent. A failed
  // write is ignored.
  void resetToDefault();

 private:
  std::filesystem::path url_;
  std::optional<UserFiles::Date> loadedAt_;
};

// The user's translation instructions "translate_prompt.txt" (TranslatePrompt::custom): the whole
// text, normalised. Looked at no more than once a second, and read again when its modification
// date changed; a missing, unreadable or too large file, or one that is not UTF-8, means the
// built-in instructions. This program never writes the file.
//
// Threads: main thread only.
class TranslatePromptFile {
 public:
  static constexpr std::string_view kFileName = "translate_prompt.txt";

  // The file in `supportFolder` (empty: none); the look times come from `clock`'s monotonic
  // timeline (null: the system clock). Reads nothing yet.
  explicit TranslatePromptFile(std::filesystem::path supportFolder,
                               std::shared_ptr<const platform::Clock> clock = nullptr);

  [[nodiscard]] static TranslatePromptFile& shared();
  static void setShared(std::shared_ptr<TranslatePromptFile> instance);

  [[nodiscard]] const std::filesystem::path& url() const { return url_; }

  // When more than a second has passed since the last look: looks at the date and, on the first
  // look or when it changed, sets the custom instructions from the file (which raises the
  // prompt's revision when they differ).
  void reloadIfChanged();

 private:
  std::filesystem::path url_;
  std::shared_ptr<const platform::Clock> clock_;
  bool loaded_ = false;
  std::optional<UserFiles::Date> loadedAt_;
  std::optional<double> checkedAt_;
};

}  // namespace torvik
