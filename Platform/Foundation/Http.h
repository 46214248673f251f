#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Foundation/Clock.h"

namespace torvik::platform {

struct HttpHeader {
  std::string name{};
  std::string value{};

  friend bool operator==(const HttpHeader&, const HttpHeader&) = default;
};

// One HTTP request. Only "http" and "https" addresses are fetched; redirects are not followed.
struct HttpRequest {
  std::string method = "GET";
  std::string url{};
  std::vector<HttpHeader> headers{};
  // Sent as it stands when the method is not GET or HEAD (also when empty).
  std::string body{};
  // The longest time, in seconds, that the transfer may go without a byte moving either way,
  // connecting included; not a cap on the whole transfer, so a slow steady stream never times
  // out. Values that are not positive or not finite count as 60.
  double timeout = 60;
  // Data tasks fail with `tooLarge` past this many body bytes; a stream read as a body stops
  // there (see StreamReading::body).
  size_t maxBodyBytes = 8 << 20;
  // Streams read as lines fail with `tooLarge` when one line grows past this many bytes.
  size_t maxLineBytes = 256 << 10;

  // The value of the first header of that name (ASCII case-insensitive), or nothing.
  [[nodiscard]] std::optional<std::string> header(std::string_view name) const;
  // Replaces every header of that name (ASCII case-insensitive) with one holding `value`.
  void setHeader(std::string_view name, std::string value);
};

// What the server answered. Header names keep the server's spelling.
struct HttpResponse {
  int64_t status = 0;
  std::vector<HttpHeader> headers{};
  std::string body{};
  // The body's length as the server announced it (Content-Length); none when it did not, as
  // with a chunked body.
  std::optional<uint64_t> announcedLength{};
  // True when the request went over a connection that an earlier request had opened.
  bool reusedConnection = false;
  // Where the exchange's time went: seconds from the transfer's start until each step had ended
  // (0 for a step that did not happen, such as the name lookup and connection of a reused one).
  struct Timings {
    double nameLookup = 0;    // the host's name resolved
    double connect = 0;       // the TCP connection made
    double secureConnect = 0; // the TLS handshake done (https only)
    double requestSent = 0;   // ready to send the request
    double firstByte = 0;     // the first byte of the answer received
    double total = 0;         // the whole exchange

    friend bool operator==(const Timings&, const Timings&) = default;
  };
  Timings timings{};

  // The value of the first header of that name (ASCII case-insensitive), or nothing.
  [[nodiscard]] std::optional<std::string> header(std::string_view name) const;
};

// Why a request has no answer. `detail` is for logs: it names the transport's failure and never
// holds a header or the body of the request.
struct HttpError {
  enum class Code {
    invalidURL,             // not an http or https address that can be parsed
    cannotConnect,          // name resolution or the connection failed
    secureConnectionFailed, // TLS could not be set up or the peer could not be verified
    timedOut,               // the idle limit passed
    networkConnectionLost,  // the connection broke during the exchange
    badServerResponse,      // the answer could not be read as HTTP, or was not what was asked for
    tooLarge,               // the body or a line went past its bound
    cancelled,              // HttpTask::cancel() or the client's end
    other,
  };
  Code code = Code::other;
  std::string detail{};

  // A short English description for logs: the code's name and the detail.
  [[nodiscard]] std::string description() const;

  friend bool operator==(const HttpError&, const HttpError&) = default;
};

using HttpResult = std::expected<HttpResponse, HttpError>;
using HttpCompletion = std::move_only_function<void(HttpResult)>;
// Takes a body's bytes in order as they arrive; returning false ends the transfer, which then
// fails with `cancelled` and the detail "stopped by the receiver".
using HttpBodySink = std::move_only_function<bool(std::string_view chunk)>;
// Told the status and headers of the answer whose body follows (its body empty).
using HttpHeadReceiver = std::move_only_function<void(const HttpResponse& head)>;

// How a stream's body is read, chosen once its status and headers have arrived.
enum class StreamReading {
  lines,  // split at "\n" (one trailing "\r" dropped) and handed to onLine one by one
  body,   // kept whole up to the request's maxBodyBytes; the read stops there without error
  stop,   // not read: the transfer ends and the completion gets the status and headers
};

// The callbacks of one stream. Every one of them runs on the main queue.
struct HttpStreamHandlers {
  // Once, when the status and headers have arrived, before any line. Absent: read lines.
  std::move_only_function<StreamReading(const HttpResponse& head)> onResponse{};
  // Each line in order, without its line break; a last line without a break comes at the end.
  // Returning false stops the read: the transfer ends and the completion reports success.
  std::move_only_function<bool(std::string_view line)> onLine{};
  // Exactly once, last: the status and headers (and the body when read as one), or the failure.
  HttpCompletion completion{};
};

// A handle on one request. Copies refer to the same request; a default-constructed handle refers
// to nothing. Safe to use from any thread.
class HttpTask {
 public:
  struct Control {
    std::atomic<bool> cancelled{false};
    std::function<void()> stop;  // asks the transfer's owner to drop it; set before publication
  };

