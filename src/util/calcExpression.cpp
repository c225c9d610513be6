#include "util/calcExpression.h"

#include "platform/asciiText.h"
#include "util/formats.h"

#include <charconv>
#include <climits>
#include <cmath>
#include <stdexcept>
#include <string>

// The calculator rewrites the text until one number is left:
//  1. From the second character on, with a depth that "(" raises by 100 and ")" lowers by 100,
//     every "*", "/", "%" gets the priority depth+5 and every "+", "-" depth+3; the highest wins,
//     the leftmost among equals. The first character is never an operator, so a leading sign
//     belongs to the first number.
//  2. With no operator the text is the number.
//  3. The operands are the character next to the operator plus the run of digits and "." beyond
//     it, trimmed; so one blank on each side is allowed and a right operand may carry its sign
//     ("3*-2"). A left operand that is not a number counts as 0.
//  4. The span of left operand, operator and right operand, with a "(" before and ")" after when
//     both are there, is replaced by the value written with 15 significant digits, and the
//     procedure repeats. Intermediate results are rounded that way ("1/3*3" is 0.999999999999999).
// Values are written without exponent so that a large or tiny intermediate result cannot turn
// into an "e+" that step 1 would take for an operator. Texts outside ordinary arithmetic (a sign
// right after "(", "(2)*3") give whatever these steps give, or an error.

namespace kiv {

namespace {

inline bool isNumberChar(char c) {
    return (c >= '0' && c <= '9') || c == '.';
}

std::optional<double> readNumber(std::string_view s) {
    s = trimBlanks(s);
    if (s.empty() || s.find_first_not_of("0123456789.+-eE") != s.npos) return std::nullopt;
    std::string_view digits = s;
    if (digits[0] == '+') digits.remove_prefix(1);
    double value = 0;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (digits.empty() || ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
    return value;
}

double requireNumber(std::string_view s) {
    if (std::optional<double> v = readNumber(s)) return *v;
    throw TconversionError("'" + std::string(trimBlanks(s)) + "' is not a valid floating point value");
}

// 15 significant digits, plain decimal notation, no trailing zeros.
std::string writeValue(double v) {
    char buffer[32];
    if (!std::isfinite(v)) return std::string(buffer, std::to_chars(buffer, buffer + sizeof buffer, v).ptr);
    // "d.dddddddddddddde±x": the digits and the exponent, then placed by hand.
    const char* end = std::to_chars(buffer, buffer + sizeof buffer, v, std::chars_format::scientific, 14).ptr;
    const std::string_view text(buffer, static_cast<std::size_t>(end - buffer));
    const std::size_t e = text.find('e');
    const bool negative = text[0] == '-';
    std::string digits;
    for (char c : text.substr(0, e))
        if (c >= '0' && c <= '9') digits.push_back(c);
    int exponent = 0;
    std::string_view expText = text.substr(e + 1);
    if (expText[0] == '+') expText.remove_prefix(1);
    std::from_chars(expText.data(), expText.data() + expText.size(), exponent);
    while (digits.size() > 1 && digits.back() == '0')
        digits.pop_back();
    if (digits == "0") return "0";
    std::string out = negative ? "-" : "";
    const int pointAt = exponent + 1; // digits before the decimal point
    if (pointAt <= 0) {
        out.append("0.").append(static_cast<std::size_t>(-pointAt), '0').append(digits);
    } else if (static_cast<std::size_t>(pointAt) >= digits.size()) {
        out.append(digits).append(static_cast<std::size_t>(pointAt) - digits.size(), '0');
    } else {
        out.append(digits, 0, static_cast<std::size_t>(pointAt)).append(".").append(digits, pointAt);
    }
    return out;
}

std::int64_t wholePart(double v) {
    if (!(std::fabs(v) < 9.2e18)) throw std::runtime_error("number too large for %");
    return static_cast<std::int64_t>(v);
}

double compute(double a, char op, double b) {
    switch (op) {
    case '+':
        return a + b;
    case '-':
        return a - b;
    case '*':
        return a * b;
    case '/':
        if (b == 0) throw std::runtime_error("division by zero");
        return a / b;
    case '%': {
        const std::int64_t x = wholePart(a), y = wholePart(b);
        if (y == 0) throw std::runtime_error("division by zero");
        return y == -1 ? 0.0 : static_cast<double>(x % y); // INT64_MIN % -1 would trap
    }
    default:
        throw std::runtime_error(std::string("operator not supported: ") + op);
    }
}

// Index of the operator to compute next, or npos.
std::size_t chooseOperator(std::string_view text) {
    std::size_t best = std::string_view::npos;
    long bestPriority = LONG_MIN;
    long depth = 0;
    for (std::size_t i = 1; i < text.size(); ++i) {
        long priority;
        switch (text[i]) {
        case '(':
            depth += 100;
            continue;
        case ')':
            depth -= 100;
            continue;
        case '*':
        case '/':
        case '%':
            priority = depth + 5;
            break;
        case '+':
        case '-':
            priority = depth + 3;
            break;
        default:
            continue;
        }
        if (priority > bestPriority) {
            bestPriority = priority;
            best = i;
        }
    }
    return best;
}

} // namespace

double calcExpression(std::string_view input) {
    std::string text(input);
    // Each step takes away an operator and puts back at most a sign; the bound only guards
    // against a text this reasoning missed.
    for (std::size_t steps = 0; steps <= 2 * input.size() + 8; ++steps) {
        const std::size_t op = chooseOperator(text);
        if (op == std::string::npos) return requireNumber(text);
        std::size_t first = op - 1;
        while (first > 0 && isNumberChar(text[first - 1]))
            --first;
        std::size_t last = op + 1; // one past the right operand
        if (last < text.size()) ++last;
        while (last < text.size() && isNumberChar(text[last]))
            ++last;
        const double a = readNumber(std::string_view(text).substr(first, op - first)).value_or(0.0);
        const double b = requireNumber(std::string_view(text).substr(op + 1, last - op - 1));
        const double value = compute(a, text[op], b);
        if (first > 0 && last < text.size() && text[first - 1] == '(' && text[last] == ')') {
            --first;
            ++last;
        }
        if (first == 0 && last == text.size()) return value;
        text.replace(first, last - first, writeValue(value));
    }
    throw std::runtime_error("expression too complex");
}

} // namespace kiv
