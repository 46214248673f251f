#include "Foundation/Download.h"

#include <algorithm>
#include <memory>
#include <mutex>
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

constexpr int kMostRedirects = 5;

// Everything the sink (network thread) and then the completion (main queue, then a background
// job) hand on to each other; never touched by two threads at once, except `current`.
struct Transfer {
  DownloadRequest request;
  HttpClient* client = nullptr;
  std::string url;  // of the request under way
  int redirects = 0;
  uint64_t limit = 0;
  std::optional<AtomicFile::Writer> writer;
  Sha256 sha;
  uint64_t received = 0;
  uint64_t progressTotal = 0;            // what `received` is told against
  uint64_t progressStep = 0;             // 0: no progress is told
  uint64_t progressTold = 0;             // received / progressStep when last told
  std::optional<DownloadError> failure;  // why the sink stopped the transfer
  DownloadCompletion completion;
  // The caller's handle, and the request under way it cancels.
  std::shared_ptr<HttpTask::Control> control;
  std::mutex currentMutex;
  HttpTask current;
};

DownloadError failure(DownloadError::Code code, std::string detail) {
  return DownloadError{.code = code, .detail = std::move(detail)};
}

void measureProgressAgainst(Transfer& transfer, uint64_t total) {
  transfer.progressTotal = total;
  transfer.progressStep =
      transfer.request.progress && total > 0 ? std::max<uint64_t>(total / 100, 1) : 0;
}

// The length a 200 answer announces measures the progress best, also where the caller knows no
// size; any other answer (a redirect's page) keeps the request's own measure.
void takeHead(Transfer& transfer, const HttpResponse& head) {
  if (head.status == 200 && head.announcedLength.value_or(0) > 0) {
    measureProgressAgainst(transfer, *head.announcedLength);
  }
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
  if (transfer.progressStep > 0 &&
      transfer.received / transfer.progressStep > transfer.progressTold) {
    transfer.progressTold = transfer.received / transfer.progressStep;
    mainQueue().async([progress = transfer.request.progress, received = transfer.received,
                       total = transfer.progressTotal] { progress(received, total); });
  }
  return true;
}

