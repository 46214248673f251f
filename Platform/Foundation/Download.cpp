#include "Foundation/Download.h"

#include <algorithm>
#include <memory>
#include <utility>

#include "Foundation/AtomicFile.h"
#include "Foundation/Dispatch.h"
#include "Foundation/Sha256.h"

namespace torvik::platform {
namespace {

std::string lowered(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  }
  return out;
}

bool isLoopbackHost(std::string_view host) {
  if (host == "localhost" || host == "[::1]") return true;
  // 127.0.0.0/8 written as four decimal parts.
  if (!host.starts_with("127.")) return false;
  int parts = 0;
  size_t start = 0;
  while (start <= host.size()) {
    const size_t dot = std::min(host.find('.', start), host.size());
    const std::string_view part = host.substr(start, dot - start);
    if (part.empty() || part.size() > 3 ||
        !std::ranges::all_of(part, [](char c) { return c >= '0' && c <= '9'; }) ||
        std::stoi(std::string(part)) > 255) {
      return false;
    }
    ++parts;
    start = dot + 1;
  }
  return parts == 4;
}

// Everything the sink (network thread) and then the completion (main queue, then a background
// job) hand on to each other; never touched by two threads at once.
struct Transfer {
  DownloadRequest request;
  uint64_t limit = 0;
  std::optional<AtomicFile::Writer> writer;
  Sha256 sha;
  uint64_t received = 0;
  std::optional<DownloadError> failure;  // why the sink stopped the transfer
};

DownloadError failure(DownloadError::Code code, std::string detail) {
  return DownloadError{.code = code, .detail = std::move(detail)};
}

bool take(Transfer& transfer, std::string_view chunk) {
  if (transfer.received + chunk.size() > transfer.limit) {
    transfer.failure = failure(DownloadError::Code::tooLarge,
                               "more than " + std::to_string(transfer.limit) + " bytes");
    return false;
  }
  if (auto written = transfer.writer->write(chunk); !written) {
    transfer.failure = failure(DownloadError::Code::file, written.error().message);
    return false;
  }
  transfer.sha.update(chunk);
  transfer.received += chunk.size();
  return true;
}

// The checks once the server has finished; the file is committed only when they all pass.
std::optional<DownloadError> verify(Transfer& transfer, const HttpResult& result,
                                    std::string& digest) {
  if (transfer.failure) return transfer.failure;
  if (!result) {
    if (result.error().code == HttpError::Code::tooLarge) {
      return failure(DownloadError::Code::tooLarge, result.error().description());
    }
    DownloadError error = failure(DownloadError::Code::transport, result.error().description());
    error.http = result.error();
    return error;
  }
  if (result->status != 200) {
    DownloadError error =
        failure(DownloadError::Code::status, "status " + std::to_string(result->status));
    error.status = result->status;
    return error;
  }
  const auto& expectedSize = transfer.request.expectedSize;
  if (expectedSize && transfer.received < *expectedSize) {
    return failure(DownloadError::Code::cutShort, std::to_string(transfer.received) + " of " +
                                                      std::to_string(*expectedSize) + " bytes");
  }
  digest = transfer.sha.finishHex();
  if (!transfer.request.expectedSha256.empty() &&
      digest != lowered(transfer.request.expectedSha256)) {
    return failure(DownloadError::Code::digestMismatch, "SHA-256 " + digest);
  }
  return std::nullopt;
}

void deliver(DownloadCompletion completion, DownloadResult result) {
  mainQueue().async([completion = std::move(completion), result = std::move(result)]() mutable {
    completion(std::move(result));
  });
}

}  // namespace

std::string DownloadError::description() const {
  static constexpr std::string_view kNames[] = {
      "refused address", "transfer failed", "unexpected status", "too large",
      "cut short",       "digest mismatch", "file not written",
  };
  std::string text(kNames[static_cast<size_t>(code)]);
  if (!detail.empty()) text += ": " + detail;
  return text;
}

bool isDownloadAddress(std::string_view url, bool allowLoopbackHttp) {
  if (std::ranges::any_of(
          url, [](char c) { return static_cast<unsigned char>(c) <= 0x20 || c == 0x7f; })) {
    return false;
  }
  const std::string lower = lowered(url.substr(0, std::min<size_t>(url.size(), 8)));
  size_t schemeEnd = 0;
  bool secure = false;
  if (lower.starts_with("https://")) {
    schemeEnd = 8;
    secure = true;
  } else if (lower.starts_with("http://") && allowLoopbackHttp) {
    schemeEnd = 7;
  } else {
    return false;
  }
  const std::string_view rest = url.substr(schemeEnd);
  const std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
  if (authority.empty() || authority.find('@') != std::string_view::npos) return false;
  std::string_view host = authority;
  if (host.starts_with('[')) {
    const size_t close = host.find(']');
    if (close == std::string_view::npos) return false;
    if (close + 1 < host.size() && host[close + 1] != ':') return false;
    host = host.substr(0, close + 1);
  } else {
    host = host.substr(0, host.find(':'));
  }
  if (host.empty()) return false;
  return secure || isLoopbackHost(lowered(host));
}

HttpTask downloadToFile(HttpClient& client, DownloadRequest request,
                        DownloadCompletion completion) {
  if (!isDownloadAddress(request.url, request.allowLoopbackHttp)) {
    deliver(std::move(completion),
            std::unexpected(failure(DownloadError::Code::refusedAddress, "not an https address")));
    return {};
  }
  auto transfer = std::make_shared<Transfer>();
  transfer->limit =
      request.expectedSize ? std::min(*request.expectedSize, request.maxBytes) : request.maxBytes;
  if (request.expectedSize && *request.expectedSize > request.maxBytes) {
    deliver(std::move(completion),
            std::unexpected(failure(DownloadError::Code::tooLarge,
                                    "expected " + std::to_string(*request.expectedSize) +
                                        " bytes, at most " + std::to_string(request.maxBytes))));
    return {};
  }
  AtomicFile::WriteOptions options;
  options.mode = request.mode;
  auto writer = AtomicFile::Writer::begin(request.destination, options);
  if (!writer) {
    deliver(std::move(completion),
            std::unexpected(failure(DownloadError::Code::file, writer.error().message)));
    return {};
  }
  transfer->writer.emplace(std::move(*writer));

  HttpRequest http;
  http.url = request.url;
  http.headers = request.headers;
  http.timeout = request.timeout;
  // One byte past the limit still reaches the sink, which names the failure.
  http.maxBodyBytes = static_cast<size_t>(std::min<uint64_t>(transfer->limit + 1, SIZE_MAX));
  transfer->request = std::move(request);

  auto sink = [transfer](std::string_view chunk) { return take(*transfer, chunk); };
  auto finish = [transfer, completion = std::move(completion)](HttpResult result) mutable {
    std::string digest;
    if (auto error = verify(*transfer, result, digest)) {
      transfer->writer.reset();
      completion(std::unexpected(std::move(*error)));
      return;
    }
    // Flushing megabytes to disk is kept off the main thread.
    globalQueue().async([transfer, digest = std::move(digest),
                         completion = std::move(completion)]() mutable {
      auto committed = transfer->writer->commit();
      transfer->writer.reset();
      if (!committed) {
        deliver(std::move(completion),
                std::unexpected(failure(DownloadError::Code::file, committed.error().message)));
        return;
      }
      deliver(std::move(completion),
              DownloadedFile{transfer->request.destination, transfer->received, std::move(digest)});
    });
  };
  return client.sinkTask(std::move(http), std::move(sink), std::move(finish));
}

}  // namespace torvik::platform
