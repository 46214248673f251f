#include "Foundation/Http.h"

#include <curl/curl.h>
#include <pthread.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <deque>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <utility>

#include "Foundation/Dispatch.h"

namespace torvik::platform {
namespace {

// While this many bytes of a stream wait for the main queue, the transfer pauses; it resumes once
// the main thread has worked the backlog down to the low mark.
constexpr size_t kStreamHighWater = 1 << 20;
constexpr size_t kStreamLowWater = 256 << 10;
// The network thread looks at the idle limits at least this often while transfers run, so a
// clock that is moved by hand is noticed too.
constexpr long kLongestPollMilliseconds = 50;

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  return std::ranges::equal(a, b, [](char x, char y) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    return lower(x) == lower(y);
  });
}

std::optional<std::string> findHeader(const std::vector<HttpHeader>& headers,
                                      std::string_view name) {
  for (const auto& header : headers) {
    if (equalsIgnoringCase(header.name, name)) return header.value;
  }
  return std::nullopt;
}

bool holdsLineBreak(std::string_view text) {
  return text.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

std::string_view codeName(HttpError::Code code) {
  switch (code) {
    case HttpError::Code::invalidURL:
      return "invalid URL";
    case HttpError::Code::cannotConnect:
      return "cannot connect";
    case HttpError::Code::secureConnectionFailed:
      return "secure connection failed";
    case HttpError::Code::timedOut:
      return "timed out";
    case HttpError::Code::networkConnectionLost:
      return "connection lost";
    case HttpError::Code::badServerResponse:
      return "bad server response";
    case HttpError::Code::tooLarge:
      return "answer too large";
    case HttpError::Code::cancelled:
      return "cancelled";
    case HttpError::Code::other:
      break;
  }
  return "request failed";
}

HttpError errorFromCurl(CURLcode code, const char* detail) {
  HttpError::Code mapped = HttpError::Code::other;
  switch (code) {
    case CURLE_URL_MALFORMAT:
    case CURLE_UNSUPPORTED_PROTOCOL:
      mapped = HttpError::Code::invalidURL;
      break;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_CONNECT:
      mapped = HttpError::Code::cannotConnect;
      break;
    case CURLE_OPERATION_TIMEDOUT:
      mapped = HttpError::Code::timedOut;
      break;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
      mapped = HttpError::Code::secureConnectionFailed;
      break;
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_PARTIAL_FILE:
    case CURLE_GOT_NOTHING:
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM:
      mapped = HttpError::Code::networkConnectionLost;
      break;
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_BAD_CONTENT_ENCODING:
      mapped = HttpError::Code::badServerResponse;
      break;
    default:
      break;
  }
  std::string text = detail && *detail ? detail : curl_easy_strerror(code);
  return {mapped, std::move(text)};
}

void initialiseCurlOnce() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

}  // namespace

std::optional<std::string> HttpRequest::header(std::string_view name) const {
  return findHeader(headers, name);
}

void HttpRequest::setHeader(std::string_view name, std::string value) {
  std::erase_if(headers, [&](const HttpHeader& h) { return equalsIgnoringCase(h.name, name); });
  headers.push_back({std::string(name), std::move(value)});
}

std::optional<std::string> HttpResponse::header(std::string_view name) const {
  return findHeader(headers, name);
}

std::string HttpError::description() const {
  std::string text(codeName(code));
  if (!detail.empty()) {
    text += ": ";
    text += detail;
  }
  return text;
}

void HttpTask::cancel() const {
  if (!control_ || control_->cancelled.exchange(true)) return;
  if (control_->stop) control_->stop();
}

bool HttpTask::isCancelled() const { return control_ && control_->cancelled.load(); }

HttpTask HttpClient::head(std::string url, double timeout, HttpCompletion completion) {
  HttpRequest request;
  request.method = "HEAD";
  request.url = std::move(url);
  request.timeout = timeout;
  return dataTask(std::move(request), std::move(completion));
}

