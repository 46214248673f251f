// torvik-lemmas: builds "en_lemmas.tsv" (the irregular English forms and their base forms the
// word look-up reads) from WordNet's exception lists, or dumps a table after checking it with
// the look-up's own reader.

#include <fstream>
#include <iostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "IMECore/English/LemmaTable.h"
#include "IMECore/Lexicon/ResourceFile.h"
#include "IMECore/Text/Text.h"
#include "tools/toolmain/ToolMain.h"

namespace {

constexpr char kUsage[] =
    "usage: torvik-lemmas build <out en_lemmas.tsv> <noun.exc> [<verb.exc> <adj.exc> <adv.exc>]\n"
    "       torvik-lemmas dump <en_lemmas.tsv>   (also: --dump)\n";

int usage() { return torvik::tools::usageError(kUsage); }

// One exception list: lines of an inflected form and one or more base forms, separated by
// spaces, multi-word forms joined by underscores. The first base form is kept.
void readExceptions(std::string_view text, std::vector<std::pair<std::string, std::string>>& out) {
  for (const std::string_view line : torvik::text::splitLinesAtLF(text, false)) {
    const auto fields = torvik::text::split(line, ' ', false);
    if (fields.size() < 2) continue;
    auto words = [](std::string_view field) {
      std::string word(field);
      for (char& c : word) {
        if (c == '_') c = ' ';
      }
      return word;
    };
    out.emplace_back(words(fields[0]), words(fields[1]));
  }
}

int build(const std::vector<std::string>& args) {
  if (args.size() < 2) return usage();
  std::vector<std::pair<std::string, std::string>> pairs;
  for (size_t i = 1; i < args.size(); ++i) {
    const auto text = torvik::ResourceFile::data(args[i]);
    if (!text) {
      std::cerr << args[i] << ": cannot read\n";
      return 1;
    }
    readExceptions(*text, pairs);
  }
  const std::string table = torvik::LemmaTable::write(std::move(pairs));
  std::string why;
  const auto check = torvik::LemmaTable::parse(table, &why);
  if (!check) {
    std::cerr << "the written table does not read back: " << why << "\n";
    return 1;
  }
  std::ofstream out(args[0], std::ios::binary | std::ios::trunc);
  out << table;
  if (!out.flush()) {
    std::cerr << args[0] << ": cannot write\n";
    return 1;
  }
  std::cout << "forms " << check->size() << "\n";
  return 0;
}

int dump(const std::vector<std::string>& args) {
  if (args.size() != 1) return usage();
  const auto text = torvik::ResourceFile::data(args[0]);
  if (!text) {
    std::cerr << args[0] << ": cannot read\n";
    return 1;
  }
  std::string why;
  if (!torvik::LemmaTable::parse(*text, &why)) {
    std::cerr << args[0] << ": " << why << "\n";
    return 1;
  }
  std::cout << *text;
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  return torvik::tools::runTool(argc, argv, kUsage,
                                {{"build", build}, {"dump", dump}, {"--dump", dump}});
}
