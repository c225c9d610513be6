// Pages made from template sections: error and refusal pages (wrapped in "error-page"), the
// upload form, the upload results, the progress page of one address's transfers and any other
// section asked for by name. getPage fills the connection's reply; the section-specific symbols
// reach the macro engine through the context's table, with every outside name HTML-escaped.
//
// Main thread only; the progress page reads the other connections' live state.
#pragma once

#include "httpserver/reply.h"

#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

namespace kiv {

class Tfile;
class Ttpl;
class ThttpConn;
class ThttpSrv;
struct TconnData;
struct TuploadResult;

// The reply mode a section sets: the refusal sections their error modes, any other section
// rmHeadAndBody. Sections with an error mode are wrapped in "error-page".
TreplyMode pageReplyMode(std::string_view section);

// Builds the reply of the connection from `section` of `tpl`; without a template, the one of
// `folder` (of the root when `folder` is null) is composed for this page and freed after. When
// the template has no such section nothing changes, false is returned and the caller decides.
// `tpl` and `folder` are borrowed.
bool getPage(std::string_view section, TconnData& data, Ttpl* tpl = nullptr, Tfile* folder = nullptr);

// The section-specific symbols, exposed for the page builders and tests.
// "%upload-files%": the section "upload-file" ten times, "%idx%" numbered 1 to 10.
std::string uploadFilesSymbol(Ttpl& tpl);
// "%uploaded-files%": one "upload-success" or "upload-failed" per result, in order. `folder`
// (may be null) gives "%item-resource%".
std::string uploadedFilesSymbol(Ttpl& tpl, const std::vector<TuploadResult>& results, const Tfile* folder);
// "%progress-files%": the transfers of the connections from the same address as `data`, or
// the section "progress-nofiles" when there are none.
std::string progressFilesSymbol(Ttpl& tpl, const TconnData& data);

// "%d:%.2d:%.2d" of a number of seconds (negative counts as 0).
std::string timeLeftText(double seconds);

// The speed history of one transfer: the last five samples of the once-a-second measure.
class TspeedSamples {
public:
    static constexpr size_t kept = 5;
    void add(double bytesPerSecond);
    // Samples ever added (not only those kept).
    int64_t count() const { return taken; }
    // Average of the kept samples; 0 before any.
    double average() const;
    // The estimate is shown only once more than `kept` samples were taken.
    bool estimates() const { return taken > int64_t(kept); }

private:
    std::deque<double> last;
    int64_t taken = 0;
};

// Once a second, from the program timer: every connection reading a request body or sending a
// reply body gets a sample of its current speed (received or sent); the history of the others
// and of connections gone from the server is dropped.
void sampleTransferSpeeds(const ThttpSrv& srv);
// The history of a connection; nullptr when it has none.
const TspeedSamples* transferSamples(const ThttpConn& conn);

} // namespace kiv
