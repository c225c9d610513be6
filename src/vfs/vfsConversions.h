#pragma once

// What reading a .vfs file of an older build changes, so such files keep meaning what they
// meant. Builds are compared as texts, as they have always been ("" counts as oldest).

#include <string_view>

namespace kiv {

class Tfile;

// Before build 109 every folder could be archived: the root gets nfArchivable.
void convertOlderRoot(Tfile& root, std::string_view build);

// Before build 213 the per-node lists named "*" for anyone and "*+" for any account; they
// become "@anyone" and "@any account", duplicates go (the first stays) and each list is sorted.
// Builds 211 and 212 wrote "@any account" together with "@anonymous" for what is "@anyone".
void convertOlderAccountLists(Tfile& node, std::string_view build);

// In the first format the "let browse" bit of folders meant the opposite. Every folder below
// and including `top` whose bit equals the bit `top` had when reading ended is inverted. True
// when a flag changed.
bool convertOldFormatBrowsing(Tfile& top);

} // namespace kiv
