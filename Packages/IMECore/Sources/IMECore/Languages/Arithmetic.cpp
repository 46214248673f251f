#include "IMECore/Languages/Arithmetic.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <limits>
#include <vector>

#include "IMECore/Text/Text.h"

namespace torvik::Arithmetic {
namespace {

// Each allowed character and the ASCII character it stands for. The letter x is deliberately
// absent: "6x7" is far more often a name or a size than a product.
struct Mapping {
  std::string_view in;
  char out;
};
constexpr std::array<Mapping, 37> kAllowed{{
    {"0", '0'},  {"1", '1'},  {"2", '2'},  {"3", '3'},  {"4", '4'},  {"5", '5'},  {"6", '6'},
    {"7", '7'},  {"8", '8'},  {"9", '9'},  {".", '.'},  {"+", '+'},  {"-", '-'},  {"*", '*'},
    {"/", '/'},  {"×", '*'},  {"÷", '/'},  {"(", '('},  {")", ')'},  {"（", '('}, {"）", ')'},
    {"＋", '+'}, {"－", '-'}, {"＊", '*'}, {"／", '/'}, {" ", ' '},  {"０", '0'}, {"１", '1'},
    {"２", '2'}, {"３", '3'}, {"４", '4'}, {"５", '5'}, {"６", '6'}, {"７", '7'}, {"８", '8'},
    {"９", '9'}, {"．", '.'},
}};

// The ASCII form of an allowed character, or nothing for any other character.
std::optional<char> normalizedAllowed(std::string_view character) {
  for (const Mapping& m : kAllowed) {
    if (m.in == character) return m.out;
  }
  return std::nullopt;
}

bool isAsciiDigit(char ch) { return ch >= '0' && ch <= '9'; }
bool isOperator(char ch) { return ch == '+' || ch == '-' || ch == '*' || ch == '/'; }

// A match of [0-9)]\s*[-+*/]\s*[-(0-9] somewhere in `s`: a binary operator between the end of one
// operand and the start of another. `s` holds only normalised allowed characters, so the only
// white space is the ASCII space.
bool hasBinaryOperator(std::string_view s) {
  for (size_t i = 0; i < s.size(); ++i) {
    if (!isAsciiDigit(s[i]) && s[i] != ')') continue;
    size_t j = i + 1;
    while (j < s.size() && s[j] == ' ') ++j;
    if (j >= s.size() || !isOperator(s[j])) continue;
    size_t k = j + 1;
    while (k < s.size() && s[k] == ' ') ++k;
    if (k < s.size() && (s[k] == '-' || s[k] == '(' || isAsciiDigit(s[k]))) return true;
  }
  return false;
}

// Reads a run of ASCII digits with at most one point, as the C locale would: "5." and ".5" are
// numbers. A magnitude beyond double's range reads as infinity and one below it as zero, as
// strtod gives them.
std::optional<double> parseNumber(std::string_view run) {
  if (std::count(run.begin(), run.end(), '.') > 1) return std::nullopt;
  if (!std::all_of(run.begin(), run.end(), [](char ch) { return isAsciiDigit(ch) || ch == '.'; })) {
    return std::nullopt;
  }
  double value = 0;
  const auto [end, error] = std::from_chars(run.data(), run.data() + run.size(), value);
  if (error == std::errc::result_out_of_range && end == run.data() + run.size()) {
    const std::string_view whole = run.substr(0, run.find('.'));
    const bool atLeastOne =
        std::any_of(whole.begin(), whole.end(), [](char ch) { return ch != '0'; });
    return atLeastOne ? std::numeric_limits<double>::infinity() : 0.0;
  }
  if (error != std::errc() || end != run.data() + run.size()) return std::nullopt;
  return value;
}

// Recursive descent over the characters of one expression. Nesting (parentheses and repeated
// unary minus) is bounded so that no input can exhaust the stack.
class Parser {
 public:
  explicit Parser(std::vector<std::string> characters) : chars_(std::move(characters)) {}

  [[nodiscard]] bool atEnd() const { return index_ >= chars_.size(); }

  std::optional<double> expression() {
    std::optional<double> value = term();
    while (value && (peek("+") || peek("-"))) {
      const bool add = peek("+");
      ++index_;
      const std::optional<double> rhs = term();
      if (!rhs) return std::nullopt;
      *value = add ? *value + *rhs : *value - *rhs;
    }
    return value;
  }

