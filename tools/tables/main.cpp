// torvik-tables: sorts the engine's TAB-separated tables by key bytes, checks their order, writes
// the index of a table that is slow to build, and installs or dumps a cloud pack folder.

#include <cstdio>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "IMECore/Auxiliary/NameTable.h"
#include "IMECore/Cloud/BuiltinCloudFloor.h"
#include "IMECore/Lexicon/ResourceFile.h"
#include "IMECore/Lexicon/TableIndex.h"
#include "tools/tables/TableWriter.h"
#include "tools/toolmain/ToolMain.h"

namespace {

constexpr const char* kUsage =
    "usage: torvik-tables sort follow|gloss in.tsv out.tsv\n"
    "       torvik-tables check in.tsv\n"
    "       torvik-tables index floor|names table.tsv\n"
    "       torvik-tables cloud pack.txt folder\n"
    "       torvik-tables --dump folder\n"
    "sort:   writes the table's lines ordered by the bytes of their key (stable, empty lines\n"
    "        dropped); fails on a line without a TAB or with an empty key.\n"
    "check:  lists the lines whose key sorts before the previous line's key.\n"
    "index:  writes table.tsv.idx, the index the engine reads in place of building the table,\n"
    "        and checks that the engine reads it. Fails on a table that is not UTF-8 text.\n"
    "cloud:  installs pack text as a cloud pack folder (words.tsv, phrases.tsv).\n"
    "--dump: prints an installed cloud pack folder back as pack text.\n";

int usage() { return torvik::tools::usageError(kUsage); }

int fail(std::string_view message) {
  std::cerr << "torvik-tables: " << message << "\n";
  return 1;
}

int sort(const std::vector<std::string>& args) {
  if (args.size() != 3) return usage();
  torvik::tools::SortedTableKind kind;
  if (args[0] == "follow") {
    kind = torvik::tools::SortedTableKind::follow;
  } else if (args[0] == "gloss") {
    kind = torvik::tools::SortedTableKind::gloss;
  } else {
    return usage();
  }
  const auto text = torvik::ResourceFile::data(args[1]);
  if (!text) return fail("cannot read " + args[1]);
  const auto sorted = torvik::tools::sortTableText(*text, kind);
  if (!sorted) return fail(args[1] + ": " + sorted.error());
  if (auto written = torvik::tools::writeTextFile(args[2], *sorted); !written) {
    return fail(written.error());
  }
  return 0;
}

int check(const std::vector<std::string>& args) {
  if (args.size() != 1) return usage();
  const auto text = torvik::ResourceFile::data(args[0]);
  if (!text) return fail("cannot read " + args[0]);
  const auto lines = torvik::tools::unsortedLines(*text);
  for (int64_t line : lines) std::cout << args[0] << ":" << line << ": out of order\n";
  return lines.empty() ? 0 : 1;
}

// Writes the index of the table at args[1] beside it, then opens the table as the engine does and
// fails unless it was read from that index.
template <class Table>
int writeIndex(const std::string& path) {
  // The engine skips its UTF-8 check for a table whose index matches, so the check is made here.
  const auto text = torvik::ResourceFile::string(path);
  if (!text) return fail("cannot read " + path + " as UTF-8 text");
  const auto indexPath = torvik::TableIndex::pathFor(path);
  if (auto written = torvik::tools::writeTextFile(indexPath, Table::index(*text)); !written) {
    return fail(written.error());
  }
  const auto table = Table::open(path);
  if (!table || !table->indexed()) return fail(indexPath.string() + ": not read by the engine");
  return 0;
}

int indexTable(const std::vector<std::string>& args) {
  if (args.size() != 2) return usage();
  if (args[0] == "floor") return writeIndex<torvik::BuiltinCloudFloor>(args[1]);
  if (args[0] == "names") return writeIndex<torvik::NameTable>(args[1]);
  return usage();
}

int cloud(const std::vector<std::string>& args) {
  if (args.size() != 2) return usage();
  const auto text = torvik::ResourceFile::data(args[0]);
  if (!text) return fail("cannot read " + args[0]);
  const auto version = torvik::tools::writeCloudPackFolder(args[1], *text);
  if (!version) return fail(args[0] + ": " + version.error());
  std::cout << "installed version " << *version << "\n";
  return 0;
}

int dump(const std::vector<std::string>& args) {
  if (args.size() != 1) return usage();
  const auto text = torvik::tools::dumpCloudPackFolder(args[0]);
  if (!text) return fail(text.error());
  std::cout << *text;
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  return torvik::tools::runTool(argc, argv, kUsage,
                                {{"sort", sort},
                                 {"check", check},
                                 {"index", indexTable},
                                 {"cloud", cloud},
                                 {"--dump", dump},
                                 {"dump", dump}});
}
