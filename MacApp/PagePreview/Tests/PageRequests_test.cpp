#include "MacApp/PagePreview/PageRequests.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace torvik {
namespace {

using namespace std::string_view_literals;

struct Case {
  const char* scheme;
  std::string_view host;
  bool allowed;
};

TEST(PageRequests, LetsThroughThePublicWebAndInlineDocumentsOnly) {
  const Case cases[] = {
      {"https", "example.com", true},
      {"HTTP", "cdn.example.org", true},
      {"https", "8.8.8.8", true},
      {"https", "172.32.0.1", true},     // just past the private 172.16/12
      {"https", "100.128.0.1", true},    // just past carrier-grade NAT
      {"https", "2001:4860::8888", true},
      {"https", "localhost.example.com", true},
      {"data", "", true},
      {"blob", "", true},
      {"about", "", true},
      // Other schemes.
      {"file", "", false},
      {"file", "example.com", false},
      {"ftp", "example.com", false},
      {"ws", "example.com", false},
      {"qrc", "", false},
      {"chrome", "settings", false},
      {"", "example.com", false},
      // This machine.
      {"http", "127.0.0.1", false},
      {"http", "127.255.1.2", false},
      {"http", "LOCALHOST", false},
      {"http", "localhost.", false},
      {"http", "app.localhost", false},
      {"http", "0.0.0.0", false},
      {"http", "", false},
      {"http", "::1", false},
      {"http", "[::1]", false},
      {"http", "::", false},
      {"http", "::ffff:127.0.0.1", false},
      {"http", "[::ffff:7f00:1]", false},
      {"http", "64:ff9b::7f00:1", false},
      // The same loopback in the IPv4 spellings an address may take.
      {"http", "127.1", false},
      {"http", "2130706433", false},
      {"http", "0x7f000001", false},
      {"http", "0177.0.0.1", false},
      // Local networks.
      {"http", "10.1.2.3", false},
      {"http", "172.16.0.1", false},
      {"http", "172.31.255.255", false},
      {"http", "192.168.1.1", false},
      {"http", "169.254.169.254", false},
      {"http", "100.64.0.1", false},
      {"http", "224.0.0.251", false},
      {"http", "255.255.255.255", false},
      {"http", "fd12:3456::1", false},
      {"http", "fe80::1%eth0", false},
      {"http", "::ffff:192.168.0.1", false},
      {"http", "ff02::1", false},
      // IPv6-looking text that does not parse is not taken for a name.
      {"http", "[::1::2]", false},
      // Nor is a host with bytes no host name holds.
      {"http", "0x7f.1\0example.com"sv, false},
      {"http", "example.com\0"sv, false},
      {"http", "exa mple.com", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(PageRequests::allowed(c.scheme, c.host), c.allowed) << c.scheme << "://" << c.host;
  }
}

}  // namespace
}  // namespace torvik
