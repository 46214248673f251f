#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

// The kind of network connection and the machine's model, for the statistics' settings snapshot.
// The connection is the one of the default route: its interface in the kernel's routing table
// ("/proc/net/route") and that interface's kind as "/sys/class/net" describes it.
//
// Threads: any; every call reads the files afresh.
namespace torvik::AnalyticsNetwork {

// The interface of the default route (destination 0.0.0.0, route up) with the lowest metric in
// the text of /proc/net/route; none when there is none or its name could not name a folder.
[[nodiscard]] std::optional<std::string> defaultRouteInterface(std::string_view routeTable);

// "cellular" for a wireless WAN modem (DEVTYPE=wwan in its uevent), "wifi" for a wireless one
// (a "wireless" or "phy80211" entry), "ethernet" for another Ethernet-type interface (type 1),
// else "other"; read under `classNet` (normally /sys/class/net).
[[nodiscard]] std::string interfaceKind(const std::filesystem::path& classNet,
                                        std::string_view interface);

// The connection's kind, or "unknown" without a default route (offline).
[[nodiscard]] std::string connectionType(const std::filesystem::path& routeFile = "/proc/net/route",
                                         const std::filesystem::path& classNet = "/sys/class/net");

// The machine's model from DMI's product name, trimmed; "Linux" when unreadable or empty.
[[nodiscard]] std::string hardwareModel(
    const std::filesystem::path& productName = "/sys/class/dmi/id/product_name");

}  // namespace torvik::AnalyticsNetwork
