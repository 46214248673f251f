#pragma once

#include <sys/types.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

namespace torvik::testing {

// A machine in a temporary folder: a home with its data folder, a system prefix, fcitx5's addon
// folder and a /proc of made-up processes.
class FakeMachine {
 public:
  using path = std::filesystem::path;
  enum Copy { none, complete, noLibrary, noProgram, noInputMethodFile };

  explicit FakeMachine(const path& root) : root_(root) {
    std::filesystem::create_directories(root_ / "proc");
    std::filesystem::create_directories(systemAddonDir());
  }
  path home() const { return root_ / "home"; }
  path userData() const { return home() / ".local/share"; }
  path systemData() const { return root_ / "usr/share"; }
  path systemAddonDir() const { return root_ / "usr/lib/fcitx5"; }
  path userAddonDir() const { return home() / ".local/lib/fcitx5"; }
  path proc() const { return root_ / "proc"; }

  // Installs the input method under the prefix of `dataDir` with its library in `addonDir`.
  void install(const path& dataDir, const path& addonDir, Copy copy) {
    if (copy == none) return;
    const path prefix = dataDir.parent_path();
    const path program = prefix / "bin/TorvikIME";
    write(dataDir / "fcitx5/addon/torvik.conf",
          "[Addon]\nName=TorvikIME\nLibrary=libtorvik\n\n[TorvikIME]\nProgram=" + program.string() +
              "\n");
    if (copy != noInputMethodFile) {
      write(dataDir / "fcitx5/inputmethod/TorvikIME.conf", "[InputMethod]\nName=TorvikIME\n");
    }
    if (copy != noLibrary) write(addonDir / "libtorvik.so", "");
    if (copy != noProgram) {
      write(program, "#!/bin/sh\n");
      std::filesystem::permissions(program, std::filesystem::perms::owner_all);
    }
  }

  // A process in the fake /proc.
  void run(pid_t pid, uid_t uid, const path& exe, std::string environ = {}) {
    const path folder = proc() / std::to_string(pid);
    write(folder / "status", "Name:\tx\nUid:\t" + std::to_string(uid) + "\t" + std::to_string(uid) +
                                 "\t0\t0\nGid:\t0\t0\t0\t0\n");
    std::filesystem::create_symlink(exe, folder / "exe");
    if (!environ.empty()) write(folder / "environ", environ);
  }

  static void write(const path& file, std::string_view text) {
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << text;
  }

 private:
  path root_;
};

}  // namespace torvik::testing
