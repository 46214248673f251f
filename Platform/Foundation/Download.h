#pragma once

#include <sys/types.h>

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Foundation/Http.h"

namespace torvik::platform {

// A file fetched over HTTP and written where it belongs only once it is whole and verified.
struct DownloadRequest {
  // An https address; an http one only to a loopback host, and only with allowLoopbackHttp.
  std::string url{};
  bool allowLoopbackHttp = false;
  std::vector<HttpHeader> headers{};
  // Where the file ends up. Its folder is created (0700) when missing; the bytes go to a
  // temporary file in that folder, which replaces `destination` only after every check passed.
  std::filesystem::path destination{};
  mode_t mode = 0600;
  // The transfer stops, and fails with `tooLarge`, past this many bytes (or past expectedSize).
  uint64_t maxBytes = 0;
  // When set, exactly this many bytes: fewer fail with `cutShort`, more with `tooLarge`.
  std::optional<uint64_t> expectedSize{};
  // When not empty, the SHA-256 the bytes must have, as 64 hexadecimal digits (any case).
  std::string expectedSha256{};
  // Idle limit, as HttpRequest::timeout.
  double timeout = 60;
  // Told the bytes received so far and the total they are measured against, on the main queue,
  // as they arrive: each time another hundredth of the total has come, and never after the
  // completion. The total is the length the answer announces, else expectedSize, else
  // progressTotal; with none of them nothing is told. May be null.
  std::function<void(uint64_t received, uint64_t total)> progress{};
  uint64_t progressTotal = 0;
};

struct DownloadedFile {
  std::filesystem::path path{};
  uint64_t size = 0;
  std::string sha256{};  // lower-case hexadecimal
};

// Why nothing was written to the destination (which is then as it was before).
struct DownloadError {
  enum class Code {
    refusedAddress,  // not https, or http to a host that is not loopback
    transport,       // the request failed; see `http` (cancellation included)
    status,          // the server answered with a status other than 200, or redirected badly
    tooLarge,        // more bytes than the cap or the expected size
    cutShort,        // fewer bytes than the expected size
    digestMismatch,  // the bytes' SHA-256 is not the expected one
    file,            // the file could not be written
  };
  Code code = Code::transport;
  HttpError http{};
  int64_t status = 0;
  std::string detail{};  // for logs

  [[nodiscard]] std::string description() const;
};

using DownloadResult = std::expected<DownloadedFile, DownloadError>;
using DownloadCompletion = std::move_only_function<void(DownloadResult)>;

// Whether `url` may be fetched: "https://" with a host, or with `allowLoopbackHttp` "http://"
// to 127.0.0.0/8, [::1] or "localhost". Never an address with a user name or password, white
// space or control characters.
[[nodiscard]] bool isDownloadAddress(std::string_view url, bool allowLoopbackHttp);

// The address a redirect's Location names, resolved against the address that answered; none
// when it cannot be read.
[[nodiscard]] std::optional<std::string> redirectTarget(std::string_view from,
                                                        std::string_view location);

// GETs `request.url` through `client` and streams the body into a temporary file beside the
// destination, hashing it as it arrives. Redirects (301, 302, 303, 307, 308) are followed up to
// five times, each new address held to the same rule as the first. When the status is 200 and
// the size and digest match, the file is flushed and renamed over the destination (off the main
// thread); on any failure the temporary file is removed and the destination left alone. The
// completion runs exactly once, on the main queue. Cancel through the returned task.
HttpTask downloadToFile(HttpClient& client, DownloadRequest request, DownloadCompletion completion);

}  // namespace torvik::platform
