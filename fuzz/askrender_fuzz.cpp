// Answers of the AI service, rendered for the Ask window: any bytes split into parts and
// rendered without a fault; the rendering is valid UTF-8, and parsed again it holds no script,
// style, frame, object or foreign-content element, no event-handler attribute and no address
// with a script or text-data scheme, whatever the answer held.

#include <libxml/HTMLparser.h>
#include <libxml/tree.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "IMECore/Text/Text.h"
#include "MacApp/MarkdownHTML/AnswerPart.h"
#include "MacApp/MarkdownHTML/HTMLAllowList.h"
#include "MacApp/MarkdownHTML/MarkdownHTML.h"
#include "fuzz/FuzzSupport.h"

namespace {

bool activeAddress(std::string value) {
  std::string squeezed;
  for (const char c : value) {
    if (static_cast<unsigned char>(c) > 0x20) squeezed += c;
  }
  squeezed = torvik::text::asciiLowercased(squeezed);
  return squeezed.starts_with("javascript:") || squeezed.starts_with("vbscript:") ||
         squeezed.starts_with("data:text");
}

void checkInert(const std::string& html) {
  using namespace torvik;
  if (!text::isValidUtf8(html)) std::abort();
  const std::string document = "<!DOCTYPE html><html><body>" + html + "</body></html>";
  xmlDoc* doc =
      htmlReadMemory(document.data(), static_cast<int>(document.size()), nullptr, "UTF-8",
                     HTML_PARSE_NONET | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING | XML_PARSE_HUGE);
  if (doc == nullptr) return;
  std::vector<xmlNode*> pending = {xmlDocGetRootElement(doc)};
  while (!pending.empty()) {
    xmlNode* node = pending.back();
    pending.pop_back();
    if (node == nullptr) continue;
    if (node->next != nullptr) pending.push_back(node->next);
    if (node->type != XML_ELEMENT_NODE) continue;
    const std::string name = reinterpret_cast<const char*>(node->name);
    for (const char* banned :
         {"script", "style", "iframe", "frame", "object", "embed", "svg", "math", "template",
          "noscript", "form", "input", "base", "meta", "link"}) {
      if (name == banned) std::abort();
    }
    for (xmlAttr* a = node->properties; a != nullptr; a = a->next) {
      const std::string key = reinterpret_cast<const char*>(a->name);
      if (key.starts_with("on")) std::abort();
      xmlChar* raw = xmlNodeGetContent(reinterpret_cast<xmlNode*>(a));
      const std::string value = raw != nullptr ? reinterpret_cast<const char*>(raw) : "";
      xmlFree(raw);
      if ((key == "href" || key == "src") && activeAddress(value)) std::abort();
    }
    if (node->children != nullptr) pending.push_back(node->children);
  }
  xmlFreeDoc(doc);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace torvik;
  const std::string_view input = fuzz::bytesOf(data, size);
  for (const bool done : {false, true}) {
    for (const AnswerPart& part : AnswerPart::split(input, done)) {
      if (!text::isValidUtf8(part.text)) std::abort();
    }
  }
  checkInert(MarkdownHTML::render(input));
  checkInert(HTMLAllowList::clean(input));
  return 0;
}
