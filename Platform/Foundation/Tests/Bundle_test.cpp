#include "Foundation/Bundle.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "Foundation/Logger.h"

namespace torvik::platform {
namespace {

namespace fs = std::filesystem;

class BundleTest : public testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "bundle-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    root_ = fs::path(pattern).lexically_normal();
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }
  void makeFolder(const std::string& relative) const { fs::create_directories(root_ / relative); }
  void makeFile(const std::string& relative) const {
    fs::create_directories((root_ / relative).parent_path());
    std::ofstream(root_ / relative) << "x";
  }

  fs::path root_;
};

TEST_F(BundleTest, FindsTheFirstPlaceThatHoldsAFolder) {
  struct Case {
    const char* name;
    std::vector<std::string> folders;
    std::vector<std::string> files;
    std::optional<std::string> overrideDirectory;
    std::optional<std::string> expected;
  };
  const Case cases[] = {
      {"override wins", {"env", "build/bin/Resources"}, {}, "env", "env"},
      {"missing override answers nothing", {"build/bin/Resources"}, {}, "nowhere", std::nullopt},
      {"beside the executable",
       {"build/bin/Resources", "build/Resources"},
       {"build/CMakeCache.txt"},
       std::nullopt,
       "build/bin/Resources"},
      {"build tree root",
       {"build/Resources", "build/bin"},
       {"build/CMakeCache.txt"},
       std::nullopt,
       "build/Resources"},
      {"build tree root without resources stops there",
       {"Resources", "build/bin"},
       {"build/CMakeCache.txt", "CMakeCache.txt"},
       std::nullopt,
       std::nullopt},
      {"no build tree: an unrelated ancestor is not used",
       {"Resources", "build/bin"},
       {},
       std::nullopt,
       std::nullopt},
      {"relocated installation",
       {"build/share/torvik", "build/bin"},
       {},
       std::nullopt,
       "build/share/torvik"},
      {"an installation inside a build tree reads its own data",
       {"build/Resources", "build/share/torvik", "build/bin"},
       {"build/CMakeCache.txt"},
       std::nullopt,
       "build/share/torvik"},
      {"install prefix",
       {"prefix/share/torvik", "build/bin"},
       {},
       std::nullopt,
       "prefix/share/torvik"},
      {"nothing", {"build/bin"}, {}, std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(root_);
    fs::create_directories(root_);
    for (const auto& folder : c.folders) makeFolder(folder);
    for (const auto& file : c.files) makeFile(file);
    Bundle::SearchPlaces places;
    if (c.overrideDirectory) places.overrideDirectory = root_ / *c.overrideDirectory;
    places.executable = root_ / "build/bin/program";
    places.installPrefix = root_ / "prefix";
    const auto found = Bundle::findResourceDirectory(places);
    if (c.expected) {
      ASSERT_TRUE(found.has_value());
      EXPECT_EQ(*found, root_ / *c.expected);
    } else {
      EXPECT_FALSE(found.has_value()) << *found;
    }
  }
}

TEST_F(BundleTest, AMissingFolderIsLoggedOnce) {
  const char* previous = std::getenv("TORVIK_RESOURCES");
  const std::optional<std::string> saved =
      previous ? std::optional<std::string>(previous) : std::nullopt;
  ::setenv("TORVIK_RESOURCES", (root_ / "missing").c_str(), 1);
  LogCapture capture;
  EXPECT_FALSE(Bundle::resourceDirectory().has_value());
  EXPECT_FALSE(Bundle::resourceDirectory().has_value());
  makeFolder("missing");
  EXPECT_EQ(Bundle::resourceDirectory(), root_ / "missing");
  if (saved) {
    ::setenv("TORVIK_RESOURCES", saved->c_str(), 1);
  } else {
    ::unsetenv("TORVIK_RESOURCES");
  }
  EXPECT_EQ(capture.records().size(), 1u);
}

}  // namespace
}  // namespace torvik::platform
