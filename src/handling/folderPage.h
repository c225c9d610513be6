#pragma once

// The page a browser gets for a folder: the template's main section, with the section of
// every listed file, folder and link expanded once per entry and joined into "%list%".
//
// While the page is built the folder is locked, so the management interface cannot remove it,
// and pending messages run between entries; when the connection closes meanwhile the page is
// abandoned and the result is empty. Main thread only.

#include <string>

namespace kiv {

class Tfile;
class Ttpl;
struct TconnData;

// The folder's page for the connection, built from `tpl`: the main template, the light page
// for download managers (dmBrowserTemplate) or the plain URL list (fileListTemplate). Empty when
// `folder` is null or not a folder, or when the connection closed meanwhile. Adds the header
// line that keeps browsers from caching the page to the connection's reply.
std::string getFolderPage(Tfile* folder, TconnData* conn, Ttpl& tpl);

} // namespace kiv
