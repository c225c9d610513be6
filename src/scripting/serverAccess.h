#pragma once
// What macro commands may ask of the running server: its connections, the downloads under way and
// the per-address speed limits. The request handling fills this in while it polices a server, so
// the scripting layer needs nothing from the layers above it; empty, commands see no server.

#include <functional>
#include <string>
#include <string_view>

namespace kiv {

class ThttpSrv;
class Tfile;

struct TserverAccess {
    ThttpSrv* srv = nullptr;
    // Downloads under way, by address mask, user and node (each optional), as "current downloads".
    std::function<int(std::string_view ip, std::string_view user, const Tfile* node)> downloads;
    // Sets the speed limit of an address in kilobytes per second (negative: none).
    std::function<void(std::string_view address, double kbPerSecond)> setAddressSpeed;
};

// The program's one server as the commands see it. Main thread only.
TserverAccess& serverAccess();

} // namespace kiv
