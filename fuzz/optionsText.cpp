// fuzz-links: kiv_options
//
// The options text reader on arbitrary bytes: it must not crash, and what it made of the input
// must settle: once written and applied again, the text writes itself back unchanged. (One trip
// is not always enough: the older "recents" list was joined with ";", today's with "|", so an
// old entry holding a "|" becomes two on the second trip.) The first byte picks
// a full load (bit 0 clear) or an apply.

#include "options/optionsText.h"

#include "options/optionsPlaces.h"
#include "options/settings.h"
#include "util/ownerInterface.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <stdlib.h>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace kiv;
    static const bool ready = [] {
        // Sealing the updater URL needs a key; keep it away from the user's own.
        char folder[] = "/tmp/kiv-fuzz-options-XXXXXX";
        optionsPlaces().userFolder = withSlash(::mkdtemp(folder));
        static TheadlessOwner quiet;
        quiet.setErrorStream([](const std::string&) {});
        setOwner(&quiet);
        return true;
    }();
    (void)ready;
    if (size == 0) return 0;
    const bool applyOnly = data[0] & 1;
    const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);

    settings() = Tsettings{};
    optionsFromText(text, applyOnly);
    optionsFromText(optionsToText(), true);
    const std::string settled = optionsToText();
    optionsFromText(settled, true);
    if (optionsToText() != settled) std::abort();
    return 0;
}
