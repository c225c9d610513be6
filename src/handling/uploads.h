#pragma once
// Files a visitor uploads through a multipart form into a real folder. The server library hands
// each file part over as three post events (begin, data chunks, end); for each part this decides
// whether and where it may be written, writes it chunk by chunk while the disk has room, and
// records one TuploadResult in the connection's record, which the "upload-results" page lists
// once the POST is complete.
//
// One file is open per connection at a time (TconnData::uploadFile); a new part closes the
// previous one. A part that is refused is read and discarded; the other parts of the same POST
// are still handled. A connection that closes in the middle of a file leaves a partial file,
// which abandonUpload deletes or renames as the options say.
//
// Main thread only, inside the connection's notifications. The handlers must not throw into the
// library; it discards what they throw anyway, so a failure can only lose the current part.
#include "httpserver/events.h"

#include <string>
#include <string_view>

namespace kiv {

struct TconnData;
class Tpolicing;

// The name filter used for folders that set none: every name except these.
inline constexpr const char* defaultUploadFilter = "\\kiv.*;index.htm*;default.htm*;descript.ion;*.md5";

// The three post events of a file part. `data.conn` must be set; the post being parsed is read
// from it (filename, data, partSize).
void uploadFileBegin(TconnData& data);
void uploadFileData(TconnData& data);
void uploadFileEnd(TconnData& data);
// Routes evUploadFileBegin/Data/End to the handlers above; other events are ignored.
void uploadEvent(TsrvEvent event, TconnData& data);

// Closes the open upload file, if any.
void closeUpload(TconnData& data);
// For an open upload file: closes it, then deletes it ("delete-partial-uploads") or renames it
// as "rename-partial-uploads" says (a suffix, or a name pattern with "%name%").
void abandonUpload(TconnData& data);

// --- pure pieces ---

// The destination when "number-files-on-upload" finds `name` taken in the disk folder `folder`:
// "folder/base (n)ext" for the first n from 1 that does not exist. The extension is the last dot
// on ("" without one).
std::string numberedUploadPath(const std::string& folder, std::string_view name);
// Where a partial file `dest` goes under the option text `rename` (not empty): with "%name%"
// (any case) the text in the same folder, every "%name%" replaced by the file name; otherwise
// `dest` followed by the text.
std::string partialUploadName(const std::string& dest, std::string_view rename);
// Whether an uploaded `name` may be written into a folder with upload filter `filter` ("" for
// the default filter).
bool uploadNameAllowed(std::string_view name, std::string_view filter);

// Installs the handlers: the post events into dispatchHooks(), abandonUpload into the policing
// hooks (for connections that close mid-file). Called once at start-up.
void installUploadHooks(Tpolicing& policing);

} // namespace kiv
