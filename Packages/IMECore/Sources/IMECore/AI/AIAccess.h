#pragma once

#include <cstddef>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "Foundation/AtomicFile.h"
#include "Foundation/SettingsStore.h"

namespace torvik {

// Where the model requests go and how they are let in: the cloud service's base address (a
// setting of the suite both programs share) and the bearer token (a secret: kept out of the
// shared settings, in a file of the support folder readable by its owner only).
namespace AIAccess {

// The settings key of the cloud service's base address.
inline constexpr std::string_view kBaseURLKey = "cloudBaseURL";
// The token's file in the support folder.
inline constexpr std::string_view kTokenFileName = "ai_token";
// The environment variable with which the developer modes point the relay elsewhere.
inline constexpr std::string_view kRelayOverrideVariable = "AI_RELAY_URL";
// A token file larger than this is not a token.
inline constexpr size_t kMaxTokenBytes = 4096;

// `text` without its trailing slashes when it may serve as a base address: an "https" address,
// or an "http" one whose host is a loopback address (127.0.0.0/8, [::1], "localhost"); with
// `developerOverride`, an "http" address to any host. Never one with a user name or password,
// a query, a fragment, white space or control characters. Nothing otherwise.
[[nodiscard]] std::optional<std::string> acceptedBaseURL(std::string_view text,
                                                         bool developerOverride = false);

// The cloud service's base address from the settings (kBaseURLKey), when it is accepted.
[[nodiscard]] std::optional<std::string> serviceBaseURL(const platform::SettingsStore& settings);

// The developer modes' relay address from kRelayOverrideVariable, when it is set and accepted.
[[nodiscard]] std::optional<std::string> relayOverride();

// The token stored in `supportFolder`: the file's text trimmed of white space. Nothing when the
// file is missing or unreadable, empty, larger than kMaxTokenBytes, or holds a character that
// cannot travel in a header (a control character or malformed UTF-8).
[[nodiscard]] std::optional<std::string> readToken(const std::filesystem::path& supportFolder);

// Stores the token in `supportFolder` (created 0700 when missing) as a file of mode 0600,
// atomically. Fails, storing nothing, for a token that readToken() would not give back.
[[nodiscard]] std::expected<void, platform::AtomicFile::Error> writeToken(
    const std::filesystem::path& supportFolder, std::string_view token);

}  // namespace AIAccess

}  // namespace torvik
