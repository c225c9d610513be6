#include "folderServer.h"

#include "folderTarget.h"
#include "httpserver/httpSrv.h"

#include <sys/stat.h>
#include <utility>

namespace kiv {
namespace {

// Why a file could not be opened: the common 404 when there is no file of that name, 403 when
// there is one but it cannot be read. Asked only after a failed open, so a served file costs no
// extra system call.
TreplyMode openFailure(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) ? rmDeny : rmNotFound;
}

void fillReply(const std::string& folder, ThttpConn& conn) {
    ThttpReply& reply = conn.reply;
    const ThttpMethod method = conn.request.method;
    if (method != ThttpMethod::GET && method != ThttpMethod::HEAD) {
        reply.mode = rmMethodNotAllowed;
        reply.addHeader("Allow: GET, HEAD");
        return;
    }
    TfolderTarget target = folderTarget(conn.request.url);
    if (target.kind != TfolderTarget::tkFile) {
        reply.mode = target.kind == TfolderTarget::tkBad ? rmBadRequest : rmNotFound;
        return;
    }
    std::string path = folder + '/' + target.path;
    // The file stream refuses folders, so one open tells a servable file from the rest; its
    // descriptor lets the library hand large bodies to sendfile.
    std::unique_ptr<TfileStream> file = TfileStream::open(path);
    if (!file) {
        reply.mode = openFailure(path);
        return;
    }
    reply.mode = method == ThttpMethod::HEAD ? rmHeadOnly : rmHeadAndBody;
    reply.contentType = contentTypeFor(target.path);
    reply.addHeader("Accept-Ranges: bytes");
    reply.bodyMode = bmStream;
    reply.bodyStream = std::move(file);
}

void answer(const std::string& folder, ThttpConn& conn) {
    fillReply(folder, conn);
    // The library closes the connection after an error reply, or when the client did not ask to
    // keep it. Saying so lets an HTTP/1.1 client open a new connection instead of sending its
    // next request into one that is closing.
    const TreplyMode mode = conn.reply.mode;
    if (!conn.persistent || (mode != rmHeadAndBody && mode != rmHeadOnly))
        conn.reply.addHeader("Connection: close");
}

} // namespace

void serveFolder(ThttpSrv& srv, std::string folder) {
    srv.onEvent = [folder = std::move(folder)](TsrvEvent event, ThttpConn* conn) {
        if (event == evRequestReady && conn) answer(folder, *conn);
    };
}

} // namespace kiv
