#include "IMECore/AI/MyMessages.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "Foundation/AtomicFile.h"
#include "Foundation/FileDescriptor.h"
#include "IMECore/AI/SharedInstance.h"
#include "IMECore/AI/UserFiles.h"
#include "IMECore/Text/Text.h"

namespace torvik {

namespace {

struct AppName {
  std::string_view bundle;
  std::string_view name;
};

constexpr AppName kAppNames[] = {
    {"com.tencent.xinWeChat", "微信"},      {"com.tencent.qq", "QQ"},
    {"com.tencent.WeWorkMac", "企业微信"},  {"com.alibaba.DingTalkMac", "钉钉"},
    {"com.electron.lark", "飞书"},          {"com.bytedance.lark", "飞书"},
    {"ru.keepcoder.Telegram", "Telegram"},  {"org.telegram.desktop", "Telegram"},
    {"com.tinyspeck.slackmacgap", "Slack"}, {"com.apple.MobileSMS", "信息"},
    {"net.whatsapp.WhatsApp", "WhatsApp"},  {"desktop.WhatsApp", "WhatsApp"},
    {"com.hnc.Discord", "Discord"},         {"com.microsoft.teams2", "Teams"},
    {"com.microsoft.teams", "Teams"},       {"jp.naver.line.mac", "LINE"},
    {"com.facebook.archon", "Messenger"},
    // The Linux clients, by the program name the input-method framework reports (ChatApps).
    {"wechat", "微信"},                     {"qq", "QQ"},
    {"dingtalk", "钉钉"},                   {"feishu", "飞书"},
    {"bytedance-feishu", "飞书"},           {"lark", "飞书"},
    {"telegram-desktop", "Telegram"},       {"slack", "Slack"},
    {"discord", "Discord"},
};

constexpr std::string_view kFromAI = "帮我回复";
constexpr std::string_view kFromMe = "我";
constexpr std::string_view kLineBreakMark = "⏎";

SharedInstance<MyMessages>& slot() {
  static SharedInstance<MyMessages> instance;
  return instance;
}

void replaceAll(std::string& text, std::string_view from, std::string_view to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

// A field as the file writes it: each line feed as the mark, each tab as a space. The same rule
// for every field, so that no field can end a record early or add a field to it.
std::string fieldText(std::string_view field) {
  std::string out(field);
  replaceAll(out, "\n", kLineBreakMark);
  replaceAll(out, "\t", " ");
  return out;
}

}  // namespace

const std::string_view MyMessages::kHeader =
    "# Zefra翻译输入法 · 我在聊天软件里发出去的消息（只保存在这台 Mac 上）\n"
    "# 用来总结你的说话风格，让「帮我回复」像你本人说话。每行：时间、软件、来源（我 / "
    "帮我回复）、内容。\n"
    "# 可以直接删掉不想留的行；在输入法菜单里可以暂停记录或全部清空。\n";

MyMessages::MyMessages(Environment environment)
    : url_(environment.supportFolder.empty() ? std::filesystem::path()
                                             : environment.supportFolder / kFileName),
      clock_(environment.clock ? std::move(environment.clock) : platform::Clock::system()) {
  load();
}

MyMessages& MyMessages::shared() {
  return slot().get([] { return std::make_shared<MyMessages>(Environment{}); });
}

void MyMessages::setShared(std::shared_ptr<MyMessages> instance) {
  slot().set(std::move(instance));
}

std::string MyMessages::appName(std::string_view bundle) {
  for (const auto& entry : kAppNames) {
    if (entry.bundle == bundle) return std::string(entry.name);
  }
  return std::string(bundle);
}

std::string MyMessages::line(const Item& item) {
  return fieldText(item.time) + "\t" + fieldText(item.app) + "\t" +
         std::string(item.fromAI ? kFromAI : kFromMe) + "\t" + fieldText(item.text) + "\n";
}

std::vector<MyMessages::Item> MyMessages::parse(std::string_view text) {
  std::vector<Item> out;
  // Every line feed ends a record, also one after a carriage return: the writer never leaves a
  // line feed inside a field, and a file edited elsewhere may end its lines with CR LF.
  for (const std::string_view line : text::split(text, '\n', false)) {
    if (line.starts_with("#")) continue;
    // Exactly four pieces: cut at the first three tabs, the last piece keeps any further ones.
    std::string_view rest = line;
    std::string_view pieces[3];
    bool complete = true;
    for (auto& piece : pieces) {
      const size_t tab = rest.find('\t');
      if (tab == std::string_view::npos) {
        complete = false;
        break;
      }
      piece = rest.substr(0, tab);
      rest.remove_prefix(tab + 1);
    }
    if (!complete) continue;
    std::string message(rest);
    replaceAll(message, kLineBreakMark, "\n");
    out.push_back(
        {std::string(pieces[0]), std::string(pieces[1]), pieces[2] == kFromAI, std::move(message)});
  }
  return out;
}

void MyMessages::append(std::string_view text, std::string_view bundle, bool fromAI) {
  const std::string_view trimmed = text::trimWhitespaceAndNewlines(text);
  if (trimmed.empty() || text::characterCount(trimmed) > kMaxCharacters) return;
  // The name is stored as the file writes it, so the log reads the same before and after a reload.
  Item item{UserFiles::localMinute(clock_->now()), fieldText(appName(bundle)), fromAI,
            std::string(trimmed)};
  const bool full = items_.size() >= kMaxItems;
  items_.push_back(item);
  if (!full) {
    appendLine(item);
    return;
  }
  items_.erase(items_.begin(), items_.end() - static_cast<std::ptrdiff_t>(kMaxItems));
  save();
}

void MyMessages::appendLine(const Item& item) {
  if (url_.empty()) return;
  std::error_code error;
  if (!std::filesystem::exists(url_, error)) {
    if (!error) save();
    return;
  }
  // Without waiting on a FIFO or device at the log's place, and appending only to a regular file
  // (writes into a FIFO nobody reads would block once its buffer is full).
  const platform::FileDescriptor fd(
      ::open(url_.c_str(), O_RDWR | O_APPEND | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (!fd.valid()) return;
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) return;
  std::string bytes = line(item);
  // A file edited by hand may lack its last line break; the new record must not join that line.
  char last = '\n';
  if (info.st_size > 0 && ::pread(fd.get(), &last, 1, info.st_size - 1) == 1 && last != '\n') {
    bytes.insert(bytes.begin(), '\n');
  }
  size_t written = 0;
  while (written < bytes.size()) {
    const ssize_t n = ::write(fd.get(), bytes.data() + written, bytes.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    written += static_cast<size_t>(n);
  }
}

void MyMessages::save() {
  if (url_.empty()) return;
  std::string bytes(kHeader);
  for (const auto& item : items_) bytes += line(item);
  // The log stays in memory when the write fails.
  (void)platform::AtomicFile::writeAtomically(url_, bytes);
}

void MyMessages::load() {
  const auto text = UserFiles::readText(url_, kMaxFileBytes);
  items_ = text ? parse(*text) : std::vector<Item>();
}

void MyMessages::clear() {
  items_.clear();
  save();
}

std::vector<std::string> MyMessages::recent(const std::optional<std::string>& bundle, double hours,
                                            int64_t limit) const {
  std::vector<std::string> out;
  if (limit <= 0) return out;
  const double cutoff = clock_->now() - hours * 3600;
  const std::optional<std::string> name =
      bundle ? std::optional<std::string>(fieldText(appName(*bundle))) : std::nullopt;
  for (auto it = items_.rbegin(); it != items_.rend(); ++it) {
    // Lines written before the Linux program names had display names hold the program name.
    if (name && it->app != *name && fieldText(appName(it->app)) != *name) continue;
    const auto at = UserFiles::parseLocalMinute(it->time);
    if (!at || *at < cutoff) continue;
    out.push_back(it->text);
    if (static_cast<int64_t>(out.size()) == limit) break;
  }
  return out;
}

std::vector<std::string> MyMessages::mine(int64_t limit) const {
  std::vector<std::string> own;
  for (const auto& item : items_) {
    if (!item.fromAI) own.push_back(item.text);
  }
  if (limit <= 0) return {};
  if (own.size() > static_cast<size_t>(limit)) {
    own.erase(own.begin(), own.end() - static_cast<std::ptrdiff_t>(limit));
  }
  return own;
}

}  // namespace torvik