 private:
  static constexpr int kMaxDepth = 200;

  bool peek(std::string_view ch) const { return !atEnd() && chars_[index_] == ch; }

  std::optional<double> term() {
    std::optional<double> value = factor();
    while (value && (peek("*") || peek("/"))) {
      const bool multiply = peek("*");
      ++index_;
      const std::optional<double> rhs = factor();
      if (!rhs) return std::nullopt;
      if (multiply) {
        *value *= *rhs;
      } else {
        if (*rhs == 0) return std::nullopt;
        *value /= *rhs;
      }
    }
    return value;
  }

  std::optional<double> factor() {
    if (atEnd() || depth_ >= kMaxDepth) return std::nullopt;
    if (peek("-")) {
      ++index_;
      ++depth_;
      const std::optional<double> inner = factor();
      --depth_;
      if (!inner) return std::nullopt;
      return -*inner;
    }
    if (peek("(")) {
      ++index_;
      ++depth_;
      const std::optional<double> inner = expression();
      --depth_;
      if (!inner || !peek(")")) return std::nullopt;
      ++index_;
      return inner;
    }
    // Any numeric character joins the run so that "１2" fails as a whole instead of reading "1"
    // and leaving the rest; only ASCII digits are accepted in the end.
    std::string run;
    while (!atEnd() && (chars_[index_] == "." || text::isNumber(chars_[index_]))) {
      run += chars_[index_++];
    }
    if (run.empty()) return std::nullopt;
    return parseNumber(run);
  }

  std::vector<std::string> chars_;
  size_t index_ = 0;
  int depth_ = 0;
};

// GCC's and Clang's 128-bit integer; __extension__ lets the pedantic build accept it.
__extension__ typedef __int128 Int128;

// The same grammar over whole numbers with + - * only, in exact 128-bit arithmetic: a double holds
// integers exactly only up to 2^53, and past that its digits are not the sum's or the product's
// (99999999999*99999999999 would come out as 9999999999800000905216). `s` holds ASCII digits,
// operators and parentheses only. Nothing when the text is no such expression or a step leaves
// the 128-bit range.
class ExactParser {
 public:
  explicit ExactParser(std::string_view s) : s_(s) {}

  [[nodiscard]] bool atEnd() const { return index_ >= s_.size(); }

  std::optional<Int128> expression() {
    std::optional<Int128> value = term();
    while (value && (peek('+') || peek('-'))) {
      const bool add = peek('+');
      ++index_;
      const std::optional<Int128> rhs = term();
      if (!rhs) return std::nullopt;
      Int128 out = 0;
      if (add ? __builtin_add_overflow(*value, *rhs, &out)
              : __builtin_sub_overflow(*value, *rhs, &out)) {
        return std::nullopt;
      }
      value = out;
    }
    return value;
  }

 private:
  static constexpr int kMaxDepth = 200;

  [[nodiscard]] bool peek(char ch) const { return !atEnd() && s_[index_] == ch; }

  std::optional<Int128> term() {
    std::optional<Int128> value = factor();
    while (value && peek('*')) {
      ++index_;
      const std::optional<Int128> rhs = factor();
      Int128 out = 0;
      if (!rhs || __builtin_mul_overflow(*value, *rhs, &out)) return std::nullopt;
      value = out;
    }
    return value;
  }

  std::optional<Int128> factor() {
    if (atEnd() || depth_ >= kMaxDepth) return std::nullopt;
    if (peek('-') || peek('(')) {
      const bool negate = peek('-');
      ++index_;
      ++depth_;
      const std::optional<Int128> inner = negate ? factor() : expression();
      --depth_;
      if (!inner) return std::nullopt;
      if (!negate) {
        if (!peek(')')) return std::nullopt;
        ++index_;
        return inner;
      }
      Int128 out = 0;
      if (__builtin_sub_overflow(Int128{0}, *inner, &out)) return std::nullopt;
      return out;
    }
    if (atEnd() || !isAsciiDigit(s_[index_])) return std::nullopt;
    Int128 value = 0;
    while (!atEnd() && isAsciiDigit(s_[index_])) {
      if (__builtin_mul_overflow(value, 10, &value) ||
          __builtin_add_overflow(value, s_[index_] - '0', &value)) {
        return std::nullopt;
      }
      ++index_;
    }
    return value;
  }

