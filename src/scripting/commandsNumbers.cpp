// Numbers, random choices and the time. Numbers are read and written with "." as the decimal
// point; text that does not read as a number ends the command with an empty result.

#include "scripting/commandsTime.h"
#include "scripting/scriptLib.h"
#include "util/calcExpression.h"
#include "util/dates.h"
#include "util/formats.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>

namespace kiv {
namespace {

// Each handler takes the macro call, converts its parameters to numbers and returns the result as
// text; none of them uses the macro data. The table at the end ties command names to handlers, and
// handlers that serve several names branch on the name in the call. The random commands draw from
// one shared engine, while the time command works on date numbers counted in days.
std::string cmdArithmetic(TmacroData&, TmacroCall& call) {
    const double a = call.parFloat(0);
    const double b = call.parFloat(1);
    if (call.name == "add") return formatNumber(a + b);
    if (call.name == "sub") return formatNumber(a - b);
    if (call.name == "mul") return formatNumber(a * b);
    // A zero divisor gives "0" rather than an infinity, whereas `mod` gives an empty text.
    return b == 0 ? "0" : formatNumber(a / b);
}

// The remainder takes the sign of the first number: -7 and 3 give -1.
std::string cmdMod(TmacroData&, TmacroCall& call) {
    const std::int64_t a = call.parInt(0);
    const std::int64_t b = call.parInt(1);
    if (b == 0) return {};
    return formatNumber(b == -1 ? std::int64_t(0) : a % b); // -1 would overflow the smallest a
}

std::string cmdMinMax(TmacroData&, TmacroCall& call) {
    double best = call.parFloat(0);
    for (std::size_t i = 1; i < call.count(); ++i) {
        const double v = call.parFloat(i);
        best = call.name == "min" ? std::min(best, v) : std::max(best, v);
    }
    return formatNumber(best);
}

std::string cmdAbs(TmacroData&, TmacroCall& call) {
    return formatNumber(std::fabs(call.parFloat(0)));
}

std::string cmdRound(TmacroData&, TmacroCall& call) {
    const double a = call.parFloat(0);
    // The clamp keeps the power of ten finite and above zero. Negative digits round to the left of
    // the point: 1234.567 gives 1234.57 with 2 digits and 1200 with -2.
    const auto digits = static_cast<int>(std::clamp<std::int64_t>(call.parInt(1, {}, 0), -308, 308));
    const double scale = std::pow(10.0, digits);
    const double scaled = std::round(a * scale) / scale;
    // A huge number times the scale can overflow to infinity; the number is then returned
    // unrounded.
    return formatNumber(std::isfinite(scaled) ? scaled : a);
}

std::string cmdCalc(TmacroData&, TmacroCall& call) {
    return formatNumber(calcExpression(call.main));
}

std::string cmdSmartSize(TmacroData&, TmacroCall& call) {
    return formatSize(call.parInt(0));
}

std::mt19937_64& randomEngine() {
    static std::mt19937_64 engine{std::random_device{}()};
    return engine;
}

// Both ends can be drawn. The swap is needed because the distribution requires low <= high.
std::int64_t randomBetween(std::int64_t low, std::int64_t high) {
    if (low > high) std::swap(low, high);
    return std::uniform_int_distribution<std::int64_t>(low, high)(randomEngine());
}

// Needs at least one parameter: with none, the range 0 to -1 would be swapped and could yield an
// index of -1.
std::string cmdRandom(TmacroData&, TmacroCall& call) {
    return call.params[static_cast<std::size_t>(randomBetween(0, std::int64_t(call.count()) - 1))];
}

std::string cmdRandomNumber(TmacroData&, TmacroCall& call) {
    // A single number N draws between 0 and N, so -5 gives -5 to 0.
    if (call.count() == 1) return formatNumber(randomBetween(0, call.parInt(0)));
    return formatNumber(randomBetween(call.parInt(0), call.parInt(1)));
}

// A named number, `fallback` when the parameter is absent; unreadable text ends the command.
double namedNumber(const TmacroCall& call, std::string_view name, double fallback) {
    const auto text = call.parEx(name);
    if (!text) return fallback;
    if (auto n = readNumber(*text)) return *n;
    throw TconversionError("'" + *text + "' is not a valid floating point value");
}

std::string cmdTime(TmacroData&, TmacroCall& call) {
    const std::string format = call.par(0, "format", true, "");
    // Both values are in days, so an offset of 0.5 means twelve hours later.
    const TdateTime moment = namedNumber(call, "when", nowLocal()) + namedNumber(call, "offset", 0);
    // "y" gives the bare date number, which a later call can take as `when`.
    if (format == "y") return formatNumber(moment);
    return formatDateTime(format.empty() ? "c" : format, moment);
}

// A new name given to a shared handler needs its own branch there: cmdArithmetic divides for any
// name it doesn't test, and cmdMinMax takes the maximum.
const TmacroCommand numberCommandList[] = {
    {"time", 0, cmdTime},
    {"abs", 1, cmdAbs},
    {"round", 1, cmdRound},
    {"calc", 1, cmdCalc},
    {"smart size", 1, cmdSmartSize},
    {"random number", 1, cmdRandomNumber},
    {"random", 1, cmdRandom},
    {"add", 2, cmdArithmetic},
    {"sub", 2, cmdArithmetic},
    {"mul", 2, cmdArithmetic},
    {"div", 2, cmdArithmetic},
    {"mod", 2, cmdMod},
    {"min", 2, cmdMinMax},
    {"max", 2, cmdMinMax},
};

} // namespace

const TmacroCommandTable numberCommands = numberCommandList;

} // namespace kiv
