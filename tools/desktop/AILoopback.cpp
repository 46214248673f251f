// torvik-ai-loopback: the AI service's relay on 127.0.0.1, for the end-to-end tests. It prints
// "PORT <n>" once it listens, appends the body of every relay request as one line to the log
// file, and streams a fixed translation in three pieces, 0.15 s apart. Streamed workflow runs
// (the reply suggestions) are logged the same way and answered with the replies given, one
// reply object per event, 0.15 s apart; a blocking run gets them in one answer. Uploads get a
// file id. Chat completions (the timing run's direct road) stream the replies as JSON text in
// three pieces, a usage chunk and "[DONE]". With "--status", every POST is logged and answered
// with that status and a JSON error body, as a service that refuses the key answers.
//
//   torvik-ai-loopback --log FILE [--translation TEXT] [--replies "first|second|..."]
//                      [--status CODE]

#include <httplib.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

std::string jsonString(const std::string& text) {
  std::string out = "\"";
  for (const char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (static_cast<unsigned char>(c) < 0x20) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
      out += escaped;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

// The translation in three pieces of about equal length, split at spaces.
std::vector<std::string> pieces(const std::string& text) {
  std::vector<std::string> out;
  const size_t step = text.size() / 3 + 1;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = std::min(text.size(), start + step);
    const size_t space = text.find(' ', end);
    end = space == std::string::npos ? text.size() : space + 1;
    out.push_back(text.substr(start, end - start));
    start = end;
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  std::string logPath;
  std::string translation = "It is a fine day today, and we are going to the park together.";
  int refusal = 0;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--log") == 0) logPath = argv[i + 1];
    if (std::strcmp(argv[i], "--translation") == 0) translation = argv[i + 1];
    if (std::strcmp(argv[i], "--status") == 0) refusal = std::atoi(argv[i + 1]);
  }
  std::vector<std::string> replies = {"好的，明天见", "几点到？", "收到，路上小心"};
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--replies") != 0) continue;
    replies.clear();
    std::string all = argv[i + 1];
    for (size_t start = 0;;) {
      const size_t bar = all.find('|', start);
      replies.push_back(all.substr(start, bar == std::string::npos ? bar : bar - start));
      if (bar == std::string::npos) break;
      start = bar + 1;
    }
  }
  if (logPath.empty()) {
    std::fprintf(stderr,
                 "usage: torvik-ai-loopback --log FILE [--translation TEXT] [--replies A|B] "
                 "[--status CODE]\n");
    return 2;
  }
  std::mutex logMutex;
  auto logRequest = [&](const httplib::Request& request) {
    std::lock_guard lock(logMutex);
    std::ofstream log(logPath, std::ios::app | std::ios::binary);
    std::string body = request.body;
    for (char& c : body) {
      if (c == '\n' || c == '\r') c = ' ';
    }
    log << body << '\n';
  };
  httplib::Server server;
  if (refusal > 0) {
    // Registered first, so it takes every POST; a route (unlike a pre-routing handler) has the
    // body read, which keeps the connection usable for the next request.
    server.Post(".*", [&](const httplib::Request& request, httplib::Response& response) {
      logRequest(request);
      response.status = refusal;
      response.set_content("{\"error\":{\"message\":\"Incorrect API key provided\"}}",
                           "application/json");
    });
  }
  server.Post("/v1/ai/workflow", [&](const httplib::Request& request,
                                     httplib::Response& response) {
    logRequest(request);
    std::string list = "{\"replies\":[";
    for (size_t i = 0; i < replies.size(); ++i) {
      list += std::string(i == 0 ? "" : ",") + "{\"tag\":\"\",\"text\":" + jsonString(replies[i]) +
              "}";
    }
    list += "]}";
    if (request.body.find("\"response_mode\":\"blocking\"") != std::string::npos) {
      response.set_content("{\"data\":{\"status\":\"succeeded\",\"outputs\":{\"output\":" +
                               jsonString(list) + "}}}",
                           "application/json");
      return;
    }
    std::vector<std::string> events;
    for (size_t i = 0; i < replies.size(); ++i) {
      const std::string object = std::string(i == 0 ? "{\"replies\":[" : ",") +
                                 "{\"tag\":\"\",\"text\":" + jsonString(replies[i]) + "}" +
                                 (i + 1 == replies.size() ? "]}" : "");
      events.push_back("data: {\"event\":\"text_chunk\",\"data\":{\"text\":" +
                       jsonString(object) + "}}\n\n");
    }
    events.push_back(
        "data: {\"event\":\"workflow_finished\",\"data\":{\"status\":\"succeeded\"}}\n\n");
    response.set_chunked_content_provider(
        "text/event-stream", [events](size_t, httplib::DataSink& sink) {
          for (const auto& event : events) {
            if (!sink.write(event.data(), event.size())) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(150));
          }
          sink.done();
          return true;
        });
  });
  server.Get("/", [](const httplib::Request&, httplib::Response& response) {
    response.set_content("", "text/plain");
  });
  server.Post("/v1/ai/responses", [&](const httplib::Request& request,
                                      httplib::Response& response) {
    logRequest(request);
    auto parts = pieces(translation);
    response.set_chunked_content_provider(
        "text/event-stream", [parts](size_t offset, httplib::DataSink& sink) {
          static_cast<void>(offset);
          for (const auto& part : parts) {
            const std::string event = "data: {\"type\":\"response.output_text.delta\",\"delta\":" +
                                      jsonString(part) + "}\n\n";
            if (!sink.write(event.data(), event.size())) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(150));
          }
          const std::string done = "data: {\"type\":\"response.completed\"}\n\n";
          sink.write(done.data(), done.size());
          sink.done();
          return true;
        });
  });
  server.Post("/v1/ai/files", [](const httplib::Request&, httplib::Response& response) {
    response.set_content("{\"id\":\"file-1\"}", "application/json");
  });
  server.Post("/v1/chat/completions", [&](const httplib::Request& request,
                                          httplib::Response& response) {
    logRequest(request);
    std::string list = "{\"replies\":[";
    for (size_t i = 0; i < replies.size(); ++i) {
      list += std::string(i == 0 ? "" : ",") + "{\"text\":" + jsonString(replies[i]) + "}";
    }
    list += "]}";
    std::vector<std::string> events;
    for (const auto& part : pieces(list)) {
      events.push_back("data: {\"choices\":[{\"delta\":{\"content\":" + jsonString(part) +
                       "}}],\"usage\":null}\n\n");
    }
    events.push_back(
        "data: {\"choices\":[],\"usage\":{\"prompt_tokens\":321,\"completion_tokens\":45}}\n\n");
    events.push_back("data: [DONE]\n\n");
    response.set_chunked_content_provider(
        "text/event-stream", [events](size_t, httplib::DataSink& sink) {
          for (const auto& event : events) {
            if (!sink.write(event.data(), event.size())) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
          }
          sink.done();
          return true;
        });
  });
  server.Get("/v1/ai/parameters", [](const httplib::Request&, httplib::Response& response) {
    response.set_content("{}", "application/json");
  });
  const int port = server.bind_to_any_port("127.0.0.1");
  if (port <= 0) return 1;
  std::printf("PORT %d\n", port);
  std::fflush(stdout);
  server.listen_after_bind();
  return 0;
}
