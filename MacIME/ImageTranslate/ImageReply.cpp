#include <algorithm>
#include <charconv>
#include <optional>

#include "MacIME/ImageTranslate/ImageTranslate.h"

// The numbered request's prompt and the reading of the model's numbered reply: plain text, no
// Qt, so that the reply reader can be fuzzed on its own.
namespace torvik::ImageTranslate {
namespace {

std::string_view trimmedSpacesAndTabs(std::string_view text) {
  const auto first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t");
  return text.substr(first, last - first + 1);
}

}  // namespace

std::string prompt(LangCode target) {
  std::string text =
      "你是截图翻译引擎。下面是一张截图里认出来的若干段文字，每段前面有编号 "
      "[n]，它们是同一页面上的内容，可以互相参照理解。\n把每段翻译成";
  text += target == LangCode::en ? std::string("英文") : std::string(target.promptName());
  text +=
      "：意思准确、说法自然；人名、品牌、产品名、代码、网址保持原文；按钮、标签这类短文字译得简短。"
      "\n文字是从截图里识别出来的，可能夹着图标被误认成的孤立字符（比如开头单独一个「上」「口」「十"
      "」），"
      "明显不属于句子的直接略去。\n按编号逐段输出，每段一行，格式：[n] "
      "译文。不要合并、拆分或漏掉编号，不要加任何解释。";
  return text;
}

namespace {

bool dropPrefix(std::string& line, std::string_view prefix) {
  if (!line.starts_with(prefix)) return false;
  line.erase(0, prefix.size());
  return true;
}

// The number between "[" and "]", with an optional sign; none unless the whole inside reads.
std::optional<int64_t> bracketNumber(std::string_view inside) {
  inside = trimmedSpacesAndTabs(inside);
  if (!inside.empty() && inside.front() == '+') {
    inside.remove_prefix(1);
    if (!inside.empty() && (inside.front() == '-' || inside.front() == '+')) return std::nullopt;
  }
  int64_t n = 0;
  const auto [end, error] = std::from_chars(inside.data(), inside.data() + inside.size(), n);
  if (error != std::errc{} || end != inside.data() + inside.size() || inside.empty()) {
    return std::nullopt;
  }
  return n;
}

}  // namespace

std::map<int64_t, std::string> parse(std::string_view text, bool complete) {
  std::vector<std::string_view> lines;
  size_t start = 0;
  while (true) {
    const auto end = text.find('\n', start);
    if (end == std::string_view::npos) {
      lines.push_back(text.substr(start));
      break;
    }
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  if (!complete && !text.ends_with('\n')) lines.pop_back();

  std::map<int64_t, std::string> result;
  std::optional<int64_t> current;
  for (const std::string_view raw : lines) {
    std::string line(trimmedSpacesAndTabs(raw));
    dropPrefix(line, "- ");
    dropPrefix(line, "* ");
    dropPrefix(line, "• ");
    if (dropPrefix(line, "【") || dropPrefix(line, "［")) {
      line.insert(0, "[");
      const auto a = line.find("】");
      const auto b = line.find("］");
      const auto close = std::min(a, b);
      if (close != std::string::npos) line.replace(close, 3, "]");
    }
    if (line.starts_with('[')) {
      const auto close = line.find(']');
      if (close != std::string::npos) {
        if (const auto n = bracketNumber(std::string_view(line).substr(1, close - 1))) {
          std::string rest(trimmedSpacesAndTabs(std::string_view(line).substr(close + 1)));
          if (dropPrefix(rest, ":") || dropPrefix(rest, "：")) {
            rest = std::string(trimmedSpacesAndTabs(rest));
          }
          result[*n] = std::move(rest);
          current = n;
          continue;
        }
      }
    }
    if (current && !line.empty()) result[*current] += " " + line;
  }
  return result;
}

}  // namespace torvik::ImageTranslate
