/*
 * Keeps one shared hook set and forwards raised events to whatever is installed there.
 */
#include "scripting/eventHooks.h"

namespace kiv {

TeventHooks& eventHooks() {
    static TeventHooks hooks;
    return hooks;
}

std::string runEventScript(std::string_view name, TconnData* data, const TeventSymbols& symbols) {
    const TeventHooks& hooks = eventHooks();
    // Calling an empty std::function throws std::bad_function_call, so it is tested first.
    return hooks.run ? hooks.run(name, data, symbols) : std::string();
}

} // namespace kiv
