#include "MacApp/Import/ForeignImportBridge.h"

#include <algorithm>
#include <charconv>

#include "IMECore/Import/ForeignIMEImport.h"
#include "IMECore/L10n/L10n.h"

namespace torvik::ForeignImportBridge {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kAnswerEvent = "wordsImported";
constexpr size_t kReportedWords = 5;

}  // namespace

ScanResult scan(const fs::path& root, double now, const ForeignIMESources::ReadOptions& options) {
  ScanResult found;
  for (const ForeignIMESource source : ForeignIMESources::kAll) {
    if (!ForeignIMESources::location(source, root)) continue;
    auto words = ForeignIMESources::readWords(source, root, now, options);
    if (words && !words->empty()) found.emplace(source, std::move(*words));
  }
  return found;
}

std::vector<ImportedWord> merged(const ScanResult& found,
                                 std::span<const ForeignIMESource> sources) {
  std::vector<std::vector<ImportedWord>> lists;
  for (const ForeignIMESource source : ForeignIMESources::kAll) {
    if (std::ranges::find(sources, source) == sources.end()) continue;
    if (const auto it = found.find(source); it != found.end()) lists.push_back(it->second);
  }
  return ForeignIMEImport::merge(lists);
}

std::vector<ImportedWord> handOffList(std::span<const ImportedWord> words) {
  std::vector<ImportedWord> list(words.begin(), words.end());
  const auto cap = static_cast<size_t>(ImportedWord::kMaxImportRecords);
  if (list.size() <= cap) return list;
  std::ranges::stable_sort(list, [](const ImportedWord& a, const ImportedWord& b) {
    if (a.count != b.count) return a.count > b.count;
    return a.time > b.time;
  });
  list.resize(cap);
  return list;
}

bool handOff(std::span<const ImportedWord> words, const fs::path& supportDir, AppChannel& channel) {
  if (words.empty() || supportDir.empty()) return false;
  std::error_code error;
  if (!fs::is_directory(supportDir, error)) return false;
  const auto list = handOffList(words);
  if (!ImportedWord::writeHandOffFile(supportDir / ImportedWord::kHandOffFileName, list)) {
    return false;
  }
  channel.post({{"cmd", std::string(AppCommand::importWords)}});
  return true;
}

std::optional<ImportCounts> parseAnswer(std::string_view message) {
  std::vector<int64_t> numbers;
  size_t start = 0;
  while (start <= message.size()) {
    const size_t bar = std::min(message.find('|', start), message.size());
    const std::string_view piece = message.substr(start, bar - start);
    int64_t value = 0;
    const auto* end = piece.data() + piece.size();
    const auto [stop, error] = std::from_chars(piece.data(), end, value);
    if (!piece.empty() && error == std::errc() && stop == end) numbers.push_back(value);
    start = bar + 1;
  }
  if (numbers.size() != 2) return std::nullopt;
  return ImportCounts{.added = numbers[0], .strengthened = numbers[1]};
}

std::optional<std::string> importAnswer(const ChannelUserInfo& event) {
  const auto name = event.find("event");
  if (name == event.end() || name->second != kAnswerEvent) return std::nullopt;
  const auto message = event.find("message");
  return message == event.end() ? std::string() : message->second;
}

std::vector<std::string> report(const ScanResult& found, const fs::path& root) {
  std::vector<std::string> lines;
  for (const ForeignIMESource source : ForeignIMESources::kAll) {
    std::string line = L(ForeignIMESources::displayName(source)) + "：";
    if (!ForeignIMESources::location(source, root)) {
      lines.push_back(line + "没装 ");
      continue;
    }
    const auto it = found.find(source);
    std::vector<ImportedWord> top = it == found.end() ? std::vector<ImportedWord>{} : it->second;
    line += std::to_string(top.size()) + " 个词 ";
    std::ranges::stable_sort(top, [](const ImportedWord& a, const ImportedWord& b) {
      if (a.count != b.count) return a.count > b.count;
      return a.word > b.word;
    });
    for (size_t i = 0; i < std::min(top.size(), kReportedWords); ++i) {
      if (i > 0) line += ' ';
      line += top[i].word + "(" + std::to_string(top[i].count) + ")";
    }
    lines.push_back(std::move(line));
  }
  const auto all = merged(found, ForeignIMESources::kAll);
  lines.push_back("合计 " + std::to_string(all.size()) + " 个词");
  return lines;
}

int selfTest(bool apply, const SelfTestServices& services) {
  const auto found = scan(services.root, services.now);
  for (const auto& line : report(found, services.root)) services.print(line);
  if (!apply) return 0;

  std::optional<std::string> answer;
  const uint64_t handle = services.channel->observeEvents([&answer](const ChannelUserInfo& event) {
    if (auto message = importAnswer(event)) answer = std::move(message);
  });
  const auto words = merged(found, ForeignIMESources::kAll);
  if (!handOff(words, services.supportDir, *services.channel)) {
    services.channel->unobserve(handle);
    services.print("写交接文件失败");
    return 1;
  }
  services.wait([&answer] { return answer.has_value(); }, kAnswerWait);
  services.channel->unobserve(handle);
  if (!answer) {
    services.print("20 秒内输入法没回话（文件留着，下次切到 Zefra 时并进去）");
    return 2;
  }
  services.print("输入法回话：新增|加强 = " + *answer);
  return 0;
}

}  // namespace torvik::ForeignImportBridge