HttpTask HttpClient::sinkTask(HttpRequest request, HttpHeadReceiver onHead, HttpBodySink sink,
                              HttpCompletion completion) {
  return dataTask(std::move(request), [onHead = std::move(onHead), sink = std::move(sink),
                                       completion =
                                           std::move(completion)](HttpResult result) mutable {
    if (result && onHead) {
      HttpResponse head = *result;
      head.body.clear();
      onHead(head);
    }
    onHead = nullptr;
    if (result && !sink(result->body)) {
      result = std::unexpected(HttpError{HttpError::Code::cancelled, "stopped by the receiver"});
    } else if (result) {
      result->body.clear();
    }
    sink = nullptr;
    if (completion) completion(std::move(result));
  });
}

HttpClient& HttpClient::shared() {
  // Never destroyed: at exit other threads may still start requests.
  static auto* const client = new CurlHttpClient();
  return *client;
}


// One request, shared by the network thread and the main queue's jobs. Each group of fields
// below belongs to one side; the atomics are how the two sides talk.
struct Transfer : std::enable_shared_from_this<Transfer> {
  bool streaming = false;
  HttpRequest request;
  std::shared_ptr<HttpTask::Control> control = std::make_shared<HttpTask::Control>();
  std::weak_ptr<CurlHttpClient::Engine> engine;
  std::atomic<size_t> pendingBytes{0};
  std::atomic<bool> paused{false};
  std::atomic<bool> resumeAsked{false};

  // Network thread.
  CURL* easy = nullptr;
  curl_slist* headerList = nullptr;
  char errorBuffer[CURL_ERROR_SIZE] = {};
  HttpResponse response;  // status and headers as they arrive; the whole body for data tasks
  HttpBodySink sink;      // sink tasks: takes the body in place of `response.body`
  HttpHeadReceiver onHead;  // sink tasks: told the head before the sink's first call
  size_t sunkBytes = 0;
  bool headPosted = false;
  bool bodyTooLarge = false;
  bool sinkStopped = false;
  double lastActivity = 0;
  curl_off_t lastUploaded = 0;
  curl_off_t lastDownloaded = 0;
  const Clock* clock = nullptr;

  // Main queue.
  HttpCompletion completion;
  HttpStreamHandlers handlers;
  bool completed = false;
  bool headSeen = false;
  HttpResponse head;
  StreamReading reading = StreamReading::lines;
  std::string pending;  // lines mode: bytes of the line not finished yet; body mode: the body
  size_t scanned = 0;   // of `pending`, the prefix known to hold no line break

  double idleLimit() const {
    return std::isfinite(request.timeout) && request.timeout > 0 ? request.timeout : 60.0;
  }
  void noteActivity() { lastActivity = clock->monotonic(); }
};

struct CurlHttpClient::Engine : std::enable_shared_from_this<CurlHttpClient::Engine> {
  enum class CommandKind { add, remove, resume };
  struct Command {
    CommandKind kind;
    std::shared_ptr<Transfer> transfer;
  };

  std::shared_ptr<const Clock> clock;
  CURLM* multi = nullptr;
  std::mutex mutex;
  std::deque<Command> commands;
  bool stopping = false;
  std::thread thread;
  std::unordered_map<CURL*, std::shared_ptr<Transfer>> active;  // network thread only

  // Woken under the lock, so the multi handle cannot be cleaned up in between.
  void enqueue(CommandKind kind, std::shared_ptr<Transfer> transfer) {
    std::lock_guard lock(mutex);
    if (stopping) return;
    commands.push_back({kind, std::move(transfer)});
    curl_multi_wakeup(multi);
  }

  HttpTask start(std::shared_ptr<Transfer> transfer);
  void run();
  void addTransfer(const std::shared_ptr<Transfer>& transfer);
  void finish(CURL* easy, std::optional<HttpError> error);
};