  std::string_view s_;
  size_t index_ = 0;
  int depth_ = 0;
};

std::string decimal(Int128 value) {
  if (value == 0) return "0";
  const bool negative = value < 0;
  std::string digits;
  while (value != 0) {
    const int digit = static_cast<int>(value % 10);
    digits += static_cast<char>('0' + (negative ? -digit : digit));
    value /= 10;
  }
  if (negative) digits += '-';
  std::reverse(digits.begin(), digits.end());
  return digits;
}

}  // namespace

std::optional<std::string> trailingResult(std::string_view textBeforeCaret) {
  const std::vector<std::string> chars = text::characters(textBeforeCaret);
  size_t start = chars.size();
  while (start > 0 && normalizedAllowed(chars[start - 1])) --start;
  if (start > 0) {
    // A run that continues a word or identifier (x2+1, x_1*2) is not a calculation.
    const std::string& stop = chars[start - 1];
    if (stop.size() == 1) {
      const char ch = stop[0];
      if ((ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || ch == '_') return std::nullopt;
    }
    // A comma between digits groups thousands (1,000+1): the run is the tail of one number, and
    // its result would be the tail's (1), not the sum's.
    const auto isDigit = [](const std::string& character) {
      const auto ascii = normalizedAllowed(character);
      return ascii && isAsciiDigit(*ascii);
    };
    if (stop == "," && start >= 2 && start < chars.size() && isDigit(chars[start - 2]) &&
        isDigit(chars[start])) {
      return std::nullopt;
    }
  }

  std::string run;
  for (size_t i = start; i < chars.size(); ++i) run += *normalizedAllowed(chars[i]);
  const size_t first = run.find_first_not_of(' ');
  if (first == std::string::npos) return std::nullopt;
  const std::string_view trimmed =
      std::string_view(run).substr(first, run.find_last_not_of(' ') - first + 1);

  // After normalisation every character is one ASCII byte, so bytes count characters.
  if (trimmed.size() <= 2 || trimmed.size() > kMaxExpressionLength) return std::nullopt;
  const char lead = trimmed.front();
  if (!isAsciiDigit(lead) && lead != '(' && lead != '-') return std::nullopt;

  const auto operators = std::count_if(trimmed.begin(), trimmed.end(), isOperator);
  if (operators == 0) return std::nullopt;
  if (!hasBinaryOperator(trimmed)) return std::nullopt;
  // Only minus signs, two or more: a date (2024-01-15) or a phone number (010-1234-5678).
  const auto minuses = std::count(trimmed.begin(), trimmed.end(), '-');
  if (minuses == operators && minuses >= 2) return std::nullopt;

  if (trimmed.find_first_of("./") == std::string_view::npos) {
    std::string compact(trimmed);
    std::erase(compact, ' ');
    ExactParser exact(compact);
    const std::optional<Int128> whole = exact.expression();
    if (!whole || !exact.atEnd()) return std::nullopt;
    return decimal(*whole);
  }
  const std::optional<double> value = evaluate(trimmed);
  if (!value) return std::nullopt;
  return format(*value);
}

std::optional<double> evaluate(std::string_view expression) {
  std::string compact;
  compact.reserve(expression.size());
  for (const char ch : expression) {
    if (ch != ' ') compact += ch;
  }
  Parser parser(text::characters(compact));
  const std::optional<double> value = parser.expression();
  if (!value || !parser.atEnd() || !std::isfinite(*value)) return std::nullopt;
  return value;
}

std::string format(double value) {
  if (std::fabs(value) < 1e15) {
    const double rounded = std::round(value);
    // |rounded| <= 1e15 here, well inside int64_t.
    if (std::fabs(value - rounded) < 1e-9) return std::to_string(static_cast<int64_t>(rounded));
  }
  // Enough for the largest finite double in fixed notation with ten decimals.
  std::array<char, 400> buffer{};
  const auto [end, error] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value,
                                          std::chars_format::fixed, 10);
  if (error != std::errc()) return "nan";
  std::string out(buffer.data(), end);
  if (out.find('.') != std::string::npos) {
    while (!out.empty() && out.back() == '0') out.pop_back();
    if (!out.empty() && out.back() == '.') out.pop_back();
  }
  return out;
}

}  // namespace torvik::Arithmetic
