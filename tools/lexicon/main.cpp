// torvik-lexicon: builds "lexicon.bin" from its text form, or dumps a lexicon file back to text.

#include <cstdio>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include "IMECore/Lexicon/Lexicon.h"
#include "IMECore/Lexicon/ResourceFile.h"
#include "tools/lexicon/LexiconWriter.h"
#include "tools/toolmain/ToolMain.h"

namespace {

constexpr char kUsage[] =
    "usage: torvik-lexicon build <in.tsv> <out.bin> [--no-t9]\n"
    "       torvik-lexicon dump <in.bin>      (also: --dump <in.bin>)\n";

int usage() { return torvik::tools::usageError(kUsage); }

int build(const std::vector<std::string>& args) {
  torvik::tools::LexiconWriter::Options options;
  std::vector<std::string_view> paths;
  for (std::string_view a : args) {
    if (a == "--no-t9") {
      options.t9Index = false;
    } else if (a.starts_with("--")) {
      return usage();
    } else {
      paths.push_back(a);
    }
  }
  if (paths.size() != 2) return usage();
  const std::string in(paths[0]);
  const auto text = torvik::ResourceFile::data(in);
  if (!text) {
    std::cerr << in << ": cannot read\n";
    return 1;
  }
  auto entries = torvik::tools::LexiconWriter::parseText(*text);
  if (!entries) {
    std::cerr << in << ": " << entries.error() << "\n";
    return 1;
  }
  auto written =
      torvik::tools::LexiconWriter::writeFile(std::string(paths[1]), std::move(*entries), options);
  if (!written) {
    std::cerr << written.error() << "\n";
    return 1;
  }
  return 0;
}

int dump(const std::vector<std::string>& args) {
  if (args.size() != 1) return usage();
  const std::string in(args[0]);
  const auto lexicon = torvik::Lexicon::open(in);
  if (!lexicon) {
    std::cerr << in << ": not a valid lexicon file\n";
    return 1;
  }
  std::cout << torvik::tools::LexiconWriter::dumpText(*lexicon);
  return std::cout.flush() ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  return torvik::tools::runTool(argc, argv, kUsage,
                                {{"build", build}, {"dump", dump}, {"--dump", dump}});
}
