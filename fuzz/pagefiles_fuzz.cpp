// The user files the companion app's pages edit (prompts, style notes, custom phrases): each read
// into its editor and saved back. Phrases and translation instructions must read back as shown.
// A prompt or style text must stand in the file whole (trimmed); it may read back shorter, as a
// first line that only begins with "#" once trimmed (say "\v# x") is a note in the file.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "IMECore/Text/Text.h"
#include "MacApp/Pages/TextFileEditor.h"
#include "fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace torvik;
  using Editor = TextFileEditor;
  fuzz::QuietLogs quiet;
  const auto& scratch = fuzz::Scratch::shared();
  for (const Editor::Kind kind : {Editor::Kind::replyPrompt, Editor::Kind::styleNotes,
                                  Editor::Kind::customPhrases, Editor::Kind::translatePrompt}) {
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator(scratch.folder(), ignored)) {
      std::filesystem::remove(entry.path(), ignored);
    }
    scratch.write(Editor::fileName(kind), fuzz::bytesOf(data, size));
    Editor editor(kind, scratch.folder());
    editor.load();
    const std::string shown = editor.text();
    editor.save();
    if (editor.dirty()) std::abort();
    if (kind == Editor::Kind::replyPrompt || kind == Editor::Kind::styleNotes) {
      std::ifstream in(editor.url(), std::ios::binary);
      const std::string file(std::istreambuf_iterator<char>(in), {});
      if (file.find(text::trimWhitespaceAndNewlines(shown)) == std::string::npos) std::abort();
      continue;
    }
    editor.load();
    if (editor.unreadable() || editor.text() != shown) std::abort();
  }
  return 0;
}
