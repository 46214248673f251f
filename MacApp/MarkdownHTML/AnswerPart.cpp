#include "MacApp/MarkdownHTML/AnswerPart.h"

#include <span>

#include "IMECore/Text/Text.h"
#include "MacApp/MarkdownHTML/MarkdownHTML.h"

namespace torvik {

namespace {

bool isDocumentStart(std::string_view text) {
  const std::string head = text::lowercased(text::characterPrefix(text, 20));
  return head.starts_with("<!doctype html") || head.starts_with("<html");
}

bool closesDocument(std::string_view line) {
  return text::lowercased(line).find("</html>") != std::string::npos;
}

std::string joined(std::span<const std::string_view> lines) {
  std::string out;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) out += '\n';
    out += lines[i];
  }
  return out;
}

}  // namespace

std::vector<AnswerPart> AnswerPart::split(std::string_view input, bool done) {
  const std::string answer = text::decodeLossy(input);
  const std::string_view whole = text::trimWhitespaceAndNewlines(answer);
  if (isDocumentStart(whole)) return {page(std::string(whole), done || closesDocument(whole))};

  const std::string normalized = MarkdownHTML::normalize(answer);
  const std::vector<std::string_view> lines = text::split(normalized, '\n', true);
  const std::span<const std::string_view> all(lines);
  std::vector<AnswerPart> parts;
  std::vector<std::string_view> buffer;
  const auto flush = [&] {
    std::string text = joined(buffer);
    if (!text::trimWhitespaceAndNewlines(text).empty()) parts.push_back(markdown(std::move(text)));
    buffer.clear();
  };
  size_t i = 0;
  while (i < lines.size()) {
    const std::string_view tl = text::trimWhitespace(lines[i]);
    if (isDocumentStart(tl)) {
      flush();
      size_t end = i;
      while (end < lines.size() && !closesDocument(lines[end])) ++end;
      const bool closed = end < lines.size();
      const size_t last = closed ? end + 1 : lines.size();
      parts.push_back(page(joined(all.subspan(i, last - i)), closed || done));
      i = last;
      continue;
    }
    if (tl.starts_with("```") || tl.starts_with("~~~")) {
      const std::string_view fence = tl.substr(0, 3);
      const std::string info = text::lowercased(text::trimWhitespace(tl.substr(3)));
      size_t end = i + 1;
      while (end < lines.size() && !text::trimWhitespace(lines[end]).starts_with(fence)) ++end;
      const bool hasClosing = end < lines.size();
      const auto body = all.subspan(i + 1, end - i - 1);
      bool isPage = info == "html" || info == "htm" || info == "xhtml";
      if (info.empty()) {
        for (const std::string_view line : body) {
          const std::string_view t = text::trimWhitespace(line);
          if (t.empty()) continue;
          isPage = isDocumentStart(t);
          break;
        }
      }
      if (isPage) {
        flush();
        parts.push_back(page(joined(body), hasClosing || done));
      } else {
        buffer.push_back(lines[i]);
        buffer.insert(buffer.end(), body.begin(), body.end());
        if (hasClosing) buffer.push_back(lines[end]);
      }
      i = hasClosing ? end + 1 : lines.size();
      continue;
    }
    buffer.push_back(lines[i]);
    ++i;
  }
  flush();
  return parts;
}

std::vector<AnswerBlock::Row> AnswerBlock::rows() const {
  std::vector<Row> out;
  bool pageSeen = false;
  std::vector<AnswerPart> parts = AnswerPart::split(markdown, done);
  for (size_t i = 0; i < parts.size(); ++i) {
    Row row{i, std::move(parts[i]), ""};
    if (row.part.kind == AnswerPart::Kind::page && !pageSeen) {
      pageSeen = true;
      if (pageAnchor) row.identity = *pageAnchor;
    }
    out.push_back(std::move(row));
  }
  return out;
}

}  // namespace torvik