namespace {

// ---- Main queue side ----

void complete(Transfer& transfer, HttpResult result) {
  if (transfer.completed) return;
  transfer.completed = true;
  auto completion = transfer.streaming ? std::move(transfer.handlers.completion)
                                       : std::move(transfer.completion);
  transfer.handlers = {};
  transfer.pending.clear();
  if (completion) completion(std::move(result));
}

// Ends the transfer from the main side: the completion runs now, and the network thread is
// asked to drop the transfer (its own report of the end then finds the request completed).
void endFromMain(Transfer& transfer, HttpResult result) {
  complete(transfer, std::move(result));
  if (auto engine = transfer.engine.lock()) {
    engine->enqueue(CurlHttpClient::Engine::CommandKind::remove, transfer.shared_from_this());
  }
}

HttpError cancelledError() { return {HttpError::Code::cancelled, ""}; }

void receiveHead(Transfer& transfer, HttpResponse head) {
  if (transfer.completed || transfer.headSeen) return;
  transfer.headSeen = true;
  transfer.head = std::move(head);
  if (transfer.control->cancelled.load()) return;
  transfer.reading = transfer.handlers.onResponse ? transfer.handlers.onResponse(transfer.head)
                                                  : StreamReading::lines;
  if (transfer.reading == StreamReading::stop && !transfer.control->cancelled.load()) {
    endFromMain(transfer, transfer.head);
  }
}

// Hands over the complete lines held in `pending`; false when the request ended on the way.
bool handOverLines(Transfer& transfer) {
  size_t start = 0;
  for (;;) {
    const size_t end = transfer.pending.find('\n', std::max(start, transfer.scanned));
    if (end == std::string::npos) break;
    std::string_view line(transfer.pending.data() + start, end - start);
    if (line.ends_with('\r')) line.remove_suffix(1);
    start = end + 1;
    if (line.size() > transfer.request.maxLineBytes) {
      endFromMain(transfer, std::unexpected(HttpError{HttpError::Code::tooLarge, "line too long"}));
      return false;
    }
    const bool goOn = !transfer.handlers.onLine || transfer.handlers.onLine(line);
    if (transfer.completed || transfer.control->cancelled.load()) return false;
    if (!goOn) {
      endFromMain(transfer, transfer.head);
      return false;
    }
  }
  transfer.pending.erase(0, start);
  transfer.scanned = transfer.pending.size();
  if (transfer.pending.size() > transfer.request.maxLineBytes) {
    endFromMain(transfer, std::unexpected(HttpError{HttpError::Code::tooLarge, "line too long"}));
    return false;
  }
  return true;
}

void receiveChunk(Transfer& transfer, std::string_view chunk) {
  if (transfer.completed || transfer.control->cancelled.load() || !transfer.headSeen) return;
  switch (transfer.reading) {
    case StreamReading::stop:
      return;
    case StreamReading::body: {
      const size_t room = transfer.request.maxBodyBytes - transfer.pending.size();
      transfer.pending.append(chunk.substr(0, room));
      if (chunk.size() >= room) {
        HttpResponse response = transfer.head;
        response.body = std::move(transfer.pending);
        endFromMain(transfer, std::move(response));
      }
      return;
    }
    case StreamReading::lines:
      transfer.pending.append(chunk);
      handOverLines(transfer);
      return;
  }
}

void receiveEnd(Transfer& transfer, HttpResult outcome) {
  if (transfer.completed) return;
  if (transfer.control->cancelled.load()) {
    complete(transfer, std::unexpected(cancelledError()));
    return;
  }
  if (!outcome) {
    complete(transfer, std::move(outcome));
    return;
  }
  if (!transfer.streaming) {
    complete(transfer, std::move(outcome));
    return;
  }
  if (!transfer.headSeen) receiveHead(transfer, *outcome);
  if (transfer.completed) return;
  HttpResponse response = transfer.head;
  if (transfer.reading == StreamReading::lines && !transfer.pending.empty()) {
    transfer.pending += '\n';
    if (!handOverLines(transfer)) return;
  } else if (transfer.reading == StreamReading::body) {
    response.body = std::move(transfer.pending);
  }
  complete(transfer, std::move(response));
}

// ---- Network thread side ----

void postHead(Transfer& transfer) {
  mainQueue().async([t = transfer.shared_from_this(), head = transfer.response]() mutable {
    receiveHead(*t, std::move(head));
  });
}

size_t onHeader(char* data, size_t size, size_t count, void* user) {
  Transfer& transfer = *static_cast<Transfer*>(user);
  const size_t length = size * count;
  transfer.noteActivity();
  std::string_view line(data, length);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  if (line.starts_with("HTTP/")) {
    // "HTTP/1.1 200 OK" or "HTTP/2 200"
    transfer.response.headers.clear();
    transfer.response.status = 0;
    transfer.response.announcedLength.reset();
    if (const size_t space = line.find(' '); space != std::string_view::npos) {
      const std::string_view rest = line.substr(space + 1);
      std::from_chars(rest.data(), rest.data() + rest.size(), transfer.response.status);
    }
  } else if (line.empty()) {
    // The end of one block of headers; an informational block (1xx) is followed by another.
    const bool informational = transfer.response.status >= 100 && transfer.response.status < 200;
    if (!informational) {
      curl_off_t length = -1;
      if (curl_easy_getinfo(transfer.easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) ==
              CURLE_OK &&
          length >= 0) {
        transfer.response.announcedLength = static_cast<uint64_t>(length);
      }
      if (transfer.onHead) {
        auto onHead = std::move(transfer.onHead);
        transfer.onHead = nullptr;
        onHead(transfer.response);
      }
    }
    if (!informational && transfer.streaming && !transfer.headPosted) {
      transfer.headPosted = true;
      postHead(transfer);
    }
  } else if (const size_t colon = line.find(':'); colon != std::string_view::npos) {
    std::string_view value = line.substr(colon + 1);
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
    while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
    transfer.response.headers.push_back({std::string(line.substr(0, colon)), std::string(value)});
  }
  return length;
}

size_t onBody(char* data, size_t size, size_t count, void* user) {
  Transfer& transfer = *static_cast<Transfer*>(user);
  const size_t length = size * count;
  if (transfer.sink) {
    transfer.noteActivity();
    if (transfer.sunkBytes + length > transfer.request.maxBodyBytes) {
      transfer.bodyTooLarge = true;
      return 0;
    }
    transfer.sunkBytes += length;
    if (!transfer.sink(std::string_view(data, length))) {
      transfer.sinkStopped = true;
      return 0;
    }
    return length;
  }
  if (!transfer.streaming) {
    transfer.noteActivity();
    if (transfer.response.body.size() + length > transfer.request.maxBodyBytes) {
      transfer.bodyTooLarge = true;
      return 0;  // ends the transfer with CURLE_WRITE_ERROR
    }
    transfer.response.body.append(data, length);
    return length;
  }
  if (transfer.pendingBytes.load() > kStreamHighWater) {
    // Paused first, then looked at again: the main queue's job that works the backlog below the
    // low mark either sees the pause and asks for the resume, or ran before and shows here.
    transfer.resumeAsked.store(false);
    transfer.paused.store(true);
    if (transfer.pendingBytes.load() > kStreamHighWater) {
      // Not consumed: libcurl offers the same bytes again once the transfer is resumed.
      return CURL_WRITEFUNC_PAUSE;
    }
    transfer.paused.store(false);
  }
  transfer.noteActivity();
  if (!transfer.headPosted) {
    transfer.headPosted = true;
    postHead(transfer);
  }
  transfer.pendingBytes.fetch_add(length);
  mainQueue().async([t = transfer.shared_from_this(), chunk = std::string(data, length)] {
    receiveChunk(*t, chunk);
    const size_t left = t->pendingBytes.fetch_sub(chunk.size()) - chunk.size();
    if (left <= kStreamLowWater && t->paused.load() && !t->resumeAsked.exchange(true)) {
      if (auto engine = t->engine.lock()) {
        engine->enqueue(CurlHttpClient::Engine::CommandKind::resume, t);
      }
    }
  });
  return length;
}

int onProgress(void* user, curl_off_t, curl_off_t downloaded, curl_off_t, curl_off_t uploaded) {
  Transfer& transfer = *static_cast<Transfer*>(user);
  if (downloaded != transfer.lastDownloaded || uploaded != transfer.lastUploaded) {
    transfer.lastDownloaded = downloaded;
    transfer.lastUploaded = uploaded;
    if (!transfer.paused.load()) transfer.noteActivity();
  }
  return 0;
}

std::optional<HttpError> configure(Transfer& transfer) {
  const HttpRequest& request = transfer.request;
  for (const auto& header : request.headers) {
    if (header.name.empty() || holdsLineBreak(header.name) || holdsLineBreak(header.value) ||
        header.name.find(':') != std::string::npos) {
      return HttpError{HttpError::Code::other, "a header name or value that cannot be sent"};
    }
  }
  if (request.method.empty() || holdsLineBreak(request.method) ||
      request.method.find(' ') != std::string::npos) {
    return HttpError{HttpError::Code::other, "a method that cannot be sent"};
  }
  CURL* easy = curl_easy_init();
  if (!easy) return HttpError{HttpError::Code::other, "cannot make a transfer"};
  transfer.easy = easy;
  curl_easy_setopt(easy, CURLOPT_PRIVATE, &transfer);
  curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, transfer.errorBuffer);
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_2TLS));
  // A new stream waits for an HTTP/2 connection being opened rather than opening another.
  curl_easy_setopt(easy, CURLOPT_PIPEWAIT, 1L);
  curl_easy_setopt(easy, CURLOPT_TCP_KEEPALIVE, 1L);
  curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, onHeader);
  curl_easy_setopt(easy, CURLOPT_HEADERDATA, &transfer);
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, onBody);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, &transfer);
  curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, onProgress);
  curl_easy_setopt(easy, CURLOPT_XFERINFODATA, &transfer);

  if (request.method == "GET") {
    curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
  } else if (request.method == "HEAD") {
    curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
  } else {
    if (request.method != "POST") {
      curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    }
    curl_easy_setopt(easy, CURLOPT_POST, 1L);
    curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE,
                     static_cast<curl_off_t>(request.body.size()));
    curl_easy_setopt(easy, CURLOPT_POSTFIELDS, request.body.data());
  }

  curl_slist* list = nullptr;
  for (const auto& header : request.headers) {
    // "Name;" is libcurl's spelling of a header sent with an empty value.
    const std::string line =
        header.value.empty() ? header.name + ";" : header.name + ": " + header.value;
    list = curl_slist_append(list, line.c_str());
  }
  // No "Expect: 100-continue" round trip before a large body.
  list = curl_slist_append(list, "Expect:");
  if (!request.header("Content-Type") && request.method != "GET" && request.method != "HEAD") {
    // Otherwise libcurl labels a body as a form.
    list = curl_slist_append(list, "Content-Type:");
  }
  transfer.headerList = list;
  curl_easy_setopt(easy, CURLOPT_HTTPHEADER, list);
  return std::nullopt;
}

