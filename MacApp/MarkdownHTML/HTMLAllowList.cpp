#include "MacApp/MarkdownHTML/HTMLAllowList.h"

#include <libxml/HTMLparser.h>
#include <libxml/tree.h>

#include <algorithm>
#include <array>
#include <climits>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "IMECore/Text/Text.h"

namespace torvik::HTMLAllowList {

namespace {

using namespace std::string_view_literals;

constexpr std::array kAllowedElements = {
    "a"sv,     "abbr"sv, "b"sv,        "blockquote"sv, "br"sv,      "caption"sv, "center"sv,
    "code"sv,  "col"sv,  "colgroup"sv, "dd"sv,         "del"sv,     "details"sv, "div"sv,
    "dl"sv,    "dt"sv,   "em"sv,       "figcaption"sv, "figure"sv,  "font"sv,    "h1"sv,
    "h2"sv,    "h3"sv,   "h4"sv,       "h5"sv,         "h6"sv,      "hr"sv,      "i"sv,
    "img"sv,   "ins"sv,  "kbd"sv,      "li"sv,         "mark"sv,    "ol"sv,      "p"sv,
    "pre"sv,   "q"sv,    "rp"sv,       "rt"sv,         "ruby"sv,    "s"sv,       "section"sv,
    "small"sv, "span"sv, "strong"sv,   "sub"sv,        "summary"sv, "sup"sv,     "table"sv,
    "tbody"sv, "td"sv,   "tfoot"sv,    "th"sv,         "thead"sv,   "tr"sv,      "u"sv,
    "ul"sv,    "wbr"sv};

constexpr std::array kVoidElements = {"br"sv, "col"sv, "hr"sv, "img"sv, "wbr"sv};

// Elements whose content is code, another document, or a control's value, never answer text.
constexpr std::array kDroppedElements = {
    "applet"sv,   "audio"sv,     "canvas"sv, "embed"sv,   "frame"sv,    "frameset"sv,
    "head"sv,     "iframe"sv,    "math"sv,   "noembed"sv, "noframes"sv, "noscript"sv,
    "object"sv,   "plaintext"sv, "script"sv, "select"sv,  "style"sv,    "svg"sv,
    "template"sv, "textarea"sv,  "title"sv,  "video"sv,   "xmp"sv};

// Attributes without address or code in them, allowed on any kept element.
constexpr std::array kPlainAttributes = {
    "align"sv,  "alt"sv,   "class"sv, "color"sv,    "colspan"sv, "dir"sv,  "face"sv,
    "height"sv, "lang"sv,  "open"sv,  "reversed"sv, "rowspan"sv, "size"sv, "span"sv,
    "start"sv,  "title"sv, "type"sv,  "valign"sv,   "value"sv,   "width"sv};

template <size_t N>
bool listed(const std::array<std::string_view, N>& names, std::string_view name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

std::string_view nameOf(const xmlChar* name) {
  return name == nullptr ? std::string_view{} : reinterpret_cast<const char*>(name);
}

void appendEscaped(std::string& out, std::string_view text, bool attribute) {
  for (const char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += attribute ? "&quot;" : "\"";
        break;
      default:
        out += c;
    }
  }
}

// The address as a browser reads its scheme: C0 controls and spaces trimmed from both ends, tabs
// and line breaks removed anywhere, ASCII letters lower-cased.
std::string schemeView(std::string_view url) {
  const auto isC0OrSpace = [](char c) { return static_cast<unsigned char>(c) <= 0x20; };
  while (!url.empty() && isC0OrSpace(url.front())) url.remove_prefix(1);
  while (!url.empty() && isC0OrSpace(url.back())) url.remove_suffix(1);
  std::string out;
  for (const char c : url) {
    if (c != '\t' && c != '\n' && c != '\r') out += c;
  }
  return text::asciiLowercased(out);
}

std::string attributeValue(xmlAttr* attribute) {
  std::string value;
  if (xmlChar* raw = xmlNodeGetContent(reinterpret_cast<xmlNode*>(attribute))) {
    value = reinterpret_cast<const char*>(raw);
    xmlFree(raw);
  }
  return value;
}

bool isTextAlign(std::string_view style) {
  const std::string v = text::asciiLowercased(text::trimSpacesAndTabs(style));
  return v == "text-align:left" || v == "text-align:right" || v == "text-align:center";
}

void appendAttributes(std::string& out, xmlNode* element, std::string_view name) {
  for (xmlAttr* attribute = element->properties; attribute != nullptr;
       attribute = attribute->next) {
    const std::string_view key = nameOf(attribute->name);
    std::string value = attributeValue(attribute);
    if (key == "href" && name == "a") {
      if (!isAllowedLink(value)) value = "#";
    } else if (key == "src" && name == "img") {
      if (!isAllowedImage(value)) continue;
    } else if (key == "style") {
      if (!isTextAlign(value)) continue;
    } else if (!listed(kPlainAttributes, key)) {
      continue;
    }
    out += ' ';
    out += key;
    out += "=\"";
    appendEscaped(out, value, true);
    out += '"';
  }
}

// Walks the tree without recursion, so any nesting depth the parser produced is safe.
std::string serialise(xmlNode* first) {
  struct Open {
    xmlNode* node;
    std::string_view endTag;  // empty for an unwrapped element
  };
  std::string out;
  std::vector<Open> open;
  int depth = 0;
  xmlNode* node = first;
  for (;;) {
    if (node == nullptr) {
      if (open.empty()) break;
      if (!open.back().endTag.empty()) {
        out += "</";
        out += open.back().endTag;
        out += '>';
        --depth;
      }
      node = open.back().node->next;
      open.pop_back();
      continue;
    }
    if (node->type == XML_TEXT_NODE || node->type == XML_CDATA_SECTION_NODE) {
      if (node->content != nullptr) appendEscaped(out, nameOf(node->content), false);
      node = node->next;
      continue;
    }
    if (node->type != XML_ELEMENT_NODE) {
      node = node->next;
      continue;
    }
    const std::string_view name = nameOf(node->name);
    if (listed(kDroppedElements, name)) {
      node = node->next;
      continue;
    }
    if (listed(kAllowedElements, name) && depth < kMaxDepth) {
      out += '<';
      out += name;
      appendAttributes(out, node, name);
      out += '>';
      if (listed(kVoidElements, name)) {
        node = node->next;
      } else if (node->children == nullptr) {
        out += "</";
        out += name;
        out += '>';
        node = node->next;
      } else {
        open.push_back({node, name});
        ++depth;
        node = node->children;
      }
      continue;
    }
    if (node->children != nullptr) {
      open.push_back({node, {}});
      node = node->children;
    } else {
      node = node->next;
    }
  }
  return out;
}

std::string escapedAll(std::string_view html) {
  std::string out;
  appendEscaped(out, html, false);
  return out;
}

}  // namespace

bool isAllowedLink(std::string_view url) {
  const std::string v = schemeView(url);
  return v.starts_with("http:") || v.starts_with("https:") || v.starts_with("mailto:");
}

bool isAllowedImage(std::string_view url) {
  const std::string v = schemeView(url);
  if (v.starts_with("https:")) return true;
  for (std::string_view type : {"png", "jpeg", "jpg", "gif", "webp", "bmp", "avif"}) {
    const std::string prefix = "data:image/" + std::string(type);
    if (v.starts_with(prefix) && v.size() > prefix.size() &&
        (v[prefix.size()] == ';' || v[prefix.size()] == ',')) {
      return true;
    }
  }
  return false;
}

std::string clean(std::string_view html) {
  std::string document = "<!DOCTYPE html><html><head><meta charset=\"utf-8\"></head><body>";
  document += text::decodeLossy(html);
  document += "</body></html>";
  // libxml2 reads a NUL as the end of the text; a browser reads it as U+FFFD.
  for (size_t at = document.find('\0'); at != std::string::npos; at = document.find('\0', at)) {
    document.replace(at, 1, "\xEF\xBF\xBD");
  }
  if (document.size() > static_cast<size_t>(INT_MAX)) return escapedAll(html);
  // The parser's global tables must be set up once before threads parse at the same time.
  static std::once_flag parserReady;
  std::call_once(parserReady, xmlInitParser);
  // Without XML_PARSE_HUGE the parser gives up at 256 nested elements and drops the rest of
  // the answer; the walk below is not recursive, and depth is bounded when written back.
  const std::unique_ptr<xmlDoc, decltype(&xmlFreeDoc)> doc(
      htmlReadMemory(document.data(), static_cast<int>(document.size()), nullptr, "UTF-8",
                     HTML_PARSE_NONET | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING | XML_PARSE_HUGE),
      &xmlFreeDoc);
  if (!doc) return escapedAll(html);
  // Markup after a "</html>" in the fragment makes a second document element: every top-level
  // node is walked (html and body unwrapped, head dropped) so nothing after it is lost.
  return serialise(doc->children);
}

}  // namespace torvik::HTMLAllowList
