// fuzz-links: kiv_vfs
//
// The accounts value of the options text on arbitrary bytes. It never fails, so the property is
// that what it made of the input settles: the list it read, written and read again, is the same
// list and writes the same text. Passwords are sealed under a key of a temporary folder, so
// reading back also opens what the writer sealed. Empty member names are dropped from what was
// read first: they name no account, and the written form cannot tell a list of them from a
// shorter one ("link:" is no member, "link::" one empty member).

#include "options/optionsPlaces.h"
#include "util/ownerInterface.h"
#include "vfs/accounts.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <stdlib.h>
#include <string>
#include <string_view>

namespace {

using namespace kiv;

void prepare() {
    // The sealing key is created on first use; keep it away from the user's own.
    static std::string folder = [] {
        char name[] = "/tmp/kiv-fuzz-accounts-XXXXXX";
        const char* made = ::mkdtemp(name);
        if (!made) std::abort();
        return std::string(made);
    }();
    optionsPlaces().userFolder = folder + "/";
    std::atexit([] { std::filesystem::remove_all(folder); });
    static TheadlessOwner quiet;
    quiet.setErrorStream([](const std::string&) {});
    setOwner(&quiet);
}

// The list without its empty member names.
TaccountList withoutEmptyLinks(TaccountList list) {
    for (Taccount& a : list)
        std::erase(a.link, std::string());
    return list;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool ready = (prepare(), true);
    (void)ready;
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const TaccountList first = withoutEmptyLinks(accountsFromText(input));
    const std::string text = accountsToText(first);
    const TaccountList second = accountsFromText(text);
    if (second != first) std::abort();
    if (accountsToText(second) != text) std::abort();
    return 0;
}
