#pragma once

#include <string>
#include <string_view>

// The cleaning of rendered answer HTML over a parsed tree, behind the pattern sanitiser: the
// fragment is parsed as a browser would (libxml2's HTML parser, no network), and only elements
// and attributes on an allow-list are written back. Links keep only http, https and mailto
// addresses (others become "#"); images keep only https and raster data: addresses (others lose
// their source); script, style, frame, object, form-control and foreign-content elements vanish
// with their content; other unknown elements are unwrapped (their content stays); comments go.
// Serialisation is deterministic: lower-case names, attributes in source order, each written as
// name="value" with &, <, > and " escaped, text with &, < and > escaped, void elements without an
// end tag. Elements nested deeper than kMaxDepth are unwrapped.
//
// Pure and thread-safe (libxml2's parser keeps no shared state between parses).
namespace torvik::HTMLAllowList {

inline constexpr int kMaxDepth = 128;

// `html` is UTF-8; NUL bytes are read as U+FFFD. Text the parser cannot take at all comes back
// with every "&", "<" and ">" escaped.
[[nodiscard]] std::string clean(std::string_view html);

// Whether an address attribute keeps `url` as a link: after the trimming and tab and newline
// removal a browser applies, its scheme is http, https or mailto.
[[nodiscard]] bool isAllowedLink(std::string_view url);

// Whether an image may load `url`: https, or a data: address of a raster image type.
[[nodiscard]] bool isAllowedImage(std::string_view url);

}  // namespace torvik::HTMLAllowList
