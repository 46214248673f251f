// torvik-wubi: builds "wubi86.bin" from its text form, or dumps a table file back to text.

#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include "IMECore/Lexicon/ResourceFile.h"
#include "IMECore/Wubi/WubiTable.h"
#include "tools/toolmain/ToolMain.h"
#include "tools/wubi/WubiWriter.h"

namespace {

constexpr char kUsage[] =
    "usage: torvik-wubi build <in.tsv> <out.bin>\n"
    "       torvik-wubi dump <in.bin>      (also: --dump <in.bin>)\n";

int usage() { return torvik::tools::usageError(kUsage); }

int build(const std::vector<std::string>& args) {
  if (args.size() != 2) return usage();
  const std::string in(args[0]);
  const auto text = torvik::ResourceFile::data(in);
  if (!text) {
    std::cerr << in << ": cannot read\n";
    return 1;
  }
  auto entries = torvik::tools::WubiWriter::parseText(*text);
  if (!entries) {
    std::cerr << in << ": " << entries.error() << "\n";
    return 1;
  }
  auto written = torvik::tools::WubiWriter::writeFile(std::string(args[1]), std::move(*entries));
  if (!written) {
    std::cerr << written.error() << "\n";
    return 1;
  }
  return 0;
}

int dump(const std::vector<std::string>& args) {
  if (args.size() != 1) return usage();
  const std::string in(args[0]);
  const auto table = torvik::WubiTable::open(in);
  if (!table) {
    std::cerr << in << ": not a valid Wubi table file\n";
    return 1;
  }
  std::cout << torvik::tools::WubiWriter::dumpText(*table);
  return std::cout.flush() ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  return torvik::tools::runTool(argc, argv, kUsage,
                                {{"build", build}, {"dump", dump}, {"--dump", dump}});
}
