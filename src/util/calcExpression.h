#pragma once
// The arithmetic of the calc macro: numbers with an optional "." fraction, + - * / %, and
// parentheses, evaluated by repeated rewriting of the text (the operator of highest priority is
// computed and its span replaced by the value with up to 15 significant digits, until one
// number is left). Meant for ordinary arithmetic; see the source for the rules on odd texts.

#include <string_view>

namespace kiv {

// Raises std::runtime_error "division by zero" and TconversionError for operands that are not
// numbers.
double calcExpression(std::string_view text);

} // namespace kiv
