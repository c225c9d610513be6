// fuzz-links: kiv_scripting kiv_handling
//
// Timer names of the events file. Bit 0 of the first byte picks the input:
// - any section name: reading it must not fail, give only the values a timer can hold, and not
//   depend on letter case;
// - a name built from the bytes (a number, a unit, an hour and a minute): it must read as that
//   period or that time of day.

#include "scripting/eventTimers.h"

#include "platform/asciiText.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

namespace {

using namespace kiv;

bool sameSpec(const std::optional<TtimerSpec>& a, const std::optional<TtimerSpec>& b) {
    if (a.has_value() != b.has_value()) return false;
    return !a ||
           (a->kind == b->kind && a->period == b->period && a->hour == b->hour && a->minute == b->minute);
}

void anyName(std::string_view name) {
    const std::optional<TtimerSpec> spec = parseTimerName(name);
    if (spec) {
        if (spec->period < 0 || spec->hour < -1 || spec->minute < -1) std::abort();
        if (spec->kind == TtimerSpec::tkEvery && (spec->hour != -1 || spec->minute != -1)) std::abort();
        if (spec->kind == TtimerSpec::tkAt && spec->period != 0) std::abort();
    }
    if (!sameSpec(spec, parseTimerName(upperCase(name))) || !sameSpec(spec, parseTimerName(lowerCase(name))))
        std::abort();
}

void builtName(const std::uint8_t* data, std::size_t size) {
    if (size < 5) return;
    struct Tunit {
        const char* text;
        long long seconds;
    };
    static const Tunit units[] = {{"", 1},    {" seconds", 1}, {"sec", 1},   {" minutes", 60},
                                  {" M", 60}, {"min", 60},     {" h", 3600}, {" Hours", 3600}};
    const unsigned number = data[0] | data[1] << 8;
    const Tunit& unit = units[data[2] % std::size(units)];
    const std::string prefix = data[2] & 0x80 ? "[backup] " : "";
    const auto every = parseTimerName(prefix + "Every " + std::to_string(number) + unit.text);
    if (!every || every->kind != TtimerSpec::tkEvery || every->period != number * unit.seconds) std::abort();

    const int hour = data[3], minute = data[4];
    const auto at = parseTimerName(prefix + "at " + std::to_string(hour) + ":" + std::to_string(minute));
    if (!at || at->kind != TtimerSpec::tkAt || at->hour != hour || at->minute != minute) std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    if (data[0] & 1)
        builtName(data + 1, size - 1);
    else
        anyName(std::string_view(reinterpret_cast<const char*>(data + 1), size - 1));
    return 0;
}