bool isRedirect(int64_t status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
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

std::optional<std::string> redirectTarget(std::string_view from, std::string_view location) {
  while (!location.empty() && (location.front() == ' ' || location.front() == '\t')) {
    location.remove_prefix(1);
  }
  while (!location.empty() && (location.back() == ' ' || location.back() == '\t')) {
    location.remove_suffix(1);
  }
  if (location.empty()) return std::nullopt;
  const size_t schemeEnd = from.find("://");
  if (schemeEnd == std::string_view::npos) return std::nullopt;
  const std::string lower = lowered(location.substr(0, std::min<size_t>(location.size(), 8)));
  if (lower.starts_with("https://") || lower.starts_with("http://")) return std::string(location);
  const std::string_view scheme = from.substr(0, schemeEnd);
  if (location.starts_with("//")) return std::string(scheme) + ":" + std::string(location);
  const size_t pathStart = from.find_first_of("/?#", schemeEnd + 3);
  const std::string_view origin = from.substr(0, pathStart);
  if (location.starts_with('/')) return std::string(origin) + std::string(location);
  // A relative path replaces the last part of the answering address's path.
  std::string_view path =
      pathStart == std::string_view::npos ? std::string_view("/") : from.substr(pathStart);
  path = path.substr(0, path.find_first_of("?#"));
  if (path.empty() || path.front() != '/') path = "/";
  return std::string(origin) + std::string(path.substr(0, path.rfind('/') + 1)) +
         std::string(location);
}

namespace {

void finishTransfer(const std::shared_ptr<Transfer>& transfer, HttpResult result);

// Starts the request for `transfer->url`, its bytes going to a fresh temporary file.
void startRequest(const std::shared_ptr<Transfer>& transfer) {
  AtomicFile::WriteOptions options;
  options.mode = transfer->request.mode;
  transfer->writer.reset();
  auto writer = AtomicFile::Writer::begin(transfer->request.destination, options);
  if (!writer) {
    deliver(std::move(transfer->completion),
            std::unexpected(failure(DownloadError::Code::file, writer.error().message)));
    return;
  }
  transfer->writer.emplace(std::move(*writer));
  transfer->sha = Sha256();
  transfer->received = 0;
  transfer->progressTold = 0;
  measureProgressAgainst(*transfer,
                         transfer->request.expectedSize.value_or(transfer->request.progressTotal));
  transfer->failure.reset();

  HttpRequest http;
  http.url = transfer->url;
  http.headers = transfer->request.headers;
  http.timeout = transfer->request.timeout;
  // One byte past the limit still reaches the sink, which names the failure.
  http.maxBodyBytes = static_cast<size_t>(std::min<uint64_t>(transfer->limit + 1, SIZE_MAX));
  auto head = [transfer](const HttpResponse& response) { takeHead(*transfer, response); };
  auto sink = [transfer](std::string_view chunk) { return take(*transfer, chunk); };
  auto finish = [transfer](HttpResult result) { finishTransfer(transfer, std::move(result)); };
  HttpTask task = transfer->client->sinkTask(std::move(http), std::move(head), std::move(sink),
                                             std::move(finish));
  const std::lock_guard lock(transfer->currentMutex);
  transfer->current = std::move(task);
  // Cancelled while it was being started: the cancellation did not reach it.
  if (transfer->control->cancelled.load()) transfer->current.cancel();
}

void finishTransfer(const std::shared_ptr<Transfer>& transfer, HttpResult result) {
  if (!transfer->failure && result && isRedirect(result->status)) {
    const auto location = result->header("Location");
    const auto next = location ? redirectTarget(transfer->url, *location) : std::nullopt;
    if (!next || transfer->redirects >= kMostRedirects ||
        !isDownloadAddress(*next, transfer->request.allowLoopbackHttp)) {
      transfer->writer.reset();
      DownloadError error =
          failure(DownloadError::Code::status, "status " + std::to_string(result->status) +
                                                   (transfer->redirects >= kMostRedirects
                                                        ? ": too many redirects"
                                                        : ": redirected to a refused address"));
      error.status = result->status;
      transfer->completion(std::unexpected(std::move(error)));
      return;
    }
    if (transfer->control->cancelled.load()) {
      transfer->writer.reset();
      DownloadError error = failure(DownloadError::Code::transport, "cancelled");
      error.http = HttpError{.code = HttpError::Code::cancelled, .detail = "cancelled"};
      transfer->completion(std::unexpected(std::move(error)));
      return;
    }
    ++transfer->redirects;
    transfer->url = *next;
    startRequest(transfer);
    return;
  }
  std::string digest;
  if (auto error = verify(*transfer, result, digest)) {
    transfer->writer.reset();
    transfer->completion(std::unexpected(std::move(*error)));
    return;
  }
  // Flushing megabytes to disk is kept off the main thread.
  globalQueue().async([transfer, digest = std::move(digest)]() mutable {
    auto committed = transfer->writer->commit();
    transfer->writer.reset();
    if (!committed) {
      deliver(std::move(transfer->completion),
              std::unexpected(failure(DownloadError::Code::file, committed.error().message)));
      return;
    }
    deliver(std::move(transfer->completion),
            DownloadedFile{transfer->request.destination, transfer->received, std::move(digest)});
  });
}

}  // namespace

HttpTask downloadToFile(HttpClient& client, DownloadRequest request,
                        DownloadCompletion completion) {
  if (!isDownloadAddress(request.url, request.allowLoopbackHttp)) {
    deliver(std::move(completion),
            std::unexpected(failure(DownloadError::Code::refusedAddress, "not an https address")));
    return {};
  }
  if (request.expectedSize && *request.expectedSize > request.maxBytes) {
    deliver(std::move(completion),
            std::unexpected(failure(DownloadError::Code::tooLarge,
                                    "expected " + std::to_string(*request.expectedSize) +
                                        " bytes, at most " + std::to_string(request.maxBytes))));
    return {};
  }
  auto transfer = std::make_shared<Transfer>();
  transfer->limit =
      request.expectedSize ? std::min(*request.expectedSize, request.maxBytes) : request.maxBytes;
  transfer->client = &client;
  transfer->url = request.url;
  transfer->request = std::move(request);
  transfer->completion = std::move(completion);
  transfer->control = std::make_shared<HttpTask::Control>();
  std::weak_ptr<Transfer> weak = transfer;
  transfer->control->stop = [weak] {
    if (auto held = weak.lock()) {
      const std::lock_guard lock(held->currentMutex);
      held->current.cancel();
    }
  };
  HttpTask task(transfer->control);
  startRequest(transfer);
  return task;
}

}  // namespace torvik::platform
