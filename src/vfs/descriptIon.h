#pragma once

// The "descript.ion" file that file managers keep in a folder: one line per item, the name (in
// double quotes when it holds a blank), one blank, then the description. A description of
// several lines is kept on one line with its breaks and backslashes escaped (escapeNewLines)
// and the two bytes 4 and 194 after it, which tell readers to unescape it. These bytes stand
// raw in the file whatever its code page.
//
// With `oem` the file is in the OEM code page (CP437) and the names and descriptions are
// converted to the system code page when read and back when written; lines that are not
// touched keep their bytes. Pure functions on the file's bytes.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kiv {

inline constexpr std::string_view descriptIonName = "descript.ion";

// CP437 to the system code page and back. Characters CP437 lacks become "?".
std::string oemToSystem(std::string_view text);
std::string systemToOem(std::string_view text);

// The description of `name` (letter case ignored) in its plain form; "" when the file has no
// line for it.
std::string descriptionOf(std::string_view file, std::string_view name, bool oem);

// The file with the description of `name` replaced by `text`, or a line for it appended.
std::string setDescription(std::string_view file, std::string_view name, std::string_view text, bool oem);

// The file without the line of `name` and its line break; `removed` tells whether there was one.
std::string removeDescription(std::string_view file, std::string_view name, bool oem, bool& removed);

// Every line as name and description, the description in escaped form (unescapeNewLines gives
// the plain text), in file order.
std::vector<std::pair<std::string, std::string>> descriptionEntries(std::string_view file, bool oem);

} // namespace kiv
