/*
 * Runs the periodic duties from one repeating timer and turns a quit request into the closing
 * path. A tick looks at the shared program state first, then does the short duties, the
 * once-a-second ones when they are due, and the window's last. A quit request is acted on once, so
 * quitHandler has to be set before it comes.
 */
#include "app/programTimer.h"

#include "app/commandActions.h"
#include "app/programState.h"
#include "handling/pages.h"
#include "handling/policing.h"
#include "httpserver/httpConn.h"
#include "httpserver/httpSrv.h"
#include "options/graph.h"
#include "options/optionsSession.h"
#include "options/settings.h"
#include "scripting/events.h"
#include "scripting/templates.h"
#include "vfs/additions.h"
#include "vfs/additionsTreeEdits.h"
#include "vfs/vfsSession.h"

#include <climits>

namespace kiv {

TprogramTimer::TprogramTimer(TeventLoop& loop, Tpolicing& policing) : timer(loop), policing(policing) {}

void TprogramTimer::start() {
    timer.start(interval, true, [this] { tick(); });
}

void TprogramTimer::stop() {
    timer.stop();
}

void TprogramTimer::tick() {
    TprogramState& state = programState();
    if (running || state.closing) return;
    if (state.quitRequested) {
        // Posted, so the closing runs outside this tick and may pump the loop itself.
        if (quitHandler) mainLoop().post(quitHandler);
        // Set even without a handler; later ticks then return above, so the handler is posted
        // once.
        state.closing = true;
        return;
    }
    running = true;
    // The destructor clears the flag also when a duty throws; left set, it would make every later
    // tick return at once.
    struct Tdone {
        bool& flag;
        ~Tdone() { flag = false; }
    } done{running};
    // Skipped ticks return before this, so seconds() counts ticks that ran, not the wall clock.
    ++ticks;
    everyTick();
    if (ticks % ticksPerSecond == 0) everySecond();
    if (windowDuties) windowDuties();
}

void TprogramTimer::everyTick() {
    policing.disposeClosed();
    addPendingPaths(nullptr);
    const ThttpSrv& srv = policing.srv;
    theGraph().timerTick(settings().graphRate, srv.bytesSent, srv.bytesReceived);
}

void TprogramTimer::everySecond() {
    policing.everySecond();
    applySendBuffers();
    sampleTransferSpeeds(policing.srv);
    manyItemsWarningTick();
    autoSaveTick();
    autoSaveOptionsTick();
    checkTemplateFile();
    checkEvents();
    runTimers(seconds());
}

// "-b" and "-B": the write size and the system send buffer of every sending connection.
void TprogramTimer::applySendBuffers() {
    const long long writeSize = sendTuning().writeSize, sendBuffer = sendTuning().sendBuffer;
    if (writeSize <= 0 && sendBuffer <= 0) return;
    // Capped before narrowing: 3000000000 becomes 2147483647 instead of wrapping to a negative
    // size.
    const int size = static_cast<int>(std::min<long long>(sendBuffer, INT_MAX));
    for (ThttpConn* c : policing.srv.conns) {
        if (c->state != csSendingBody) continue;
        if (sendBuffer > 0 && c->sndBufSize != size) c->setSndBuf(size);
        if (writeSize > 0) c->setWriteSize(static_cast<size_t>(writeSize));
    }
}

} // namespace kiv
