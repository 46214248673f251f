// torvik-ngram: builds an n-gram table ("TKB1") from its text form, or dumps one back to text.

#include <cstdio>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "IMECore/Lexicon/ResourceFile.h"
#include "IMECore/Text/Text.h"
#include "tools/bigram/NgramTableWriter.h"
#include "tools/toolmain/ToolMain.h"

namespace {

constexpr const char* kUsage =
    "usage: torvik-ngram build [--no-index] in.tsv out.bin\n"
    "       torvik-ngram dump [--texts texts.tsv] in.bin\n"
    "build: writes the table (with the bucket index unless --no-index).\n"
    "dump:  prints the table in the text form; key halves whose text is one of the TAB-separated\n"
    "       fields of texts.tsv are shown as text, other entries as raw hexadecimal keys.\n";

int usage() { return torvik::tools::usageError(kUsage); }

int build(const std::vector<std::string>& args) {
  torvik::tools::NgramWriteOptions options;
  std::vector<std::string> paths;
  for (const auto& a : args) {
    if (a == "--no-index") {
      options.bucketIndex = false;
    } else {
      paths.push_back(a);
    }
  }
  if (paths.size() != 2) return usage();
  const auto text = torvik::ResourceFile::data(paths[0]);
  if (!text) {
    std::cerr << "torvik-ngram: cannot read " << paths[0] << "\n";
    return 1;
  }
  const auto entries = torvik::tools::parseNgramText(*text);
  if (!entries) {
    std::cerr << "torvik-ngram: " << paths[0] << ": " << entries.error() << "\n";
    return 1;
  }
  const auto report = torvik::tools::writeNgramTable(paths[1], *entries, options);
  if (!report) {
    std::cerr << "torvik-ngram: " << report.error() << "\n";
    return 1;
  }
  std::cerr << "torvik-ngram: " << report->entries << " entries written to " << paths[1];
  if (report->repeatedEntries > 0 || report->hashCollisions > 0) {
    std::cerr << "; kept the first of each shared key, dropped " << report->repeatedEntries
              << " repeated entries and " << report->hashCollisions << " hash collisions";
  }
  std::cerr << "\n";
  return 0;
}

int dump(const std::vector<std::string>& args) {
  std::optional<std::string> textsPath;
  std::vector<std::string> paths;
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--texts" && i + 1 < args.size()) {
      textsPath = args[++i];
    } else {
      paths.push_back(args[i]);
    }
  }
  if (paths.size() != 1) return usage();
  std::vector<std::string> knownTexts;
  if (textsPath) {
    const auto text = torvik::ResourceFile::data(*textsPath);
    if (!text) {
      std::cerr << "torvik-ngram: cannot read " << *textsPath << "\n";
      return 1;
    }
    for (std::string_view line : torvik::text::split(*text, '\n', false)) {
      if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
      for (std::string_view field : torvik::text::split(line, '\t', false)) {
        knownTexts.emplace_back(field);
      }
    }
  }
  const auto out = torvik::tools::dumpNgramTable(paths[0], knownTexts);
  if (!out) {
    std::cerr << "torvik-ngram: " << out.error() << "\n";
    return 1;
  }
  std::fwrite(out->data(), 1, out->size(), stdout);
  return std::fflush(stdout) == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  return torvik::tools::runTool(
      argc, argv, kUsage, {{"build", build}, {"--build", build}, {"dump", dump}, {"--dump", dump}});
}
