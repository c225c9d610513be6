/*
 * Keeps one process-wide copy of the options text and passes a rebuilt text to the iniChanged hook
 * only when it differs from that copy.
 */
#include "options/iniTable.h"

#include "options/optionsHooks.h"
#include "options/optionsText.h"
#include "platform/clock.h"

#include <chrono>
#include <optional>

namespace kiv {
namespace {

struct TiniState {
    std::string text;
    std::optional<Tclock::TsteadyPoint> built;
};

TiniState& ini() {
    static TiniState state;
    return state;
}

} // namespace

const std::string& iniText() {
    return ini().text;
}

void refreshIniTable(bool force) {
    auto& st = ini();
    auto now = programClock().steadyNow();
    if (!force && st.built && now - *st.built < std::chrono::seconds(5)) return;
    // Stamped before the comparison, so an unchanged text also holds off the next unforced
    // rebuild.
    st.built = now;
    std::string text = optionsToText();
    if (text == st.text) return;
    // Stored before the hook runs, so a handler that calls iniText() reads the new text.
    st.text = std::move(text);
    if (auto& changed = optionsHooks().iniChanged) changed(st.text);
}

} // namespace kiv
