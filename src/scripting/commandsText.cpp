// Text commands. Lengths and positions count characters (commandsChars.h); searches ignore
// letter case unless a command's `case` parameter says otherwise.

#include "httpserver/textFunctions.h"
#include "platform/asciiText.h"
#include "platform/regex.h"
#include "scripting/commandsChars.h"
#include "scripting/commandsControl.h"
#include "scripting/parserLib.h"
#include "scripting/scriptLib.h"
#include "util/addressMasks.h"
#include "util/files.h"
#include "util/masks.h"
#include "util/textOps.h"
#include "vfs/urls.h"

#include <cstdint>
#include <stdexcept>

namespace kiv {
namespace {

std::string cmdTrim(TmacroData&, TmacroCall& call) {
    return call.main;
}

// Serves both `lower` and `upper`: the name the command was called by picks the direction, and any
// name other than "lower" means upper case.
std::string cmdLower(TmacroData&, TmacroCall& call) {
    return call.name == "lower" ? lowerText(call.main) : upperText(call.main);
}

// A code is decimal, or hexadecimal where it has an "x" ("x41", "0x41").
std::optional<std::int64_t> readCode(std::string_view text) {
    const std::string code(trimBlanks(text));
    const std::size_t x = code.find_first_of("xX");
    // Without an "x" the whole text goes to readInteger, so its rules decide what counts as a
    // decimal number.
    if (x == std::string::npos) return readInteger(code);
    const std::string digits = code.substr(x + 1);
    // What stands before the "x" must be nothing or a single "0", so "10x41" is refused, as is a
    // lone "x". At most 8 digits are taken, which keeps the sum below within 64 bits.
    if (digits.empty() || digits.size() > 8 || (x > 0 && code.substr(0, x) != "0")) return std::nullopt;
    std::int64_t n = 0;
    for (char c : digits) {
        const int d = hexDigitValue(c);
        if (d < 0) return std::nullopt;
        // For "x41" this goes 0, 4, then 4 * 16 + 1 = 65.
        n = n * 16 + d;
    }
    return n;
}

// Each parameter is one character code, and the characters are joined in order: "x48" and "105"
// give "Hi". A parameter that is no code is skipped without spoiling the others.
std::string cmdChr(TmacroData&, TmacroCall& call) {
    std::string out;
    for (const std::string& p : call.params)
        if (auto code = readCode(p)) appendCodePoint(out, *code);
    return out;
}

std::string cmdRepeat(TmacroData&, TmacroCall& call) {
    const std::int64_t times = call.parInt(0, {}, 1);
    const std::string text = dequote(call.par(1, {}, false));
    std::string out;
    // The test for empty text also protects the division by its size on the next line.
    if (times <= 0 || text.empty()) return out;
    // Dividing the limit, instead of multiplying the sizes, finds a result too long for a string
    // before the product in reserve could overflow.
    if (static_cast<std::uint64_t>(times) > out.max_size() / text.size()) throw std::length_error("repeat");
    out.reserve(text.size() * static_cast<std::size_t>(times));
    for (std::int64_t i = 0; i < times; ++i)
        out += text;
    return out;
}

// 0-based offset of `part` in `s` from `from`, or npos.
std::size_t findIn(std::string_view s, std::string_view part, std::size_t from, bool caseSensitive) {
    if (caseSensitive) return s.find(part, from);
    // posIgnoringCase counts positions from 1 and gives 0 for no match, while std::string_view
    // counts from 0. Hence the shift in both directions: a match at offset 0 comes back as 1.
    const std::size_t at = posIgnoringCase(part, s, from + 1);
    return at ? at - 1 : std::string_view::npos;
}

bool caseSensitive(const TmacroCall& call) {
    const auto c = call.parEx("case");
    return c && isTrue(*c);
}

// Which delimiters `substring` keeps: 1 the start text, 2 the end text.
int includeFlags(const TmacroCall& call) {
    const auto include = call.parEx("include");
    if (!include) return 1;
    // Only the two lowest bits count, so 3 keeps both delimiters, while 4 keeps neither.
    if (auto n = readInteger(*include)) return static_cast<int>(*n & 3);
    if (sameIgnoringCase(*include, "none")) return 0;
    if (sameIgnoringCase(*include, "both") || *include == "1+2") return 3;
    // An unknown word acts like a missing `include`: the start text is kept and the end text
    // dropped.
    return 1;
}

// Gives the part of the third parameter between the first two. With "a[b]c", "[" and "]", start is
// 1, afterHead 2 and end 3: flags 1 gives "[b", flags 3 "[b]", flags 2 "b]" and flags 0 "b".
std::string cmdSubstring(TmacroData&, TmacroCall& call) {
    const int flags = includeFlags(call);
    const bool exact = caseSensitive(call);
    const std::string text = dequote(call.par(2, {}, false));
    const std::string& head = call.params[0];
    const std::string& tail = call.params[1];
    std::size_t start = 0;
    // An empty start text means the beginning of the text. One that isn't found gives an empty
    // result, unlike a missing end text, which lets the result run to the end.
    if (!head.empty() && (start = findIn(text, head, 0, exact)) == std::string::npos) return {};
    const std::size_t afterHead = start + head.size();
    // The search begins behind the start text, so equal delimiters, such as two quotes, match two
    // different places.
    std::size_t end = tail.empty() ? std::string::npos : findIn(text, tail, afterHead, exact);
    if (end == std::string::npos)
        end = text.size();
    else if (flags & 2)
        end += tail.size();
    if (!(flags & 1)) start = afterHead;
    return quoteIfNeeded(std::string_view(text).substr(start, end - start));
}

// Characters `from` to `to` inclusive, both 1-based and already inside the text or beyond it.
std::string charRange(std::string_view text, std::int64_t from, std::int64_t to) {
    const std::vector<std::size_t> starts = charStarts(text);
    // charStarts holds one entry more than there are characters, the last being the end of the
    // text. This is why starts[to] below can be read even when `to` is the last character.
    const auto count = static_cast<std::int64_t>(starts.size() - 1);
    from = std::max<std::int64_t>(from, 1);
    to = std::min(to, count);
    // Also catches an empty text, where count is 0 and `from` at least 1.
    if (to < from) return {};
    // Positions become bytes here. For "añb" the starts are 0, 1, 3 and 4, so characters 2 to 2
    // are the two bytes from offset 1.
    return std::string(text.substr(starts[from - 1], starts[to] - starts[from - 1]));
}

// Works out a first and a last character and leaves clipping them to the text to charRange. With
// `var` the text is read from that variable and the result stored back, and the command itself
// gives nothing.
std::string cmdCut(TmacroData&, TmacroCall& call) {
    const auto var = call.parEx("var");
    const std::string text = var ? call.getVar(*var) : call.par(2, "what");
    const auto length = static_cast<std::int64_t>(charCount(text));
    std::int64_t from = call.parInt(0, "from", 1);
    // A negative start counts from the end: in a text of 5 characters, -1 becomes 5 and -2 becomes
    // 4.
    if (from < 0) from += length + 1;
    std::int64_t to;
    if (auto named = call.parEx("to")) {
        to = readInteger(*named).value_or(0);
    } else {
        const std::int64_t size = call.parInt(1, "size", 0);
        // A positive size turns into a last position: from 2 with size 3 ends at 4. A start before
        // the text counts as 1 here, as it does in charRange. Zero and negative sizes pass through
        // to the next step.
        to = size <= 0 ? size : std::max<std::int64_t>(from, 1) + std::min(size, length) - 1;
    }
    // Zero or less counts back from the last character: "hello" with size -2 ends at 3 and gives
    // "hel", and 0 reaches the end of the text. An unreadable `to` was read as 0, so it means the
    // end too.
    if (to <= 0) to += length;
    std::string result = charRange(text, from, to);
    if (!var) return result;
    call.setVar(*var, std::move(result));
    return {};
}

std::string cmdReplace(TmacroData&, TmacroCall& call) {
    const auto var = call.parEx("var");
    // These point into call.params, which must stay unchanged while they are in use. The `var`
    // parameter is left out, as it would shift the pairs by one.
    std::vector<const std::string*> args;
    for (const std::string& p : call.params)
        if (!var || !sameIgnoringCase(textUpTo("=", p), "var")) args.push_back(&p);
    std::string text;
    if (var) {
        text = call.getVar(*var);
    } else {
        // Without `var` the last parameter is the text to work on, and it must be taken off before
        // the rest is paired up.
        text = *args.back();
        args.pop_back();
    }
    std::vector<std::pair<std::string, std::string>> pairs;
    // A search text left over without a replacement is ignored.
    for (std::size_t i = 0; i + 1 < args.size(); i += 2)
        pairs.emplace_back(*args[i], *args[i + 1]);
    text = replacePairs(std::move(text), pairs);
    if (!var) return text;
    call.setVar(*var, std::move(text));
    return {};
}

std::string cmdPos(TmacroData&, TmacroCall& call) {
    const std::string& what = call.params[0];
    const std::string text = call.par(1, {}, false);
    std::int64_t from = 1;
    if (auto f = call.parEx("from")) from = std::max<std::int64_t>(readInteger(*f).value_or(1), 1);
    // The search works on byte offsets, while the script's positions count characters. For "b" in
    // "ñb" the match is at byte offset 2, which charPosition turns back into 2, the second
    // character.
    const std::size_t fromByte = bytePosition(text, static_cast<std::size_t>(from)) - 1;
    if (what.empty() || fromByte > text.size()) return "0";
    const std::size_t at = findIn(text, what, fromByte, caseSensitive(call));
    return std::to_string(at == std::string::npos ? 0 : charPosition(text, at + 1));
}

std::string cmdCountSubstring(TmacroData&, TmacroCall& call) {
    return std::to_string(countOccurrences(call.params[0], call.par(1, {}, false)));
}

// Gives one numbered line per group, in the key=value form of tables: groups "ab" and "b" become
// "0=ab" and "1=b".
std::string groupLines(const std::vector<std::string>& groups) {
    std::string lines;
    for (std::size_t i = 0; i < groups.size(); ++i)
        lines += std::to_string(i) + "=" + groups[i] + "\r\n";
    return lines;
}

std::string cmdRegexp(TmacroData&, TmacroCall& call) {
    const auto var = call.parEx("var");
    const std::string subject = var ? call.getVar(*var) : call.par(1, {}, false);
    const std::string expression = dequote(call.main);
    const std::string modifiers = caseSensitive(call) ? "m" : "mi";
    if (auto replacement = call.parEx("replace", false)) {
        std::string replaced = subject;
        // When the replacement fails, the result is empty and the variable keeps its value.
        if (!regexReplace(subject, expression, *replacement, modifiers, replaced)) return {};
        if (!var) return replaced;
        call.setVar(*var, std::move(replaced));
        return {};
    }
    std::vector<std::string> groups;
    // Without a match the `sub` variable isn't touched, so it may still hold the groups of an
    // earlier match.
    if (!regexMatch(subject, expression, modifiers, &groups)) return {};
    if (auto sub = call.parEx("sub")) call.setVar(*sub, groupLines(groups));
    // The first captured group is preferred; an expression without groups gives entry 0.
    return groups.size() > 1 ? groups[1] : groups[0];
}

std::string cmdMatch(TmacroData&, TmacroCall& call) {
    return truthResult(fileMaskMatch(call.main, call.par(1, {}, false)));
}

std::string cmdMatchAddress(TmacroData&, TmacroCall& call) {
    return truthResult(addressMaskMatch(call.main, call.par(1)));
}

// "%" isn't among the characters kept, so text that is already encoded gets encoded again: "%20"
// becomes "%2520".
bool keptByEncodeUri(unsigned char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
           std::string_view("#$&+,/:=?@").find(static_cast<char>(c)) != std::string_view::npos;
}

std::string cmdEncodeUri(TmacroData&, TmacroCall& call) {
    std::string out;
    out.reserve(call.main.size());
    // Works byte by byte, so a character of two UTF-8 bytes becomes two escapes. The unsigned type
    // keeps bytes above 127 from turning negative.
    for (unsigned char c : call.main) {
        if (keptByEncodeUri(c)) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            appendHexByte(out, c);
        }
    }
    return out;
}

std::string cmdDecodeUri(TmacroData&, TmacroCall& call) {
    return urlDecode(call.main);
}

std::string cmdQuote(TmacroData& md, TmacroCall& call) {
    // The outer quoting comes off first so that the macros inside can be expanded, and the
    // expanded text is then quoted anew where needed.
    return quoteIfNeeded(expandNow(md, dequote(call.main)));
}

std::string cmdDequote(TmacroData&, TmacroCall& call) {
    return dequote(call.main);
}

// The parameters as written, everything after the command's first pipe.
std::string_view rawParameters(const TmacroCall& call) {
    // Reads the call's full text because call.params is already split at the pipes, which are what
    // the two commands below work on. The view returned points into the call and must not outlive
    // it.
    const std::size_t pipe = call.full.find('|');
    return pipe == std::string::npos ? std::string_view() : std::string_view(call.full).substr(pipe + 1);
}

// Replaces each pipe in the raw parameters: "a|b" becomes "a{:|:}b". `pipe` turns it back.
std::string cmdNoPipe(TmacroData&, TmacroCall& call) {
    return replacePairs(std::string(rawParameters(call)), {{"|", "{:|:}"}});
}

std::string cmdPipe(TmacroData&, TmacroCall& call) {
    return replacePairs(std::string(rawParameters(call)), {{"{:|:}", "|"}});
}

// A name starting with "/" is a path in the shared tree; anything else a path on disk.
std::string loadNamedFile(const std::string& name) {
    if (!name.starts_with('/')) return loadFile(name);
    const TnodeHandle node = nodeFromURL(name);
    // A path that leads nowhere or to a folder gives an empty text, the same as an empty file
    // does.
    return node && node->isFile() ? loadFile(node->resource) : std::string();
}

std::string cmdAnyMacroMarker(TmacroData&, TmacroCall& call) {
    const std::string content = call.main.empty() ? std::string() : loadNamedFile(call.main);
    // The parameter may name a file or be the text itself: when loading gives nothing, the
    // parameter is searched instead.
    return truthResult(hasMacroMarker(content.empty() ? call.main : content));
}

// The system code page is UTF-8, so "ANSI" and UTF-8 texts are the same bytes.
std::string cmdForceAnsi(TmacroData& md, TmacroCall& call) {
    if (!md.tpl) throw EmacroError(msgCannotBeUsedHere);
    return call.main;
}

std::string cmdConvert(TmacroData&, TmacroCall& call) {
    const std::string to = call.par(1);
    // Just these two directions are accepted, and both hand the text back unchanged; any other
    // pair, even "utf-8" to "utf-8", is an error.
    const bool known = (sameIgnoringCase(call.main, "ansi") && sameIgnoringCase(to, "utf-8")) ||
                       (sameIgnoringCase(call.main, "utf-8") && sameIgnoringCase(to, "ansi"));
    if (!known) throw EmacroError(msgIllegal);
    return call.par(2, {}, false);
}

const TmacroCommand textCommandList[] = {
    {"trim", 1, cmdTrim},
    {"lower", 1, cmdLower},
    {"upper", 1, cmdLower},
    {"chr", 1, cmdChr},
    {"encodeuri", 1, cmdEncodeUri},
    {"decodeuri", 1, cmdDecodeUri},
    {"quote", 1, cmdQuote},
    {"dequote", 1, cmdDequote},
    {"no pipe", 1, cmdNoPipe},
    {"pipe", 1, cmdPipe},
    {"any macro marker", 1, cmdAnyMacroMarker},
    {"force ansi", 1, cmdForceAnsi},
    {"repeat", 2, cmdRepeat},
    {"cut", 2, cmdCut},
    {"pos", 2, cmdPos},
    {"count substring", 2, cmdCountSubstring},
    {"regexp", 2, cmdRegexp},
    {"match", 2, cmdMatch},
    {"match address", 2, cmdMatchAddress},
    {"substring", 3, cmdSubstring},
    {"replace", 3, cmdReplace},
    {"convert", 3, cmdConvert},
};

} // namespace

// The one name outside the anonymous namespace: the commands above are reached through this table.
const TmacroCommandTable textCommands = textCommandList;

} // namespace kiv
