#include "IMECore/AI/AIAccess.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "Foundation/FileDescriptor.h"
#include "Foundation/Logger.h"
#include "Foundation/RegularFile.h"
#include "IMECore/Text/Text.h"

namespace torvik::AIAccess {

namespace {

bool isLoopbackHost(std::string_view host) {
  if (host == "localhost" || host == "[::1]") return true;
  in_addr address{};
  const std::string copy(host);
  if (inet_pton(AF_INET, copy.c_str(), &address) != 1) return false;
  return (ntohl(address.s_addr) >> 24) == 127;
}

bool isSafeTokenText(std::string_view token) {
  if (token.empty() || token.size() > kMaxTokenBytes || !text::isValidUtf8(token)) return false;
  for (const char c : token) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7f) return false;
  }
  return true;
}

}  // namespace

std::optional<std::string> acceptedBaseURL(std::string_view text, bool developerOverride) {
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte <= 0x20 || byte == 0x7f) return std::nullopt;
  }
  if (!text::isValidUtf8(text)) return std::nullopt;
  while (text.ends_with('/')) text.remove_suffix(1);
  bool secure = false;
  std::string_view rest;
  if (text.starts_with("https://")) {
    secure = true;
    rest = text.substr(8);
  } else if (text.starts_with("http://")) {
    rest = text.substr(7);
  } else {
    return std::nullopt;
  }
  if (rest.find_first_of("?#") != std::string_view::npos) return std::nullopt;
  const std::string_view authority = rest.substr(0, rest.find('/'));
  if (authority.empty() || authority.find('@') != std::string_view::npos) return std::nullopt;
  std::string_view host = authority;
  if (host.starts_with('[')) {
    const size_t close = host.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    host = host.substr(0, close + 1);
  } else if (const size_t colon = host.find(':'); colon != std::string_view::npos) {
    host = host.substr(0, colon);
  }
  if (host.empty()) return std::nullopt;
  if (!secure && !developerOverride && !isLoopbackHost(host)) return std::nullopt;
  return std::string(text);
}

std::optional<std::string> serviceBaseURL(const platform::SettingsStore& settings) {
  const auto stored = settings.string(kBaseURLKey);
  if (!stored) return std::nullopt;
  return acceptedBaseURL(*stored);
}

std::optional<std::string> relayOverride() {
  const char* value = std::getenv(std::string(kRelayOverrideVariable).c_str());
  if (!value || !*value) return std::nullopt;
  return acceptedBaseURL(value, /*developerOverride=*/true);
}

std::optional<std::string> readToken(const std::filesystem::path& supportFolder) {
  const std::filesystem::path path = supportFolder / kTokenFileName;
  // Refused without waiting when it is no regular file: a FIFO there would hang every request.
  static const platform::Logger log("ime");
  const auto read = platform::RegularFile::read(path, {.maxBytes = kMaxTokenBytes + 64,
                                                       .prefix = true,
                                                       .followSymlink = false,
                                                       .log = &log,
                                                       .what = "the token file"});
  if (!read) return std::nullopt;
  const std::string& bytes = *read;
  const std::string_view token = text::trimWhitespaceAndNewlines(bytes);
  if (!isSafeTokenText(token)) return std::nullopt;
  return std::string(token);
}

std::expected<void, platform::AtomicFile::Error> writeToken(
    const std::filesystem::path& supportFolder, std::string_view token) {
  if (token != text::trimWhitespaceAndNewlines(token) || !isSafeTokenText(token)) {
    return std::unexpected(platform::AtomicFile::Error{EINVAL, "not a token that can be sent"});
  }
  if (auto made = platform::AtomicFile::ensureDirectory(supportFolder); !made) {
    return std::unexpected(made.error());
  }
  return platform::AtomicFile::writeAtomically(supportFolder / kTokenFileName, token);
}

}  // namespace torvik::AIAccess
