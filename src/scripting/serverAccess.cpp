/*
 * Creates the shared record on first call, whatever the start-up order.
 */
#include "scripting/serverAccess.h"

namespace kiv {

TserverAccess& serverAccess() {
    static TserverAccess access;
    return access;
}

} // namespace kiv