void release(Transfer& transfer) {
  // The sink's owner may wait for its release (it holds the file being written).
  transfer.sink = nullptr;
  transfer.onHead = nullptr;
  if (transfer.easy) curl_easy_cleanup(transfer.easy);
  transfer.easy = nullptr;
  if (transfer.headerList) curl_slist_free_all(transfer.headerList);
  transfer.headerList = nullptr;
}

// Called by the side that owns the network fields.
void postOutcome(const std::shared_ptr<Transfer>& transfer, HttpResult outcome) {
  transfer->sink = nullptr;
  transfer->onHead = nullptr;
  mainQueue().async([t = transfer, outcome = std::move(outcome)]() mutable {
    receiveEnd(*t, std::move(outcome));
  });
}

}  // namespace

HttpTask CurlHttpClient::Engine::start(std::shared_ptr<Transfer> transfer) {
  transfer->engine = weak_from_this();
  transfer->clock = clock.get();
  std::weak_ptr<Engine> weakEngine = weak_from_this();
  std::weak_ptr<Transfer> weakTransfer = transfer;
  transfer->control->stop = [weakEngine, weakTransfer] {
    auto engine = weakEngine.lock();
    auto transfer = weakTransfer.lock();
    if (engine && transfer) engine->enqueue(CommandKind::remove, std::move(transfer));
  };
  HttpTask task(transfer->control);
  bool accepted = false;
  {
    std::lock_guard lock(mutex);
    if (!stopping) {
      commands.push_back({CommandKind::add, transfer});
      curl_multi_wakeup(multi);
      accepted = true;
    }
  }
  if (!accepted) postOutcome(transfer, std::unexpected(cancelledError()));
  return task;
}

