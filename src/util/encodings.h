#pragma once
// Form and URL pieces, HTML and line-break escapes, key=value texts. Pure functions on byte
// strings.

#include <string>
#include <string_view>
#include <vector>

namespace kiv {

// Cuts the text at every "&"; each piece has "+" made a blank, is percent-decoded (bytes, no
// UTF-8 step) and is appended to `list` as one "name=value" line. An empty piece between two
// "&" adds an empty line; a final "&" adds nothing.
void parseUrlEncoded(std::string_view text, std::vector<std::string>& list);

// The host of a URL after an optional scheme and an optional "user@", up to the first "/",
// port included ("h:8080").
std::string hostOfURL(std::string_view url);

// & < > " ' as entities; every other byte copied.
std::string htmlEncode(std::string_view s);
void htmlEncodeAppend(std::string_view s, std::string& out);

enum TnewLineStyle { nlNone, nlCR, nlLF, nlCRLF, nlMixed };
// CRLF only when every LF follows a CR and every CR precedes an LF.
TnewLineStyle newLineStyle(std::string_view s);

// Backslashes doubled, then every line break (CR LF, or a lone CR or LF) as backslash + "n":
// the result is one line. unescapeNewLines turns each backslash-"n" preceded by an even number
// of backslashes into CR LF and each pair of backslashes into one, so a round trip gives the
// text back with every break as CR LF.
std::string escapeNewLines(std::string_view s);
std::string unescapeNewLines(std::string_view s);

// Every character of `chars` in `s` as backslash, "x" and two upper-case hex digits, so that
// names can stand inside script strings.
std::string escapeAsHex(std::string_view s, std::string_view chars);

// Texts of lines such as "name=value". The key ("=" appended unless it ends with one) is found,
// ignoring ASCII letter case, only at the start of the text or right after a CR or LF; the
// value is the rest of that line, untrimmed.
std::string getKeyInText(std::string_view text, std::string_view key, std::string_view fallback = {});

// Replaces the value of the key's line, keeping its line break, or appends "key=value" CR LF
// (after a CR LF, added unless the text already ends with one). A key holding "=" with an
// empty value is read as "key=value" split at the first "=".
std::string setKeyInText(std::string_view text, std::string_view key, std::string_view value);

} // namespace kiv
