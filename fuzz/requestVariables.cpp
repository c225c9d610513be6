// fuzz-links: kiv_handling
//
// The variables a request hands to pages and scripts. Bit 0 of the first byte picks the subject:
// - the query of the URL and a urlencoded post body are read by two readers (the URL variables
//   and the form variables); the same text must give the same names and values in both;
// - a cookie value as the cookie command sends it (URL-encoded with blanks) must come back
//   from the next request's Cookie header as it was, less blanks at its ends.

#include "handling/dispatch.h"
#include "httpserver/nameValueList.h"
#include "httpserver/post.h"
#include "httpserver/request.h"
#include "httpserver/textFunctions.h"
#include "platform/asciiText.h"
#include "scripting/commandsFiles.h"
#include "util/encodings.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace {

using namespace kiv;

void compareReaders(std::string_view text) {
    TnameValueList query;
    parseQueryVariables(text, query);
    std::vector<std::string> lines;
    parseUrlEncoded(text, lines);
    if (lines.size() != query.size()) std::abort();
    for (std::size_t i = 0; i < lines.size(); ++i) {
        std::string value = lines[i];
        const std::string name = chop("=", value);
        if (query[i].name != name || query[i].value != value) std::abort();
    }
}

void cookieRoundTrip(std::string_view value) {
    const std::string header =
        "GET / HTTP/1.1\r\nCookie: a=1; n=" + cookieValue(std::string(value)) + "; z=2";
    ThttpRequest request;
    ThttpPost post;
    bool persistent = false;
    if (!parseHeader(header, false, request, post, persistent)) std::abort();
    if (request.getCookie("n") != trimBlanks(value) || request.getCookie("z") != "2") std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::string_view input(reinterpret_cast<const char*>(data + 1), size - 1);
    if (data[0] & 1)
        cookieRoundTrip(input);
    else
        compareReaders(input);
    return 0;
}
