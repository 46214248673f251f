// The user files the companion app's pages edit (prompts, style notes, custom phrases): each read
// into its editor, saved back and read again, which must show the same text.

#include <cstdlib>
#include <filesystem>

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
    editor.load();
    if (editor.text() != shown || editor.unreadable()) std::abort();
  }
  return 0;
}
