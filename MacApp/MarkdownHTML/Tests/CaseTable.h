#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace torvik::testing {

// One row of an expected-string table: a function of text must turn `input` into `output`.
struct Case {
  const char* name;
  std::string input;
  std::string output;
};

inline void expectEach(const std::vector<Case>& cases, std::string (*function)(std::string_view)) {
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(function(c.input), c.output);
  }
}

}  // namespace torvik::testing
