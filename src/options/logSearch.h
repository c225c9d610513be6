// The log pane's search box without the box: when a typed pattern is searched, and where the
// next and the previous match are. Typing does not search at once: the search waits for a
// pause of twice the duration of the previous search (at most 2 seconds), so a long log does
// not slow down typing. The window calls tick() from its timer and selects what it returns.
#pragma once

#include "options/logScreen.h"

#include <chrono>
#include <optional>
#include <string>

namespace kiv {

class Tclock;

class TlogSearch {
public:
    explicit TlogSearch(Tclock& clock);
    TlogSearch();

    // The search box now holds `pattern`.
    void typed(std::string pattern);
    const std::string& pattern() const { return text; }
    // Runs the search that typing made due, trying the pattern at the caret first; nothing when
    // no search is due or nothing matches.
    std::optional<TlogMatch> tick(const TlogScreen& screen, TlogPos caret);
    // Enter and the arrow buttons: the next match after the selection's start, or the previous
    // one before it, wrapping around at the ends.
    std::optional<TlogMatch> next(const TlogScreen& screen, TlogPos selectionStart, bool forward);

private:
    std::optional<TlogMatch> timedFind(const TlogScreen& screen, TlogPos from, bool forward);

    Tclock& clock;
    std::string text;
    std::optional<std::chrono::steady_clock::time_point> dueAt;
    std::chrono::steady_clock::duration lastDuration{};
};

} // namespace kiv
