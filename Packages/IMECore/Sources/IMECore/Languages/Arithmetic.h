#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace torvik {

// The calculation behind typing "=" after an arithmetic expression: finds the expression that ends
// the text before the caret, evaluates it with the usual precedence and formats the result. It
// stays silent on dates, phone numbers, identifiers ending in digits and lone numbers. Pure and
// stateless; callable from any thread; never throws. Every failure is an absent result.
namespace Arithmetic {

// The longest text the calculator looks at, in characters; callers pass at most this much of the
// text before the caret.
inline constexpr size_t kMaxExpressionLength = 120;

// The formatted result of the calculation that ends `textBeforeCaret`, or nothing when the text
// does not end with one (or it cannot be evaluated, as for a division by zero). A calculation of
// whole numbers with + - * only is worked out exactly (nothing past 128 bits); one with a point
// or a division goes through evaluate() and format().
[[nodiscard]] std::optional<std::string> trailingResult(std::string_view textBeforeCaret);

// The value of the whole of `expression` (ASCII spaces ignored): numbers, + - * /, unary minus
// and parentheses, with * and / binding tighter and each level associating to the left. Nothing
// when the text is no such expression, divides by zero, nests deeper than the parser allows, or
// its value is not finite.
[[nodiscard]] std::optional<double> evaluate(std::string_view expression);

// `value` as the calculator shows it: a whole number when within 1e-9 of one (below 1e15 in
// magnitude), else at most ten decimals without trailing zeros. Not-finite values give "nan",
// "inf" or "-inf".
[[nodiscard]] std::string format(double value);

}  // namespace Arithmetic

}  // namespace torvik
