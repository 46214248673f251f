#include "IMECore/Languages/Arithmetic.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace torvik {
namespace {

TEST(Arithmetic, TrailingResult) {
  struct Case {
    std::string text;
    std::optional<std::string> expected;
  };
  const Case cases[] = {
      {"1+2", "3"},
      {"(1+2)*3", "9"},
      {"10/3", "3.3333333333"},
      {"2/3", "0.6666666667"},
      {"0.1+0.2", "0.3"},
      {"1.5+1.5", "3"},
      {"１２＋３", "15"},
      {"6×7", "42"},
      {"8÷2", "4"},
      {"（１＋２）＊３．５", "10.5"},
      {"6x7", std::nullopt},
      {"结果是100*3", "300"},
      {"abc12+3", std::nullopt},
      {"x_1+2", std::nullopt},
      {"3-2", "1"},
      {"10-5-2", std::nullopt},
      {"10-5+2", "7"},
      {"2024-01-15", std::nullopt},
      {"010-1234-5678", std::nullopt},
      {"-5+3", "-2"},
      {"5*-3", "-15"},
      {"-50", std::nullopt},
      {"12", std::nullopt},
      {"+5+3", std::nullopt},
      {"1/0", std::nullopt},
      {"1/(2-2)", std::nullopt},
      {"2(3)", std::nullopt},
      {"1..2+1", std::nullopt},
      {"0.5+1", "1.5"},
      {"5.+1", std::nullopt},
      {"5 + 3", "8"},
      {"   5 + 3  ", "8"},
      {"1+2=3+4", "7"},
      {"a = 1+2", "3"},
      {"é1+2", "3"},  // a non-ASCII letter before the run is accepted
      {"1,000+1", std::nullopt},
      {"总价1,250+380", std::nullopt},
      {"１,０００+1", std::nullopt},
      {"a,1+2", "3"},
      {"7, 1+2", "3"},
      {"1\t+2", std::nullopt},
      {"1+", std::nullopt},
      {"(1+2", std::nullopt},
      {"1+2)", std::nullopt},
      {"", std::nullopt},
      {"   ", std::nullopt},
      {"9" + std::string(15, '0') + "+1", "9000000000000001"},
      // Whole numbers past a double's exact range: exact, or nothing when past 128 bits.
      {"99999999999*99999999999", "9999999999800000000001"},
      {"12345678901234567890+1", "12345678901234567891"},
      {"-(99999999999*99999999999)-1", "-9999999999800000000002"},
      {"99999999999999999999*99999999999999999999", std::nullopt},
      {"1+" + std::string(119, '1'), std::nullopt},  // 121 characters
      {std::string(60, '(') + "1" + std::string(60, ')'), std::nullopt},
      {"-" + std::string(58, '(') + "1+1" + std::string(58, ')'), "-2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(Arithmetic::trailingResult(c.text), c.expected);
  }
}

TEST(Arithmetic, Evaluate) {
  struct Case {
    std::string text;
    std::optional<double> expected;
  };
  const Case cases[] = {
      {"5.+1", 6},
      {".5*4", 2},
      {"2*3+4*5", 26},
      {"2+3*4", 14},
      {"8/4/2", 1},
      {"10-4-3", 3},
      {"--3", 3},
      {"2*-(1+2)", -6},
      {" 1 + 2 ", 3},
      {"1/-0", std::nullopt},
      {".", std::nullopt},
      {"1e3", std::nullopt},
      {"+1", std::nullopt},
      {"１+1", std::nullopt},  // full-width digits are not normalised here
      {"50%", std::nullopt},
      {"", std::nullopt},
      {std::string(400, '9') + "-1", std::nullopt},  // infinite
      {"1/" + std::string(400, '9'), 0},
      {"0." + std::string(400, '0') + "1+1", 1},
      {std::string(100000, '('), std::nullopt},
      {std::string(100000, '-') + "1", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text.substr(0, 40));
    EXPECT_EQ(Arithmetic::evaluate(c.text), c.expected);
  }
}

TEST(Arithmetic, Format) {
  struct Case {
    double value;
    std::string expected;
  };
  const Case cases[] = {
      {2.00000000001, "2"},
      {1e15, "1000000000000000"},
      {0.5, "0.5"},
      {-0.25, "-0.25"},
      {-0.0, "0"},
      {0, "0"},
      {-7, "-7"},
      {2.5, "2.5"},
      {1e-11, "0"},
      {-1e-8, "-0.00000001"},
      {1.0 / 3, "0.3333333333"},
      {999999999999999.5, "999999999999999.5"},
      {1.5e15, "1500000000000000"},
      {std::numeric_limits<double>::infinity(), "inf"},
      {std::nan(""), "nan"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    EXPECT_EQ(Arithmetic::format(c.value), c.expected);
  }
}

}  // namespace
}  // namespace torvik
