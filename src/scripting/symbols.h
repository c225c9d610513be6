#pragma once
// The values of the symbols ("%name%") the engine knows: those the caller supplies in the
// context's table, then the global ones, then those of the connection, the folder and the item
// when the context has them. Values that come from outside (names, the URL, the user name, the
// query) are HTML-escaped, so a hostile file name or link cannot inject markup into a page.

#include "scripting/macroData.h"

#include <cstddef>
#include <string>
#include <string_view>

namespace kiv {

class Ttpl;
class Tfile;

// The value of `symbol` ("%name%"), or the symbol itself when it means nothing here. Values of
// names containing "folder" but not "comment" are quoted (quoteIfNeeded), as are those that are
// data rather than macro text.
std::string resolveSymbol(const std::string& symbol, const TmacroData& md);

struct Tsymbol;

// resolveSymbol for one symbol, with the looking up done once: for texts expanded many times
// in contexts whose table keeps the names it has now (the rows of a folder listing).
class TsymbolResolver {
public:
    TsymbolResolver(std::string symbol, const TmacroData& md);
    std::string operator()(const TmacroData& md) const;
    // The same into `value`, whose buffer a value from the table reuses.
    void answerInto(std::string& value, const TmacroData& md) const;
    const std::string& symbol() const { return name; }

private:
    std::string name;
    std::ptrdiff_t tableEntry = -1; // the table's entry for it, when it has one
    const Tsymbol* known = nullptr; // else the symbol the engine knows by that name
};

// A name or text from outside (a file name, the URL, the user name) made fit for a page:
// HTML-escaped so it shows as text (a "%" as well, so it is not read as a symbol), then quoted
// so it is not run as a macro. Page builders that supply such values through the context's table
// use it too.
std::string pageText(std::string_view text);
// The same for a value that a macro answers: HTML-escaped (a "%" that could open a symbol as
// well) and with its markers written as character references, so it reads as plain text.
std::string outsideText(std::string_view text);
// A text from outside that a macro is to get as it is (a file name for a line it writes to a
// file): not escaped for HTML, but no symbol can be read in it and no marker run. A "%" that
// could open a symbol becomes a macro that answers "%" where the text is expanded; the pieces
// between are quoted when they hold markers (the quote markers then stay in what the macro
// gets, as with any quoted text).
std::string rawText(std::string_view text);

// The URL of a node's icon under "/~img": its own image, or the system one for files when
// system icons are in use; otherwise the generic file, folder or link image.
std::string itemIconURL(const Tfile& item);

// The template pages are built from; global symbols read their sections here. The program sets
// it at start-up; null means none (those symbols then read as empty).
Ttpl* mainTemplate();
void setMainTemplate(Ttpl* tpl);

} // namespace kiv