void CurlHttpClient::Engine::addTransfer(const std::shared_ptr<Transfer>& transfer) {
  if (transfer->control->cancelled.load()) {
    postOutcome(transfer, std::unexpected(cancelledError()));
    return;
  }
  if (auto error = configure(*transfer)) {
    release(*transfer);
    postOutcome(transfer, std::unexpected(std::move(*error)));
    return;
  }
  transfer->noteActivity();
  if (curl_multi_add_handle(multi, transfer->easy) != CURLM_OK) {
    release(*transfer);
    postOutcome(transfer, std::unexpected(HttpError{HttpError::Code::other, "cannot start"}));
    return;
  }
  active.emplace(transfer->easy, transfer);
}

namespace {

HttpResponse::Timings timingsOf(CURL* easy) {
  auto seconds = [easy](CURLINFO info) {
    curl_off_t microseconds = 0;
    if (curl_easy_getinfo(easy, info, &microseconds) != CURLE_OK || microseconds < 0) return 0.0;
    return static_cast<double>(microseconds) / 1e6;
  };
  return {.nameLookup = seconds(CURLINFO_NAMELOOKUP_TIME_T),
          .connect = seconds(CURLINFO_CONNECT_TIME_T),
          .secureConnect = seconds(CURLINFO_APPCONNECT_TIME_T),
          .requestSent = seconds(CURLINFO_PRETRANSFER_TIME_T),
          .firstByte = seconds(CURLINFO_STARTTRANSFER_TIME_T),
          .total = seconds(CURLINFO_TOTAL_TIME_T)};
}

}  // namespace

