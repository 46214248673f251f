// torvik-wetype: builds WeType's candidate-order tables from their text forms, or dumps them back.

#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "IMECore/Lexicon/ResourceFile.h"
#include "IMECore/WeType/WeTypeT9Order.h"
#include "tools/toolmain/ToolMain.h"
#include "tools/wetype/WeTypeWriter.h"

namespace {

namespace WeTypeWriter = torvik::tools::WeTypeWriter;

constexpr char kUsage[] =
    "usage: torvik-wetype build-order <in.tsv> <out wetype_order.tsv>\n"
    "       torvik-wetype dump-order <wetype_order.tsv>\n"
    "       torvik-wetype build-t9 <in.txt> <out folder>   (writes the three nine-key files)\n"
    "       torvik-wetype dump-t9 <folder>\n"
    "       torvik-wetype --dump <wetype_order.tsv | folder>\n";

int usage() { return torvik::tools::usageError(kUsage); }

std::optional<std::string> readText(std::string_view path) {
  auto text = torvik::ResourceFile::data(std::string(path));
  if (!text) std::cerr << path << ": cannot read\n";
  return text;
}

int fail(const std::string& message) {
  std::cerr << message << "\n";
  return 1;
}

int print(const std::string& text) {
  std::cout << text;
  return std::cout.flush() ? 0 : 1;
}

int buildOrder(const std::vector<std::string>& args) {
  if (args.size() != 2) return usage();
  const auto text = readText(args[0]);
  if (!text) return 1;
  auto records = WeTypeWriter::parseOrderText(*text);
  if (!records) return fail(std::string(args[0]) + ": " + records.error());
  auto written = WeTypeWriter::writeOrderFile(std::string(args[1]), std::move(*records));
  return written ? 0 : fail(written.error());
}

int dumpOrder(const std::vector<std::string>& args) {
  if (args.size() != 1) return usage();
  const auto text = WeTypeWriter::dumpOrderFile(std::string(args[0]));
  return text ? print(*text) : fail(text.error());
}

int buildT9(const std::vector<std::string>& args) {
  if (args.size() != 2) return usage();
  const auto text = readText(args[0]);
  if (!text) return 1;
  auto records = WeTypeWriter::parseT9Text(*text);
  if (!records) return fail(std::string(args[0]) + ": " + records.error());
  auto written = WeTypeWriter::writeT9Files(std::string(args[1]), std::move(*records));
  return written ? 0 : fail(written.error());
}

int dumpT9(const std::vector<std::string>& args) {
  if (args.size() != 1) return usage();
  const auto table = torvik::WeTypeT9Order::open(std::string(args[0]));
  if (!table) return fail(std::string(args[0]) + ": not a valid set of WeType nine-key files");
  return print(WeTypeWriter::dumpT9Text(*table));
}

}  // namespace

int main(int argc, char** argv) {
  return torvik::tools::runTool(
      argc, argv, kUsage,
      {{"build-order", buildOrder},
       {"dump-order", dumpOrder},
       {"build-t9", buildT9},
       {"dump-t9", dumpT9},
       {"--dump", [](const std::vector<std::string>& rest) {
          if (rest.size() != 1) return usage();
          std::error_code ec;
          return std::filesystem::is_directory(rest[0], ec) ? dumpT9(rest) : dumpOrder(rest);
        }}});
}
