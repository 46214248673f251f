#include "MacApp/AskAI/AskRendering.h"

#include "MacApp/MarkdownHTML/AnswerPart.h"
#include "MacApp/MarkdownHTML/MarkdownHTML.h"

namespace torvik::AskRendering {

std::vector<Part> parts(std::string_view answer, bool done) {
  std::vector<Part> out;
  for (auto& part : AnswerPart::split(answer, done)) {
    out.push_back({part.kind == AnswerPart::Kind::page, std::move(part.text), part.complete});
  }
  return out;
}

std::string html(std::string_view markdown) { return MarkdownHTML::render(markdown); }

}  // namespace torvik::AskRendering
