#include "MacIME/MacServices/DesktopEntry.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <fstream>

#include "TestSupport/TempFolder.h"

namespace torvik::test {
namespace {

TEST(DesktopEntry, TakesOnlyTheProgramOfTheEntrysExecKey) {
  struct Case {
    const char* name;
    std::string text;
    std::optional<std::string> program;
  };
  const Case cases[] = {
      {"plain", "[Desktop Entry]\nName=Zefra\nExec=Zefra %u\n", "Zefra"},
      {"absolute, spaces around", "[Desktop Entry]\n  Exec = /opt/zefra/Zefra --x\r\n",
       "/opt/zefra/Zefra"},
      {"quoted with escapes", "[Desktop Entry]\nExec=\"/opt/my app/Ze\\\"fra\" %F\n",
       "/opt/my app/Ze\"fra"},
      {"unclosed quote", "[Desktop Entry]\nExec=\"/opt/zefra\n", std::nullopt},
      {"field code first", "[Desktop Entry]\nExec=%u Zefra\n", std::nullopt},
      {"another group's key", "[Desktop Action New]\nExec=evil\n[Desktop Entry]\nName=Z\n",
       std::nullopt},
      {"localised key only", "[Desktop Entry]\nExec[de]=Zefra\n", std::nullopt},
      {"comment", "[Desktop Entry]\n#Exec=old\nExec=new\n", "new"},
      {"empty", "[Desktop Entry]\nExec=\n", std::nullopt},
      {"control character", std::string("[Desktop Entry]\nExec=Ze\x01" "fra\n"), std::nullopt},
      {"not UTF-8", "[Desktop Entry]\nExec=Ze\xff" "fra\n", std::nullopt},
      {"no group", "Exec=Zefra\n", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(DesktopEntry::execProgram(c.text), c.program);
  }
}

TEST(DesktopEntry, TheUsersEntryWinsAndABareNameIsFoundInPath) {
  TempFolder folder;
  const auto write = [](const std::filesystem::path& path, const std::string& text, bool exec) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path) << text;
    if (exec) ::chmod(path.c_str(), 0755);
  };
  const auto user = folder.path() / "home-data";
  const auto system = folder.path() / "system-data";
  const auto bin = folder.path() / "bin";
  write(bin / "Zefra", "#!/bin/sh\n", true);
  write(folder.path() / "opt/Zefra", "#!/bin/sh\n", true);
  write(system / "applications/zefra.desktop",
        "[Desktop Entry]\nExec=" + (folder.path() / "opt/Zefra").string() + "\n", false);
  ::setenv("XDG_DATA_HOME", user.c_str(), 1);
  ::setenv("XDG_DATA_DIRS", system.c_str(), 1);
  const std::string oldPath = ::getenv("PATH") ? ::getenv("PATH") : "";
  ::setenv("PATH", bin.c_str(), 1);

  EXPECT_EQ(DesktopEntry::findProgram("zefra.desktop"), folder.path() / "opt/Zefra");
  write(user / "applications/zefra.desktop", "[Desktop Entry]\nExec=Zefra %u\n", false);
  EXPECT_EQ(DesktopEntry::findProgram("zefra.desktop"), bin / "Zefra");
  // An entry whose program is missing gives way to the next one.
  write(user / "applications/zefra.desktop", "[Desktop Entry]\nExec=NoSuchZefra\n", false);
  EXPECT_EQ(DesktopEntry::findProgram("zefra.desktop"), folder.path() / "opt/Zefra");
  // A relative path is never taken.
  write(system / "applications/zefra.desktop", "[Desktop Entry]\nExec=opt/Zefra\n", false);
  EXPECT_EQ(DesktopEntry::findProgram("zefra.desktop"), std::nullopt);

  ::setenv("PATH", oldPath.c_str(), 1);
  ::unsetenv("XDG_DATA_HOME");
  ::unsetenv("XDG_DATA_DIRS");
}

}  // namespace
}  // namespace torvik::test
