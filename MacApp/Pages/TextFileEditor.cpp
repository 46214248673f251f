#include "MacApp/Pages/TextFileEditor.h"

#include <cerrno>
#include <system_error>
#include <utility>

#include "Foundation/AtomicFile.h"
#include "Foundation/Logger.h"
#include "IMECore/AI/PromptFiles.h"
#include "IMECore/AI/ReplyPrompt.h"
#include "IMECore/AI/TranslatePrompt.h"
#include "IMECore/AI/UserFiles.h"
#include "IMECore/Text/Text.h"
#include "MacApp/Settings/Prefs.h"

namespace torvik {

namespace {

// The input method reads custom phrases up to this size; the page accepts the same.
constexpr size_t kMaxPhraseFileBytes = size_t{16} << 20;
// An unreadable file is kept under one of the first names of this many that is free.
constexpr int kMaxAsideNames = 100;

bool writeUserFile(const std::filesystem::path& folder, std::string_view name,
                   std::string_view bytes) {
  auto written = platform::AtomicFile::writeAtomically(folder / name, bytes);
  if (!written) {
    platform::Logger("zefra").error("user file not written: {}",
                                    platform::Private(written.error().message));
  }
  return written.has_value();
}

}  // namespace

TextFileEditor::TextFileEditor(Kind kind, std::filesystem::path supportFolder, Write write)
    : kind_(kind), folder_(std::move(supportFolder)), write_(std::move(write)) {
  if (!write_) {
    write_ = [folder = folder_](std::string_view name, std::string_view bytes) {
      return writeUserFile(folder, name, bytes);
    };
  }
}

std::string_view TextFileEditor::fileName(Kind kind) {
  switch (kind) {
    case Kind::replyPrompt:
      return ReplyPromptFile::kFileName;
    case Kind::styleNotes:
      return "my_style.md";
    case Kind::customPhrases:
      return "custom_phrases.txt";
    case Kind::translatePrompt:
      return TranslatePromptFile::kFileName;
  }
  return {};
}

size_t TextFileEditor::maxBytes(Kind kind) {
  return kind == Kind::customPhrases ? kMaxPhraseFileBytes : kMaxPromptFileBytes;
}

std::string_view TextFileEditor::defaultHeader(Kind kind) {
  switch (kind) {
    case Kind::replyPrompt:
      return "# Zefra翻译输入法 · 帮我回复的提示词（以 # 开头的行是说明，不会发给 AI）";
    case Kind::styleNotes:
      return "# 我的说话风格（以 # 开头的行是说明，不会发给 AI）";
    case Kind::customPhrases:
    case Kind::translatePrompt:
      break;
  }
  return {};
}

std::optional<std::string_view> TextFileEditor::defaultText(Kind kind) {
  switch (kind) {
    case Kind::replyPrompt:
      return ReplyPrompt::kDefaultStyle;
    case Kind::translatePrompt:
      return TranslatePrompt::kDefaultPrompt;
    case Kind::styleNotes:
    case Kind::customPhrases:
      break;
  }
  return std::nullopt;
}

std::filesystem::path TextFileEditor::url() const { return folder_ / fileName(kind_); }

TextFileEditor::Read TextFileEditor::read() const {
  Read result;
  std::error_code error;
  const auto status = std::filesystem::symlink_status(url(), error);
  result.present = !error && std::filesystem::exists(status);
  if (result.present) result.text = UserFiles::readText(url(), maxBytes(kind_));
  return result;
}

void TextFileEditor::load() {
  const Read file = read();
  unreadable_ = file.present && !file.text;
  const std::string content = file.text.value_or("");
  switch (kind_) {
    case Kind::replyPrompt:
      text_ = Prefs::body(content);
      if (text_.empty()) text_ = std::string(ReplyPrompt::kDefaultStyle);
      break;
    case Kind::styleNotes:
      text_ = Prefs::body(content);
      break;
    case Kind::customPhrases:
      text_ = content;
      break;
    case Kind::translatePrompt:
      text_ = TranslatePrompt::normalized(content).value_or(
          std::string(TranslatePrompt::kDefaultPrompt));
      break;
  }
  saved_ = text_;
}

bool TextFileEditor::clearUnreadable() {
  const Read file = read();
  if (!file.present || file.text) return true;
  const std::filesystem::path from = url();
  for (int n = 1; n <= kMaxAsideNames; ++n) {
    std::filesystem::path to = from;
    to += n == 1 ? std::string(".unreadable") : ".unreadable-" + std::to_string(n);
    auto moved = platform::AtomicFile::moveAside(from, to);
    if (moved) {
      keptAside_ = std::move(to);
      unreadable_ = false;
      return true;
    }
    if (moved.error().code != EEXIST) {
      platform::Logger("zefra").error("unreadable file kept in place: {}",
                                      platform::Private(moved.error().message));
      return false;
    }
  }
  return false;
}

void TextFileEditor::save(const std::string& text) {
  text_ = text;
  // An unreadable file is the user's too: it is renamed, never replaced, and while it cannot be
  // renamed the edit stays unsaved.
  if (!clearUnreadable()) return;
  bool done = true;
  switch (kind_) {
    case Kind::replyPrompt:
    case Kind::styleNotes: {
      const Read file = read();
      std::string notes = Prefs::header(file.text.value_or(""));
      if (notes.empty()) notes = defaultHeader(kind_);
      done = write_(fileName(kind_),
                    notes + "\n\n" + std::string(text::trimWhitespaceAndNewlines(text)) + "\n");
      break;
    }
    case Kind::customPhrases:
      done = write_(fileName(kind_), text);
      break;
    case Kind::translatePrompt:
      if (const auto normalized = TranslatePrompt::normalized(text)) {
        done = write_(fileName(kind_), *normalized + "\n");
      } else {
        std::error_code error;
        std::filesystem::remove(url(), error);  // no file is no error
        done = !error;
        if (done) text_ = std::string(TranslatePrompt::kDefaultPrompt);
      }
      break;
  }
  if (done) saved_ = text_;
}

void TextFileEditor::restoreDefault() {
  if (const auto builtIn = defaultText(kind_)) save(std::string(*builtIn));
}

}  // namespace torvik
