#include "scripting/eventTimers.h"

#include "platform/asciiText.h"
#include "platform/regex.h"

#include <charconv>
#include <chrono>
#include <cmath>

namespace kiv {

namespace {

// Groups: 1 the "every" form, 2 its number, 4 and 6 further numbers after colons, 7 the unit
// word; 8 the "at" form, 9 its hour and 10 its minute.
const char* const timerExpression = "(every +([0-9.]+)(:(\\d+)(:(\\d+))?)? *([a-z]*))|(at (\\d+):(\\d+))";

const Tregex& timerRegex() {
    static const Tregex regex(timerExpression, "i");
    return regex;
}

// A decimal number of digits and dots; nothing when it does not read as one ("1.2.3", ".").
std::optional<double> readDecimal(std::string_view text) {
    double value = 0;
    auto [end, error] =
        std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::fixed);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// A small count of digits (hour, minute, seconds after a colon); -1 past what a clock shows.
int readSmall(std::string_view digits) {
    int value = 0;
    auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    return error == std::errc() && end == digits.data() + digits.size() ? value : -1;
}

long long everyPeriod(const TregexMatch& m) {
    std::optional<double> period = readDecimal(m.group(2));
    if (!period) return 0;
    for (std::size_t group : {4, 6}) {
        if (!m.matched(group)) break;
        int more = readSmall(m.group(group));
        if (more < 0) return 0;
        *period = *period * 60 + more;
    }
    std::string_view unit = m.group(7);
    char first = unit.empty() ? 's' : foldAscii(unit.front());
    if (first == 'H')
        *period *= 3600;
    else if (first == 'M')
        *period *= 60;
    // Beyond any uptime the program can reach, and too big to round safely.
    if (!std::isfinite(*period) || *period > 1e15) return 0;
    return std::llround(*period);
}

std::int64_t unixSeconds(Tclock::TwallPoint at) {
    return std::chrono::duration_cast<std::chrono::seconds>(at.time_since_epoch()).count();
}

} // namespace

std::optional<TtimerSpec> parseTimerName(std::string_view name) {
    TregexMatch m;
    if (!timerRegex().search(name, 0, m)) return std::nullopt;
    TtimerSpec spec;
    if (m.matched(1)) {
        spec.period = everyPeriod(m);
        return spec;
    }
    spec.kind = TtimerSpec::tkAt;
    spec.hour = readSmall(m.group(9));
    spec.minute = readSmall(m.group(10));
    return spec;
}

bool TeventTimers::atIsDue(const std::string& section, const TtimerSpec& spec, const Tclock& clock) {
    using namespace std::chrono;
    const auto local = clock.localNow();
    const auto sinceMidnight = duration_cast<minutes>(local - floor<days>(local)).count();
    if (spec.hour != sinceMidnight / 60 || spec.minute != sinceMidnight % 60) return false;
    const std::int64_t now = unixSeconds(clock.utcNow());
    // 0.9 days: the whole minute passes without a second run, and tomorrow's still comes.
    constexpr std::int64_t minimumGap = 86400 * 9 / 10;
    auto last = lastRun.find(section);
    if (last != lastRun.end() && now - last->second <= minimumGap) return false;
    lastRun[section] = now;
    return true;
}

void TeventTimers::run(const std::vector<std::string>& sections, long long uptimeSeconds, const Tclock& clock,
                       const TsectionRunner& runSection) {
    for (const std::string& section : sections) {
        std::optional<TtimerSpec> spec = parseTimerName(section);
        if (!spec) continue;
        bool due = spec->kind == TtimerSpec::tkEvery ? spec->period > 0 && uptimeSeconds % spec->period == 0
                                                     : atIsDue(section, *spec, clock);
        if (due) runSection(section);
    }
}

} // namespace kiv