void CurlHttpClient::Engine::finish(CURL* easy, std::optional<HttpError> error) {
  auto found = active.find(easy);
  if (found == active.end()) return;
  std::shared_ptr<Transfer> transfer = std::move(found->second);
  active.erase(found);
  curl_multi_remove_handle(multi, easy);
  long connects = 0;
  curl_easy_getinfo(easy, CURLINFO_NUM_CONNECTS, &connects);
  long status = 0;
  curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
  release(*transfer);
  if (error) {
    postOutcome(transfer, std::unexpected(std::move(*error)));
    return;
  }
  HttpResponse response = std::move(transfer->response);
  if (status > 0) response.status = status;
  response.reusedConnection = connects == 0;
  response.timings = timingsOf(easy);
  postOutcome(transfer, std::move(response));
}

void CurlHttpClient::Engine::run() {
  for (;;) {
    std::deque<Command> batch;
    bool ending = false;
    {
      std::lock_guard lock(mutex);
      batch.swap(commands);
      ending = stopping;
    }
    for (auto& command : batch) {
      Transfer& transfer = *command.transfer;
      switch (command.kind) {
        case CommandKind::add:
          if (ending) {
            postOutcome(command.transfer, std::unexpected(cancelledError()));
          } else {
            addTransfer(command.transfer);
          }
          break;
        case CommandKind::remove:
          if (transfer.easy && active.contains(transfer.easy)) {
            finish(transfer.easy, cancelledError());
          }
          break;
        case CommandKind::resume:
          if (transfer.easy && active.contains(transfer.easy) && transfer.paused.load()) {
            transfer.paused.store(false);
            transfer.noteActivity();
            curl_easy_pause(transfer.easy, CURLPAUSE_CONT);
          }
          break;
      }
    }
    if (ending) {
      while (!active.empty()) finish(active.begin()->first, cancelledError());
      return;
    }

    int running = 0;
    curl_multi_perform(multi, &running);
    int queued = 0;
    while (CURLMsg* message = curl_multi_info_read(multi, &queued)) {
      if (message->msg != CURLMSG_DONE) continue;
      CURL* easy = message->easy_handle;
      const CURLcode code = message->data.result;
      auto found = active.find(easy);
      if (found == active.end()) continue;
      Transfer& transfer = *found->second;
      if (code == CURLE_OK) {
        finish(easy, std::nullopt);
      } else if (code == CURLE_WRITE_ERROR && transfer.bodyTooLarge) {
        finish(easy, HttpError{HttpError::Code::tooLarge, "body too large"});
      } else if (code == CURLE_WRITE_ERROR && transfer.sinkStopped) {
        finish(easy, HttpError{HttpError::Code::cancelled, "stopped by the receiver"});
      } else {
        finish(easy, errorFromCurl(code, transfer.errorBuffer));
      }
    }

    const double now = clock->monotonic();
    std::vector<CURL*> idle;
    for (const auto& [easy, transfer] : active) {
      if (!transfer->paused.load() && now - transfer->lastActivity > transfer->idleLimit()) {
        idle.push_back(easy);
      }
    }
    for (CURL* easy : idle) {
      finish(easy, HttpError{HttpError::Code::timedOut, "no data within the time-out"});
    }

    long wait = 1000;
    if (!active.empty()) {
      long curlWait = -1;
      curl_multi_timeout(multi, &curlWait);
      wait = curlWait >= 0 ? std::min(curlWait, kLongestPollMilliseconds)
                           : kLongestPollMilliseconds;
    }
    curl_multi_poll(multi, nullptr, 0, static_cast<int>(wait), nullptr);
  }
}

