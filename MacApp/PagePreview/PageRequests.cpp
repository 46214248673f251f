#include "MacApp/PagePreview/PageRequests.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>

namespace torvik::PageRequests {

namespace {

std::string lower(std::string_view text) {
  std::string out(text);
  std::ranges::transform(out, out.begin(), [](unsigned char c) {
    return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
  });
  return out;
}

bool inRange(uint32_t address, uint32_t network, int bits) {
  const uint32_t mask = bits == 0 ? 0 : ~uint32_t{0} << (32 - bits);
  return (address & mask) == (network & mask);
}

bool localIPv4(uint32_t a) {
  struct Range {
    uint32_t network;
    int bits;
  };
  static constexpr std::array<Range, 10> kRanges{{
      {0x00000000, 8},   // "this network", 0.0.0.0
      {0x0A000000, 8},   // private
      {0x64400000, 10},  // carrier-grade NAT
      {0x7F000000, 8},   // loopback
      {0xA9FE0000, 16},  // link-local
      {0xAC100000, 12},  // private
      {0xC0000000, 24},  // protocol assignments
      {0xC0A80000, 16},  // private
      {0xC6120000, 15},  // benchmarking
      {0xE0000000, 3},   // multicast, reserved and broadcast
  }};
  return std::ranges::any_of(kRanges, [a](const Range& r) { return inRange(a, r.network, r.bits); });
}

// The web engine canonicalises shorthand, octal and hexadecimal IPv4 forms ("127.1",
// "0x7f000001", "2130706433") before a request is seen, but a check that reads them the same way
// stays right should an address arrive unconverted.
bool parseIPv4(const std::string& host, uint32_t& out) {
  if (host.empty() || host.find_first_not_of("0123456789abcdefx.") != std::string::npos) {
    return false;
  }
  in_addr address{};
  if (inet_aton(host.c_str(), &address) == 0) return false;
  out = ntohl(address.s_addr);
  return true;
}

bool localIPv6(const in6_addr& a) {
  const auto* b = a.s6_addr;
  const bool zeroFirst10 = std::all_of(b, b + 10, [](uint8_t x) { return x == 0; });
  const auto embedded = [b] {
    return uint32_t{b[12]} << 24 | uint32_t{b[13]} << 16 | uint32_t{b[14]} << 8 | b[15];
  };
  if (zeroFirst10 && b[10] == 0 && b[11] == 0) {
    // ::, ::1, and the old IPv4-compatible form.
    return true;
  }
  if (zeroFirst10 && b[10] == 0xff && b[11] == 0xff) return localIPv4(embedded());  // mapped
  // NAT64 (64:ff9b::/96) reaches the embedded IPv4 address.
  static constexpr std::array<uint8_t, 12> kNat64{0x00, 0x64, 0xff, 0x9b};
  if (std::equal(kNat64.begin(), kNat64.end(), b)) return localIPv4(embedded());
  if ((b[0] & 0xfe) == 0xfc) return true;                  // unique local fc00::/7
  if (b[0] == 0xfe && (b[1] & 0xc0) == 0x80) return true;  // link-local fe80::/10
  if (b[0] == 0xfe && (b[1] & 0xc0) == 0xc0) return true;  // site-local fec0::/10
  if (b[0] == 0xff) return true;                           // multicast
  return false;
}

}  // namespace

bool isLocalHost(std::string_view rawHost) {
  std::string host = lower(rawHost);
  while (!host.empty() && host.back() == '.') host.pop_back();
  if (host.empty()) return true;
  // No host name holds control characters, spaces or NUL; such a host is not read around them.
  if (std::ranges::any_of(host, [](unsigned char c) { return c <= 0x20 || c == 0x7f; })) {
    return true;
  }
  if (host == "localhost" || host.ends_with(".localhost")) return true;
  if (host.front() == '[' && host.back() == ']' && host.size() >= 2) {
    host = host.substr(1, host.size() - 2);
  }
  if (host.find(':') != std::string::npos) {
    // A zone names an interface of this machine; the address decides.
    if (const auto zone = host.find('%'); zone != std::string::npos) host.resize(zone);
    in6_addr address{};
    // Anything that looks like IPv6 but does not parse is refused rather than guessed at.
    if (inet_pton(AF_INET6, host.c_str(), &address) != 1) return true;
    return localIPv6(address);
  }
  uint32_t v4 = 0;
  if (parseIPv4(host, v4)) return localIPv4(v4);
  return false;
}

bool allowed(std::string_view rawScheme, std::string_view host) {
  const std::string scheme = lower(rawScheme);
  if (scheme == "data" || scheme == "blob" || scheme == "about") return true;
  if (scheme != "http" && scheme != "https") return false;
  return !isLocalHost(host);
}

}  // namespace torvik::PageRequests
