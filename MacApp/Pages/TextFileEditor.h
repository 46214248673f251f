#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace torvik {

// The editor of one text file of the shared support folder, as the settings pages show it: the
// text in the editor, the text as last loaded or saved, and the rules by which each file is read
// into the editor and written back. Nothing is written until save() or restoreDefault().
//
// A file that is present but cannot be read (larger than the page accepts, not UTF-8, not a
// regular file) loads as if it were absent, and unreadable() says so. The next save moves it
// aside first (to "<name>.unreadable", "<name>.unreadable-2", …; an earlier one is never
// replaced) so that nothing the user wrote is overwritten or deleted; keptAside() then names it.
// When it cannot be moved aside, nothing is written and the editor keeps its text as unsaved.
//
// Plain C++ with no display; used by the page widgets on the main thread only.
class TextFileEditor {
 public:
  enum class Kind {
    replyPrompt,      // "reply_prompt.txt": note lines, then the reply persona
    styleNotes,       // "my_style.md": note lines, then the user's speaking style
    customPhrases,    // "custom_phrases.txt": written back exactly as typed
    translatePrompt,  // "translate_prompt.txt": the normalised translation instructions
  };

  // Writes `bytes` whole and atomically to the file `name` of the support folder, creating the
  // folder when needed; false when the file was left as it was (the settings model's writer).
  using Write = std::function<bool(std::string_view name, std::string_view bytes)>;

  // An editor of `kind` over `supportFolder`; `write` null: AtomicFile with the user-file modes.
  TextFileEditor(Kind kind, std::filesystem::path supportFolder, Write write = nullptr);

  [[nodiscard]] static std::string_view fileName(Kind kind);
  // The largest file the page reads; a larger one is unreadable.
  [[nodiscard]] static size_t maxBytes(Kind kind);
  // The note line written above the text when the file has none; empty for files without notes.
  [[nodiscard]] static std::string_view defaultHeader(Kind kind);
  // The text "恢复默认" brings back; none for files without a built-in text.
  [[nodiscard]] static std::optional<std::string_view> defaultText(Kind kind);

  [[nodiscard]] Kind kind() const { return kind_; }
  [[nodiscard]] std::filesystem::path url() const;
  [[nodiscard]] const std::string& text() const { return text_; }
  [[nodiscard]] const std::string& saved() const { return saved_; }
  // There are edits that were not saved.
  [[nodiscard]] bool dirty() const { return text_ != saved_; }
  [[nodiscard]] bool unreadable() const { return unreadable_; }
  [[nodiscard]] const std::optional<std::filesystem::path>& keptAside() const {
    return keptAside_;
  }

  // Reads the file into the editor: text and saved become what the file gives by its kind's rule.
  void load();
  // What the user typed.
  void setText(std::string text) { text_ = std::move(text); }
  // Writes `text` by the kind's rule; afterwards saved() equals text(), which is `text` as given
  // (for the translation prompt, the built-in text when the file was deleted instead). When the
  // file could not be written or deleted, text() is `text` and saved() stays as it was, so the
  // page keeps showing unsaved changes instead of a save that did not happen.
  void save(const std::string& text);
  void save() { save(std::string(text_)); }
  // The reply prompt: the built-in persona is put into the editor and saved. The translation
  // prompt: saving the built-in text deletes the file. Nothing for the other kinds.
  void restoreDefault();

 private:
  struct Read {
    std::optional<std::string> text;  // none: missing or unreadable
    bool present = false;             // something is at the path
  };
  [[nodiscard]] Read read() const;
  // Moves an unreadable file out of the way; false when it is there and could not be moved.
  [[nodiscard]] bool clearUnreadable();

  Kind kind_;
  std::filesystem::path folder_;
  Write write_;
  std::string text_;
  std::string saved_;
  bool unreadable_ = false;
  std::optional<std::filesystem::path> keptAside_;
};

}  // namespace torvik