CurlHttpClient::CurlHttpClient(Options options) : engine_(std::make_shared<Engine>()) {
  initialiseCurlOnce();
  engine_->clock = options.clock ? std::move(options.clock) : Clock::system();
  engine_->multi = curl_multi_init();
  curl_multi_setopt(engine_->multi, CURLMOPT_PIPELINING, static_cast<long>(CURLPIPE_MULTIPLEX));
  engine_->thread = std::thread([engine = engine_.get()] {
    pthread_setname_np(pthread_self(), "http");
    engine->run();
  });
}

CurlHttpClient::~CurlHttpClient() {
  {
    std::lock_guard lock(engine_->mutex);
    engine_->stopping = true;
    curl_multi_wakeup(engine_->multi);
  }
  engine_->thread.join();
  curl_multi_cleanup(engine_->multi);
  engine_->multi = nullptr;
}

HttpTask CurlHttpClient::dataTask(HttpRequest request, HttpCompletion completion) {
  auto transfer = std::make_shared<Transfer>();
  transfer->request = std::move(request);
  transfer->completion = std::move(completion);
  return engine_->start(std::move(transfer));
}

HttpTask CurlHttpClient::streamTask(HttpRequest request, HttpStreamHandlers handlers) {
  auto transfer = std::make_shared<Transfer>();
  transfer->streaming = true;
  transfer->request = std::move(request);
  transfer->handlers = std::move(handlers);
  return engine_->start(std::move(transfer));
}

HttpTask CurlHttpClient::sinkTask(HttpRequest request, HttpHeadReceiver onHead, HttpBodySink sink,
                                  HttpCompletion completion) {
  auto transfer = std::make_shared<Transfer>();
  transfer->request = std::move(request);
  transfer->onHead = std::move(onHead);
  transfer->sink = sink ? std::move(sink) : [](std::string_view) { return true; };
  transfer->completion = std::move(completion);
  return engine_->start(std::move(transfer));
}

}  // namespace torvik::platform
