// torvik-account-loopback: the cloud account service on 127.0.0.1, for the end-to-end account
// tests: accounts by e-mail and password, tokens, sign-out and deletion, and the clips relayed
// between an account's machines, as the real service keeps them. It prints "PORT <n>" once it
// listens and writes the path of every request it has answered, one per line, to the log file
// (rewritten every 0.1 s). A line "clip EMAIL PASSWORD TEXT" on standard input is a copy made on
// another machine of that account: TEXT sealed under the account's clip key.
//
//   torvik-account-loopback --log FILE

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>

#include "IMECore/CloudClip/Tests/FakeCloudService.h"
#include "IMECore/CloudClip/ZefraCloud.h"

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
  std::thread([&service] {
    std::string line;
    while (std::getline(std::cin, line)) {
      std::istringstream words(line);
      std::string command;
      std::string email;
      std::string password;
      words >> command >> email >> password;
      std::string text;
      std::getline(words >> std::ws, text);
      if (command != "clip" || text.empty()) continue;
      const auto key = torvik::ZefraCloud::deriveKey(email, password);
      if (const auto sealed = torvik::ZefraCloud::seal(text, key)) {
        service.push(email, *sealed, "another-machine");
      }
    }
  }).detach();
  for (;;) {
    std::string lines;
    for (const auto& request : service.received()) lines += request.path + "\n";
    std::ofstream(logPath + ".tmp") << lines;
    std::rename((logPath + ".tmp").c_str(), logPath.c_str());
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
}
