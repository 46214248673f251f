// torvik-account-loopback: the cloud account service on 127.0.0.1, for the end-to-end account
// test: accounts by e-mail and password, tokens, sign-out and deletion, as the real service
// keeps them. It prints "PORT <n>" once it listens and writes the path of every request it has
// answered, one per line, to the log file (rewritten every 0.1 s).
//
//   torvik-account-loopback --log FILE

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>

#include "IMECore/CloudClip/Tests/FakeCloudService.h"

int main(int argc, char** argv) {
  std::string logPath;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--log") == 0) logPath = argv[i + 1];
  }
  if (logPath.empty()) {
    std::fprintf(stderr, "usage: torvik-account-loopback --log FILE\n");
    return 2;
  }
  torvik::test::FakeCloudService service;
  const std::string url = service.url();
  std::printf("PORT %s\n", url.substr(url.rfind(':') + 1).c_str());
  std::fflush(stdout);
  for (;;) {
    std::string lines;
    for (const auto& request : service.received()) lines += request.path + "\n";
    std::ofstream(logPath + ".tmp") << lines;
    std::rename((logPath + ".tmp").c_str(), logPath.c_str());
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
}
