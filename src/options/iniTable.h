// The options text as the macro language sees it: a name=value table (the global "#ini").
// Rebuilding the text for every macro that reads it would be wasteful, so it is refreshed after
// each applied text and otherwise at most once every 5 seconds by the program timer; the
// macro language is told only when the text actually changed.
#pragma once

#include <string>

namespace kiv {

// The text last published (empty before the first refresh).
const std::string& iniText();
// Rebuilds the text now with `force`, else only when 5 seconds have passed since the last
// rebuild (by programClock()); calls the iniChanged hook when it differs from the last one.
void refreshIniTable(bool force);

} // namespace kiv
