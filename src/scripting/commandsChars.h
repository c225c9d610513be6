#pragma once
// Characters of UTF-8 text for the text commands: lengths and positions shown to scripts count
// characters, not bytes, so that cutting a name never splits a letter. A byte that does not
// start a valid sequence counts as one character on its own, so any bytes can be handled.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kiv {

// Byte offset where each character starts, plus the text's size as the last entry.
std::vector<std::size_t> charStarts(std::string_view s);
std::size_t charCount(std::string_view s);
// The 1-based character position of the 1-based byte position `bytePos` (0 stays 0).
std::size_t charPosition(std::string_view s, std::size_t bytePos);
// The 1-based byte position of the 1-based character position `charPos` (past the end: the
// size + 1).
std::size_t bytePosition(std::string_view s, std::size_t charPos);

// Appends the UTF-8 form of a code point; false (nothing appended) for values that are not
// code points.
bool appendCodePoint(std::string& out, std::int64_t code);

// Letters of any script in lower or upper case; other bytes as they are.
std::string lowerText(std::string_view s);
std::string upperText(std::string_view s);

} // namespace kiv
