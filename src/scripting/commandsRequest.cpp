// The request being answered, its reply, and the server's other connections. Everything read
// from the request comes from outside, so it is HTML-escaped and its markers escaped before a
// page shows it.

#include "handling/connData.h"
#include "scripting/serverAccess.h"
#include "httpserver/httpConn.h"
#include "httpserver/httpSrv.h"
#include "httpserver/speedLimiter.h"
#include "httpserver/textFunctions.h"
#include "scripting/commandsFiles.h"
#include "scripting/parserLib.h"
#include "scripting/symbols.h"
#include "util/addressMasks.h"
#include "util/dates.h"
#include "util/encodings.h"
#include "util/masks.h"
#include "util/textOps.h"

#include <algorithm>
#include <cstdio>
#include <memory>

namespace kiv {

// A cookie value keeps to one value: ";" and "," would end it and start attributes of the
// value's own choosing, so they are percent-encoded too (the reader decodes them again).
std::string cookieValue(const std::string& value) {
    return replacePairs(urlEncode(value, false, true), {{";", "%3B"}, {",", "%2C"}});
}

namespace {

ThttpConn& needConn(const TmacroData& md) {
    TconnData& data = needConnection(md);
    if (!data.conn) throw EmacroError(msgCannotBeUsedHere);
    return *data.conn;
}

// A value that names a variable: stored there, and the command gives nothing.
std::string toVarOrResult(TmacroCall& call, std::string value) {
    if (auto var = call.parEx("var")) {
        call.setVar(*var, std::move(value));
        return {};
    }
    return value;
}

std::string cmdHeader(TmacroData& md, TmacroCall& call) {
    return outsideText(needConn(md).request.getHeader(call.main));
}

std::string cmdUrlvar(TmacroData& md, TmacroCall& call) {
    return toVarOrResult(call, urlVarValue(md, call.main));
}

std::string cmdPostvar(TmacroData& md, TmacroCall& call) {
    const std::string* value = needConnection(md).postVars.find(call.main);
    return toVarOrResult(call, value ? outsideText(*value) : std::string());
}

// ---- cookies

// Header text must stay on its line whatever a template puts together.
std::string oneLine(std::string_view s) {
    std::string out(trimBlanks(s));
    std::erase_if(out, [](char c) { return c == '\r' || c == '\n'; });
    return out;
}

// "2024-05-06", "2024-05-06 07:08" or "2024-05-06 07:08:09" (also with "/" or "T"), local time.
std::optional<TdateTime> readDateText(const std::string& text) {
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
    char sep1 = 0, sep2 = 0, sep3 = 0;
    const int n = std::sscanf(text.c_str(), "%4d%c%2d%c%2d%c%2d:%2d:%2d", &y, &sep1, &mo, &sep2, &d, &sep3,
                              &h, &mi, &s);
    if (n < 5 || sep1 != sep2 || (sep1 != '-' && sep1 != '/') || mo < 1 || mo > 12 || d < 1 || d > 31)
        return std::nullopt;
    if (n > 5 && sep3 != ' ' && sep3 != 'T') return std::nullopt;
    if (h > 23 || mi > 59 || s > 59) return std::nullopt;
    return encodeDateTime(y, mo, d, h, mi, s);
}

// The expiry as an HTTP date: "+N" or "-N" days from now, a date-time number or a date-time
// text, all local; any other text is written as it stands.
std::string expiresText(const std::string& value) {
    std::optional<TdateTime> local;
    if (value.starts_with('+') || value.starts_with('-')) {
        if (auto days = readNumber(value)) local = nowLocal() + *days;
    } else if (auto number = readNumber(value)) {
        local = dateFromNumber(*number);
    } else {
        local = readDateText(value);
    }
    return local ? httpDate(localToGMT(*local)) : value;
}

std::string setCookieLine(const TmacroCall& call, const std::string& value) {
    std::string line = "Set-Cookie: " + lowerCase(oneLine(call.main)) + "=" + cookieValue(value) + "; ";
    for (std::size_t i = 1; i < call.count(); ++i) {
        const std::string param = oneLine(call.params[i]);
        if (param.empty() || lowerCase(param).starts_with("value=")) continue;
        const std::size_t eq = param.find('=');
        const std::string name = lowerCase(trimBlanks(std::string_view(param).substr(0, eq)));
        if (eq == std::string::npos) {
            line += name + "; ";
            continue;
        }
        const std::string attribute(trimBlanks(std::string_view(param).substr(eq + 1)));
        line += name + "=" + (name == "expires" ? expiresText(attribute) : attribute) + "; ";
    }
    return line;
}

std::string cmdCookie(TmacroData& md, TmacroCall& call) {
    ThttpConn& conn = needConn(md);
    const std::optional<std::string> value = call.parEx("value");
    if (!value) return outsideText(conn.request.getCookie(call.main));
    conn.reply.addHeader(setCookieLine(call, *value));
    return {};
}

// ---- the reply

std::string cmdAddHeader(TmacroData& md, TmacroCall& call) {
    ThttpConn& conn = needConn(md);
    const std::string line = call.main;
    const std::string after(trimBlanks(textAfter(":", line)));
    if (startsWithIgnoringCase(line, "Content-Type:"))
        conn.reply.contentType = after;
    else if (startsWithIgnoringCase(line, "Location:")) {
        conn.reply.mode = rmRedirect;
        conn.reply.url = after;
    } else
        conn.reply.addHeader(line);
    return {};
}

std::string cmdMime(TmacroData& md, TmacroCall& call) {
    needConn(md).reply.contentType = call.main;
    return {};
}

// ---- connections

std::vector<ThttpConn*> liveConnections() {
    if (!serverAccess().srv) return {};
    return serverAccess().srv->conns;
}

std::string cmdDisconnect(TmacroData& md, TmacroCall& call) {
    if (call.count() == 0 || (call.count() == 1 && call.main.empty())) {
        needConn(md).disconnect();
        return {};
    }
    const std::string ip = call.par(0, "ip", true, "");
    const std::string port = call.par(1, "port", true, "");
    if (ip.empty()) return {};
    for (ThttpConn* conn : liveConnections())
        if (addressMaskMatch(ip, conn->address) && (port.empty() || fileMaskMatch(port, conn->port)))
            conn->disconnect();
    return {};
}

std::string cmdDisconnectionReason(TmacroData& md, TmacroCall& call) {
    TconnData& data = needConnection(md);
    std::string previous = data.disconnectReason;
    if (call.count() > 0) data.disconnectReason = call.main;
    return previous;
}

std::string cmdCurrentDownloads(TmacroData& md, TmacroCall& call) {
    const Tfile* node = nullptr;
    if (auto file = call.parEx("file"); file && sameIgnoringCase(*file, "this")) {
        node = md.item ? md.item : (md.connData ? md.connData->lastFile : nullptr);
        if (!node) return "0";
    }
    if (!serverAccess().downloads) return "0";
    const std::string user = call.parEx("user").value_or("");
    const std::string ip = call.parEx("ip").value_or("");
    return std::to_string(serverAccess().downloads(ip, user, node));
}

std::string cmdSpeedLimitForAddress(TmacroData&, TmacroCall& call) {
    if (call.main.empty() || !serverAccess().setAddressSpeed) return {};
    serverAccess().setAddressSpeed(call.main, call.parFloat(1, {}, -1));
    return {};
}

// The limiters scripts give single connections. The request handling's record has no place for
// one, so they are kept here, each with the connection it was made for, and dropped (and taken
// off the server) once that connection is no longer among the server's.
struct TconnLimiter {
    ThttpConn* conn;
    ThttpSrv* srv;
    std::unique_ptr<TspeedLimiter> limiter;
};

std::vector<TconnLimiter>& connLimiters() {
    static std::vector<TconnLimiter> list;
    return list;
}

bool serverHas(const ThttpSrv& srv, const ThttpConn* conn) {
    auto has = [conn](const std::vector<ThttpConn*>& list) {
        return std::find(list.begin(), list.end(), conn) != list.end();
    };
    return has(srv.conns) || has(srv.disconnecting) || has(srv.offlines);
}

// Only the limiters of `srv` are looked at: another server may be gone already.
void dropGoneLimiters(ThttpSrv& srv) {
    std::erase_if(connLimiters(), [&srv](TconnLimiter& l) {
        if (l.srv != &srv || serverHas(srv, l.conn)) return false;
        std::erase(l.srv->limiters, l.limiter.get());
        return true;
    });
}

std::string cmdSpeedLimitForConnection(TmacroData& md, TmacroCall& call) {
    ThttpConn& conn = needConn(md);
    const std::int32_t speed = limiterSpeed(call.parFloat(0, {}, -1));
    dropGoneLimiters(conn.srv);
    auto& list = connLimiters();
    auto found = std::find_if(list.begin(), list.end(),
                              [&](const TconnLimiter& l) { return l.conn == &conn && l.srv == &conn.srv; });
    if (found != list.end() &&
        std::find(conn.limiters.begin(), conn.limiters.end(), found->limiter.get()) != conn.limiters.end()) {
        found->limiter->setMaxSpeed(speed);
        return {};
    }
    if (found != list.end()) {
        std::erase(found->srv->limiters, found->limiter.get());
        list.erase(found);
    }
    auto limiter = std::make_unique<TspeedLimiter>(speed);
    conn.limiters.push_back(limiter.get());
    conn.srv.limiters.push_back(limiter.get());
    list.push_back({&conn, &conn.srv, std::move(limiter)});
    return {};
}

const TmacroCommand requestCommandList[] = {
    {"header", 1, cmdHeader},
    {"urlvar", 1, cmdUrlvar},
    {"postvar", 1, cmdPostvar},
    {"cookie", 2, cmdCookie},
    {"add header", 1, cmdAddHeader},
    {"mime", 1, cmdMime},
    {"disconnect", 0, cmdDisconnect},
    {"disconnection reason", 0, cmdDisconnectionReason},
    {"current downloads", 0, cmdCurrentDownloads},
    {"set speed limit for address", 1, cmdSpeedLimitForAddress},
    {"set speed limit for connection", 1, cmdSpeedLimitForConnection},
};

} // namespace

const TmacroCommandTable requestCommands = requestCommandList;

} // namespace kiv
