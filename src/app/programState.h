#pragma once
// The run-time flags of the program as a whole. Main thread only.

namespace kiv {

struct TprogramState {
    // The program timer closes the program at its next tick (set by "-q", uninstalling, the
    // no-download time-out and the end of the session).
    bool quitRequested = false;
    // The session ends (SIGTERM, SIGINT, SIGHUP): an unsaved file system goes to "~temp.vfs".
    bool shuttingDown = false;
    // The closing path has begun; the timer's duties no longer run.
    bool closing = false;
};

inline TprogramState& programState() {
    static TprogramState state;
    return state;
}

} // namespace kiv
