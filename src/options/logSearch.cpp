/*
 * Delays the search while a pattern is being typed and times each search to set the next delay.
 * Typing sets a due time, and the search that follows, from tick() or next(), clears it.
 */
#include "options/logSearch.h"

#include "platform/clock.h"

#include <algorithm>

namespace kiv {

TlogSearch::TlogSearch(Tclock& clock) : clock(clock) {}

TlogSearch::TlogSearch() : TlogSearch(programClock()) {}

void TlogSearch::typed(std::string pattern) {
    text = std::move(pattern);
    // A search of 300 ms gives a pause of 600 ms; one of 1.5 s is held to 2 s.
    auto pause = std::min<std::chrono::steady_clock::duration>(2 * lastDuration, std::chrono::seconds(2));
    dueAt = clock.steadyNow() + pause;
}

std::optional<TlogMatch> TlogSearch::tick(const TlogScreen& screen, TlogPos caret) {
    if (!dueAt || clock.steadyNow() < *dueAt) return std::nullopt;
    dueAt.reset();
    return timedFind(screen, caret, true);
}

std::optional<TlogMatch> TlogSearch::next(const TlogScreen& screen, TlogPos selectionStart, bool forward) {
    dueAt.reset();
    // Without this step the selected match would be found again.
    if (forward) ++selectionStart.col;
    return timedFind(screen, selectionStart, forward);
}

std::optional<TlogMatch> TlogSearch::timedFind(const TlogScreen& screen, TlogPos from, bool forward) {
    auto start = clock.steadyNow();
    auto m = screen.find(text, from, forward);
    lastDuration = clock.steadyNow() - start;
    return m;
}

} // namespace kiv
