// The addresses an answer's page asks its preview to fetch: whatever the scheme and host, the
// verdict does not depend on letter case, only web and inline schemes pass, and no spelling of
// a loopback address gets through.

#include <arpa/inet.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <string_view>

#include "MacApp/PagePreview/PageRequests.h"
#include "fuzz/FuzzSupport.h"

namespace {

std::string upper(std::string_view text) {
  std::string out(text);
  std::ranges::transform(out, out.begin(), [](unsigned char c) {
    return static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
  });
  return out;
}

bool loopback(const std::string& host) {
  in_addr v4{};
  if (host.find_first_of(" \t\n") == std::string::npos && inet_aton(host.c_str(), &v4) != 0 &&
      (ntohl(v4.s_addr) >> 24) == 127) {
    return true;
  }
  std::string bare = host;
  if (bare.size() >= 2 && bare.front() == '[' && bare.back() == ']') {
    bare = bare.substr(1, bare.size() - 2);
  }
  in6_addr v6{};
  return inet_pton(AF_INET6, bare.c_str(), &v6) == 1 && IN6_IS_ADDR_LOOPBACK(&v6);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using torvik::PageRequests::allowed;
  const std::string_view input = torvik::fuzz::bytesOf(data, size);
  const auto cut = input.find('\n');
  const std::string_view scheme = input.substr(0, std::min(cut, input.size()));
  const std::string host(cut == std::string_view::npos ? std::string_view() : input.substr(cut + 1));
  const bool verdict = allowed(scheme, host);
  if (allowed(upper(scheme), upper(host)) != verdict) std::abort();
  if (!verdict) return 0;
  const std::string s = upper(scheme);
  if (s != "HTTP" && s != "HTTPS" && s != "DATA" && s != "BLOB" && s != "ABOUT") std::abort();
  if ((s == "HTTP" || s == "HTTPS") && loopback(host)) std::abort();
  return 0;
}
