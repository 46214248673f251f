#include "IMECore/L10n/StringsTable.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>

#include "Foundation/FileDescriptor.h"
#include "Foundation/Logger.h"
#include "IMECore/Text/Text.h"

namespace torvik {
namespace {

const platform::Logger& logger() {
  static const platform::Logger instance("l10n");
  return instance;
}

// The placeholder at the start of `rest` (which begins after a '%') and its length.
std::optional<std::pair<PlaceholderKind, size_t>> placeholderAt(std::string_view rest) {
  if (rest.starts_with("lld")) return std::pair{PlaceholderKind::integer64, size_t{3}};
  if (rest.starts_with("d")) return std::pair{PlaceholderKind::integer32, size_t{1}};
  if (rest.starts_with("@")) return std::pair{PlaceholderKind::text, size_t{1}};
  return std::nullopt;
}

class Parser {
 public:
  explicit Parser(std::string_view text) : text_(text) {}

  std::optional<std::vector<StringsTable::Entry>> entries() {
    std::vector<StringsTable::Entry> result;
    for (;;) {
      if (!skipSpaceAndComments()) return std::nullopt;
      if (atEnd()) return result;
      auto key = quoted();
      if (!key || !skipSpaceAndComments()) return std::nullopt;
      if (peek() == ';') {
        ++position_;
        result.push_back({*key, *key});
        continue;
      }
      if (peek() != '=') return std::nullopt;
      ++position_;
      if (!skipSpaceAndComments()) return std::nullopt;
      auto value = quoted();
      if (!value || !skipSpaceAndComments() || peek() != ';') return std::nullopt;
      ++position_;
      result.push_back({std::move(*key), std::move(*value)});
    }
  }

 private:
  [[nodiscard]] bool atEnd() const { return position_ >= text_.size(); }
  [[nodiscard]] char peek() const { return atEnd() ? '\0' : text_[position_]; }

  // False on an unterminated block comment.
  bool skipSpaceAndComments() {
    while (!atEnd()) {
      const char c = text_[position_];
      if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v') {
        ++position_;
      } else if (text_.substr(position_).starts_with("//")) {
        const size_t end = text_.find('\n', position_);
        position_ = end == std::string_view::npos ? text_.size() : end + 1;
      } else if (text_.substr(position_).starts_with("/*")) {
        const size_t end = text_.find("*/", position_ + 2);
        if (end == std::string_view::npos) return false;
        position_ = end + 2;
      } else {
        break;
      }
    }
    return true;
  }

  std::optional<uint32_t> hex4() {
    if (text_.size() - position_ < 4) return std::nullopt;
    uint32_t value = 0;
    const char* begin = text_.data() + position_;
    const auto result = std::from_chars(begin, begin + 4, value, 16);
    if (result.ec != std::errc() || result.ptr != begin + 4) return std::nullopt;
    position_ += 4;
    return value;
  }

  std::optional<std::string> quoted() {
    if (peek() != '"') return std::nullopt;
    ++position_;
    std::string out;
    while (!atEnd()) {
      const char c = text_[position_++];
      if (c == '"') return out;
      if (c != '\\') {
        out += c;
        continue;
      }
      if (atEnd()) return std::nullopt;
      const char escape = text_[position_++];
      switch (escape) {
        case '"':
        case '\\':
        case '\'':
          out += escape;
          break;
        case 'n':
          out += '\n';
          break;
        case 'r':
          out += '\r';
          break;
        case 't':
          out += '\t';
          break;
        case '0':
          out += '\0';
          break;
        case 'u':
        case 'U': {
          auto unit = hex4();
          if (!unit) return std::nullopt;
          char32_t scalar = *unit;
          if (*unit >= 0xDC00 && *unit <= 0xDFFF) return std::nullopt;
          if (*unit >= 0xD800 && *unit <= 0xDBFF) {
            if (!text_.substr(position_).starts_with("\\U") &&
                !text_.substr(position_).starts_with("\\u")) {
              return std::nullopt;
            }
            position_ += 2;
            auto low = hex4();
            if (!low || *low < 0xDC00 || *low > 0xDFFF) return std::nullopt;
            scalar = 0x10000 + ((*unit - 0xD800) << 10) + (*low - 0xDC00);
          }
          text::appendUtf8(out, scalar);
          break;
        }
        default:
          return std::nullopt;
      }
    }
    return std::nullopt;  // unterminated
  }

