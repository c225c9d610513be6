#pragma once
// Timers of the event scripts: sections of the events file whose name holds "every N [unit]"
// or "at H:M" run on their own once a second check.
//
// "every" counts in the whole seconds of the program's uptime: "every 30", "every 5 minutes",
// "every 1:30" (90 seconds), "every 2 h". A timer runs when the uptime is a multiple of its
// period, so "every 10 seconds" runs at 10, 20, 30 ... A period that rounds to no whole second
// never runs.
//
// "at 14:05" runs during that minute of the local time, once: it waits more than 0.9 days
// before running again, so the check every second of the minute fires it only on the first.
// What it last ran is kept for the program's run only; a restart may run it again.

#include "platform/clock.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace kiv {

struct TtimerSpec {
    enum Tkind { tkEvery, tkAt };
    Tkind kind = tkEvery;
    long long period = 0; // "every": seconds, rounded; 0 when it never runs
    int hour = -1;        // "at": local hour and minute; -1 when the number is out of range
    int minute = -1;
};

// The timer a section name describes, or nothing for an ordinary event name. The name is
// searched, ignoring case, for "every NUMBER[:N[:N]] [UNIT]" or "at H:M" anywhere in it. The
// unit's first letter chooses hours (h) or minutes (m); anything else means seconds. Pure.
std::optional<TtimerSpec> parseTimerName(std::string_view name);

class TeventTimers {
public:
    using TsectionRunner = std::function<void(const std::string& section)>;

    // Runs, in order, every section of `sections` that is a timer due now. `uptimeSeconds` is
    // the program timer's count of whole seconds; `clock` gives the local time for "at".
    void run(const std::vector<std::string>& sections, long long uptimeSeconds, const Tclock& clock,
             const TsectionRunner& runSection);
    // Forgets when the "at" timers last ran.
    void reset() { lastRun.clear(); }

private:
    bool atIsDue(const std::string& section, const TtimerSpec& spec, const Tclock& clock);

    // Section name -> seconds since 1970 (UTC) of its last run.
    std::unordered_map<std::string, std::int64_t> lastRun;
};

} // namespace kiv
