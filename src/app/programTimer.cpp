#include "app/programTimer.h"

#include "handling/pages.h"
#include "handling/policing.h"
#include "options/optionsSession.h"
#include "scripting/events.h"
#include "scripting/templates.h"
#include "vfs/additions.h"

namespace kiv {

TprogramTimer::TprogramTimer(TeventLoop& loop, Tpolicing& policing) : timer(loop), policing(policing) {}

void TprogramTimer::start() {
    timer.start(interval, true, [this] { tick(); });
}

void TprogramTimer::stop() {
    timer.stop();
}

void TprogramTimer::tick() {
    if (running) return;
    running = true;
    struct Tdone {
        bool& flag;
        ~Tdone() { flag = false; }
    } done{running};
    ++ticks;
    everyTick();
    if (ticks % ticksPerSecond == 0) everySecond();
    if (windowDuties) windowDuties();
}

void TprogramTimer::everyTick() {
    policing.disposeClosed();
    addPendingPaths(nullptr);
}

void TprogramTimer::everySecond() {
    policing.everySecond();
    sampleTransferSpeeds(policing.srv);
    checkTemplateFile();
    checkEvents();
    runTimers(seconds());
    autoSaveOptionsTick();
}

} // namespace kiv
