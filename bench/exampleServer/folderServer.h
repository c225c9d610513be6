#pragma once

// The example server's whole application: answers every request of a ThttpSrv from the regular
// files of one folder. It uses nothing but the server library, so what it measures is the
// library's own cost.

#include <string>

namespace kiv {

class ThttpSrv;

// Installs the event handler on `srv`. `folder` is the absolute path of the served folder,
// without a trailing "/". GET and HEAD of a file below it are answered with the file (ranges
// and keep-alive as the library handles them); a folder or a missing file gives 404, a file
// that cannot be read 403, a target that tries to leave the folder 400, other methods 405.
void serveFolder(ThttpSrv& srv, std::string folder);

} // namespace kiv