  std::string_view text_;
  size_t position_ = 0;
};

}  // namespace

std::vector<PlaceholderKind> placeholders(std::string_view format) {
  std::vector<PlaceholderKind> kinds;
  for (size_t i = 0; i < format.size(); ++i) {
    if (format[i] != '%') continue;
    const std::string_view rest = format.substr(i + 1);
    if (rest.starts_with("%")) {
      ++i;
    } else if (const auto found = placeholderAt(rest)) {
      kinds.push_back(found->first);
      i += found->second;
    }
  }
  return kinds;
}

std::string formatPlaceholders(std::string_view format,
                               std::span<const LocalizedArgument> arguments) {
  std::string out;
  out.reserve(format.size());
  size_t next = 0;
  for (size_t i = 0; i < format.size(); ++i) {
    if (format[i] != '%') {
      out += format[i];
      continue;
    }
    const std::string_view rest = format.substr(i + 1);
    if (rest.starts_with("%")) {
      out += '%';
      ++i;
      continue;
    }
    const auto found = placeholderAt(rest);
    if (!found) {
      out += '%';
      continue;
    }
    i += found->second;
    if (next >= arguments.size()) continue;
    const LocalizedArgument& argument = arguments[next++];
    if (const auto* number = std::get_if<int64_t>(&argument)) {
      char buffer[32];
      const auto result = std::to_chars(buffer, buffer + sizeof buffer, *number);
      out.append(buffer, result.ptr);
    } else {
      out += std::get<std::string>(argument);
    }
  }
  return out;
}

std::optional<StringsTable> StringsTable::parse(std::string_view bytes,
                                                std::vector<std::string>* dropped) {
  if (bytes.size() > kMaxFileBytes) return std::nullopt;
  if (bytes.starts_with("\xEF\xBB\xBF")) bytes.remove_prefix(3);
  if (!text::isValidUtf8(bytes)) return std::nullopt;
  auto parsed = Parser(bytes).entries();
  if (!parsed) return std::nullopt;
  StringsTable table;
  for (auto& entry : *parsed) {
    if (placeholders(entry.key) != placeholders(entry.value)) {
      if (dropped) dropped->push_back(entry.key);
      continue;
    }
    if (const auto it = table.index_.find(entry.key); it != table.index_.end()) {
      table.entries_[it->second].value = std::move(entry.value);
    } else {
      table.index_.emplace(entry.key, table.entries_.size());
      table.entries_.push_back(std::move(entry));
    }
  }
  return table;
}

std::shared_ptr<const StringsTable> StringsTable::open(const std::filesystem::path& path) {
  platform::FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd.valid()) {
    if (errno != ENOENT) {
      logger().error("cannot open string table {}: {}", platform::Private(path),
                     platform::Public(std::strerror(errno)));
    }
    return nullptr;
  }
  std::string bytes;
  bool tooLarge = false;
  bool failed = false;
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      failed = true;
      break;
    }
    if (n == 0) break;
    bytes.append(buffer, static_cast<size_t>(n));
    if (bytes.size() > kMaxFileBytes) {
      tooLarge = true;
      break;
    }
  }
  fd.reset();
  if (failed || tooLarge) {
    logger().error("cannot read string table {}", platform::Private(path));
    return nullptr;
  }
  std::vector<std::string> dropped;
  auto table = parse(bytes, &dropped);
  if (!table) {
    logger().error("string table {} is not well formed", platform::Private(path));
    return nullptr;
  }
  for (const auto& key : dropped) {
    logger().error("string table {}: placeholders of {} differ from its key",
                   platform::Private(path), platform::Public(key));
  }
  return std::make_shared<const StringsTable>(std::move(*table));
}

const std::string* StringsTable::find(std::string_view key) const {
  const auto it = index_.find(key);
  return it == index_.end() ? nullptr : &entries_[it->second].value;
}

}  // namespace torvik
