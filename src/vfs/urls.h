#pragma once

// From request paths to nodes, and from nodes to what a browser needs: resolution of a decoded
// path, the lookup inside real folders (never outside them), the default file of a folder and
// the encoding of names in URLs.

#include "httpserver/openFiles.h"
#include "vfs/file.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace kiv {

class TfolderRead;

// What URLs are built with, which lives above this library: the port the server listens on and
// the address chosen for URLs. The defaults read the settings (`port`, `ip`); the program
// installs the server's real values.
struct TurlEnvironment {
    std::function<std::string()> port;
    std::function<std::string()> address;
};
TurlEnvironment& urlEnvironment();

// A name as it goes into a URL, following the options encode-non-ascii and encode-spaces
// (`fullEncode` encodes spaces whatever they say).
std::string encodeName(std::string_view text, bool fullEncode);

// The node a decoded request path leads to, starting at `base` (the root when nullptr). Paths
// ending inside a real folder give a temporary node owned by the handle. An empty path, a zero
// byte, an empty segment, a missing item and anything that would leave the real folder give an
// empty handle; it never throws. `seen`, when given, receives what the look at the disk told of
// a temporary node's entry (and stays empty for nodes of the tree).
TnodeHandle nodeFromURL(std::string_view path, Tfile* base = nullptr,
                        std::optional<TfileFacts>* seen = nullptr);

// The entry `rest` (components separated by "/") inside the real folder `folder`, as a
// temporary node, or nullptr: dangerous paths ("..", and absolute components), missing entries
// and hidden entries while list-hidden-files is off give nullptr. Symbolic links are followed
// by the system. `seen` as for nodeFromURL.
std::unique_ptr<Tfile> findInRealFolder(std::string_view rest, const Tfile& folder,
                                        std::optional<TfileFacts>* seen = nullptr);
// The temporary node for an existing disk entry at `path` below the real folder `folder` (which
// may itself be temporary): it takes the folder's tree position, its nfDontLog, and loses
// nfBrowsable when the folder lacks it. For listings, which find their entries themselves.
std::unique_ptr<Tfile> tempNodeIn(const Tfile& folder, const std::string& path);
// The same from what the listing read, without touching the disk.
std::unique_ptr<Tfile> tempNodeIn(const Tfile& folder, const std::string& path, const TentryFacts& facts);

// The file served in place of a folder's page: a file child in the tree matching the folder's
// default mask and existing on disk, else (real folders) the first disk file matching the
// mask's parts in their order. Empty when none. When `keepRead` is given, the read of a real
// folder is left there, for the folder's listing.
TnodeHandle defaultFile(const Tfile& folder, TfolderRead* keepRead = nullptr);

} // namespace kiv
