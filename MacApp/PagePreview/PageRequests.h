#pragma once

#include <string_view>

namespace torvik::PageRequests {

// Whether a page preview may fetch an address, from its scheme and host as the web engine parsed
// them (an IPv6 host with or without its brackets). A page an answer carries is untrusted code:
// it may reach the public web over http(s) and use its own inline data, blob and about
// documents, but never the user's files, other schemes, or services on this machine and the
// local network (loopback, private, link-local, carrier-grade NAT, unspecified and multicast
// addresses, in any IPv4 spelling the engine accepts and in IPv4-mapped IPv6 forms; "localhost"
// and names under it). Names that only resolve to such addresses are not seen here.
//
// Pure; safe from any thread.
[[nodiscard]] bool allowed(std::string_view scheme, std::string_view host);

// Whether a host names this machine or a local network by address or by "localhost".
[[nodiscard]] bool isLocalHost(std::string_view host);

}  // namespace torvik::PageRequests
