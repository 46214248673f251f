// torvik-update-loopback: the release service on 127.0.0.1, for the end-to-end update test. It
// prints "PORT <n>" once it listens, answers every release check with the release in the JSON
// file given (each "{base}" in it replaced by the server's own address), serves the package
// file at /pkg, and appends one line per request ("POST /v1/update", "GET /pkg") to the log.
//
//   torvik-update-loopback --release FILE --package FILE --log FILE

#include <httplib.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <mutex>
#include <string>

namespace {

std::string readAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

}  // namespace

int main(int argc, char** argv) {
  std::string releasePath, packagePath, logPath;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--release") == 0) releasePath = argv[i + 1];
    if (std::strcmp(argv[i], "--package") == 0) packagePath = argv[i + 1];
    if (std::strcmp(argv[i], "--log") == 0) logPath = argv[i + 1];
  }
  if (releasePath.empty() || packagePath.empty() || logPath.empty()) {
    std::fprintf(stderr, "usage: torvik-update-loopback --release FILE --package FILE --log FILE\n");
    return 2;
  }
  std::mutex logMutex;
  const auto note = [&](const std::string& line) {
    std::lock_guard lock(logMutex);
    std::ofstream(logPath, std::ios::app) << line << '\n';
  };
  httplib::Server server;
  std::string base;
  server.Post("/v1/update", [&](const httplib::Request&, httplib::Response& response) {
    note("POST /v1/update");
    // Read on every check, so a test may offer another release between two checks.
    std::string release = readAll(releasePath);
    for (size_t at = release.find("{base}"); at != std::string::npos;
         at = release.find("{base}", at + base.size())) {
      release.replace(at, 6, base);
    }
    response.set_content(R"({"ok":true,"interval":600,"update":)" + release + "}",
                         "application/json");
  });
  server.Get("/pkg", [&](const httplib::Request&, httplib::Response& response) {
    note("GET /pkg");
    response.set_content(readAll(packagePath), "application/octet-stream");
  });
  const int port = server.bind_to_any_port("127.0.0.1");
  if (port <= 0) return 1;
  base = "http://127.0.0.1:" + std::to_string(port);
  std::printf("PORT %d\n", port);
  std::fflush(stdout);
  server.listen_after_bind();
  return 0;
}
