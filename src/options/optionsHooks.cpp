/*
 * Holds the program's one set of hooks, created empty on first use.
 */
#include "options/optionsHooks.h"

namespace kiv {

ToptionsHooks& optionsHooks() {
    static ToptionsHooks hooks;
    return hooks;
}

} // namespace kiv