  HttpTask() = default;
  explicit HttpTask(std::shared_ptr<Control> control) : control_(std::move(control)) {}

  // Abandons the request: no line is handed over after this returns (when called on the main
  // thread; from another thread, none after the main queue's job in progress), and the
  // completion, if it has not run yet, gets `cancelled`.
  void cancel() const;
  [[nodiscard]] bool isCancelled() const;

 private:
  std::shared_ptr<Control> control_;
};

// The HTTP client every network call goes through. Every request ends in exactly one call of
// its completion, on the main queue (platform mainQueue()), whatever happens: success, any
// failure, cancellation or the client's destruction. Members are safe to call from any thread.
class HttpClient {
 public:
  virtual ~HttpClient() = default;

  // Sends the request and hands the whole answer (any status) to the completion. The body is
  // read up to request.maxBodyBytes; past that the request fails with `tooLarge`. A null
  // completion is allowed: the answer is then dropped.
  virtual HttpTask dataTask(HttpRequest request, HttpCompletion completion) = 0;

  // Sends the request and hands its body over as it arrives, as `handlers` describe. The
  // network never reads far ahead of the main thread: while more than a megabyte waits for the
  // main queue, the transfer pauses (and its idle limit with it).
  virtual HttpTask streamTask(HttpRequest request, HttpStreamHandlers handlers) = 0;

  // Sends the request and hands the body to `sink` as it arrives, off the main thread, one call
  // at a time, every call before the completion; the completion's response has an empty body.
  // `onHead` (may be null) is told the answer's status and headers once, on the sink's thread,
  // before the sink's first call and before the completion. Past request.maxBodyBytes the request
  // fails with `tooLarge`. Both are released before the completion runs. This default reads the
  // body whole and hands it over on the main queue.
  virtual HttpTask sinkTask(HttpRequest request, HttpHeadReceiver onHead, HttpBodySink sink,
                            HttpCompletion completion);

  // A HEAD request to `url` with the given idle limit; the completion may be null.
  HttpTask head(std::string url, double timeout, HttpCompletion completion = nullptr);

  // The process's client over libcurl, made on first use and never destroyed.
  [[nodiscard]] static HttpClient& shared();
};

// The client over libcurl's multi interface: one network thread ("torvik.http") serves every
// transfer, keeps connections open for reuse and multiplexes HTTP/2 streams on one connection.
class CurlHttpClient final : public HttpClient {
 public:
  struct Options {
    // The clock the idle limits are measured on; the system clock when null.
    std::shared_ptr<const Clock> clock;
  };

  CurlHttpClient() : CurlHttpClient(Options{}) {}
  explicit CurlHttpClient(Options options);
  // Ends every transfer still running (their completions get `cancelled`) and joins the thread.
  ~CurlHttpClient() override;
  CurlHttpClient(const CurlHttpClient&) = delete;
  CurlHttpClient& operator=(const CurlHttpClient&) = delete;

  HttpTask dataTask(HttpRequest request, HttpCompletion completion) override;
  HttpTask streamTask(HttpRequest request, HttpStreamHandlers handlers) override;
  HttpTask sinkTask(HttpRequest request, HttpHeadReceiver onHead, HttpBodySink sink,
                    HttpCompletion completion) override;

  struct Engine;

 private:
  std::shared_ptr<Engine> engine_;
};

}  // namespace torvik::platform
