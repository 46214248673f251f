// torvik-wordaudio: builds "word_audio.pack" from an index of words and clip files, or dumps a
// pack back to that index (and, given a folder, to the clip files themselves).

#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include "IMECore/Lexicon/ResourceFile.h"
#include "IMECore/WordAudio/WordAudioPack.h"
#include "tools/toolmain/ToolMain.h"
#include "tools/wordaudio/WordAudioWriter.h"

namespace {

namespace writer = torvik::tools::WordAudioWriter;

constexpr char kUsage[] =
    "usage: torvik-wordaudio build <index.tsv> <out-folder>\n"
    "       torvik-wordaudio dump <word_audio.pack> [<out-folder>]   (also: --dump)\n";

int usage() { return torvik::tools::usageError(kUsage); }

int build(const std::vector<std::string>& args) {
  if (args.size() != 2) return usage();
  const std::filesystem::path index(args[0]);
  const std::filesystem::path out(args[1]);
  const auto text = torvik::ResourceFile::data(index);
  if (!text) {
    std::cerr << index.string() << ": cannot read\n";
    return 1;
  }
  auto lines = writer::parseIndex(*text);
  if (!lines) {
    std::cerr << index.string() << ": " << lines.error() << "\n";
    return 1;
  }
  auto clips = writer::loadClips(*lines, index.parent_path());
  if (!clips) {
    std::cerr << clips.error() << "\n";
    return 1;
  }
  std::error_code error;
  if (!std::filesystem::is_directory(out, error)) {
    std::cerr << out.string() << ": not a folder\n";
    return 1;
  }
  if (auto written = writer::writeFile(out / writer::kFileName, *clips); !written) {
    std::cerr << written.error() << "\n";
    return 1;
  }
  return 0;
}

int dump(const std::vector<std::string>& args) {
  if (args.empty() || args.size() > 2) return usage();
  const std::string in(args[0]);
  const auto pack = torvik::WordAudioPack::open(in);
  if (!pack) {
    std::cerr << in << ": not a valid word audio pack\n";
    return 1;
  }
  if (args.size() == 2) {
    if (auto written = writer::dumpToFolder(*pack, std::string(args[1])); !written) {
      std::cerr << written.error() << "\n";
      return 1;
    }
  }
  std::cout << writer::dumpText(*pack);
  return std::cout.flush() ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  return torvik::tools::runTool(argc, argv, kUsage,
                                {{"build", build}, {"dump", dump}, {"--dump", dump}});
}
