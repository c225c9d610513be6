// Starting and stopping the server: the choice of the address and port to listen on, the
// switch of the management interface, and the restart after the port or address changed.
//
// They read "port" and "listen-on" from the settings and talk to the owner through
// util/ownerInterface.h. Single-threaded.
#pragma once

#include <string>
#include <vector>

namespace kiv {

class ThttpSrv;
class Tpolicing;
class Tstatistics;

// The ports tried in order when no "port" is set; "0" lets the system choose.
const std::vector<std::string>& defaultPorts();

// "listen-on" as it can be used: kept when it is one of `localAddresses` or "127.0.0.1",
// else "" (every address).
std::string usableListenAddress(const std::string& listenOn, const std::vector<std::string>& localAddresses);

// The message shown when no port could be opened; `ownerProgram` is the file name of the program
// that holds the port, "" when unknown.
std::string cannotOpenPortMessage(const std::string& ownerProgram);
// The file name of the program listening on `port`, "" when unknown or not a port number.
std::string portOwnerProgram(const std::string& port);

// A port given for this run only (kivd's "--port"): every start uses it in place of the
// option "port", which keeps its value; empty for none.
std::string& portOfThisRun();

// Starts listening unless the server already does: clears an unusable "listen-on" in the
// settings, then tries the port of this run or "port" alone when set, else each of `ports` in
// order. On success the
// statistics note the start for the uptime. False when nothing listens (the server stays
// stopped; the caller shows cannotOpenPortMessage).
bool startServer(ThttpSrv& srv, Tstatistics& stats, const std::vector<std::string>& ports = defaultPorts());

// The menu's switch. Listening: stop, then, when connections remain, ask "There are %d
// connections open..." and kick them all on Yes. Not listening: startServer, telling the owner
// when it fails. Returns whether the server listens afterwards.
bool toggleServer(Tpolicing& policing, Tstatistics& stats);

// After "port" or "listen-on" changed while listening: stop and listen again on the same port
// and the new address. False (and stopped) when listening fails.
bool restartServer(ThttpSrv& srv);

// Plugs the server switch into the options hooks: the options text reads the server's state
// and switches it (without questions) through startServer and stop.
void installServerHooks(ThttpSrv& srv, Tstatistics& stats);

} // namespace kiv
