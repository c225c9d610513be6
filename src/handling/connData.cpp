/*
 * Attaches a record to a new connection and tracks the node of its current reply, through a plain
 * pointer and, when the node is temporary, an owning one as well.
 */
#include "handling/connData.h"

#include "httpserver/httpConn.h"
#include "options/statistics.h"
#include "vfs/file.h"

#include <stdexcept>

namespace kiv {

TconnData::TconnData() = default;

void TconnData::setLastFile(TnodeHandle& node) {
    if (node.get() == lastFile) return;
    // Must come before the assignment, since it nulls lastFile and frees an owned node.
    releaseLastFile();
    lastFile = node.get();
    if (node.ownsNode()) ownedLastFile = node.release();
}

void TconnData::releaseLastFile() {
    lastFile = nullptr;
    ownedLastFile.reset();
}

TconnData& attachConnData(ThttpConn& conn, double now) {
    if (conn.data) throw std::logic_error("connection already has a record");
    auto* data = new TconnData;
    data->conn = &conn;
    data->address = conn.address;
    data->time = data->lastActivity = now;
    conn.data = static_cast<TconnRecord*>(data);
    return *data;
}

} // namespace kiv
