#pragma once
// File-name masks and the name and path checks that guard file operations.
//
// A wildcard mask uses "?" for exactly one character and "*" for any run, the empty run
// included; there is no escape. Letters compare after folding ASCII a-z to A-Z and nothing
// else, so an accented letter equals only itself. Every function here is pure, works on the
// strings in place and allocates nothing: they run for every entry of every listing. (The
// compiled mask, made once per mask text, holds its patterns and a copy of the text.)

#include "platform/asciiText.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kiv {

// Number of characters of `text` that `mask` covers, 0 for no match. With `wholeText` the mask
// must cover all of the text, otherwise a beginning of it is enough (and under a "*" the
// shortest run that lets the rest match is taken: "a*b" covers 3 characters of "axbyb").
// `excluded` lists characters no wildcard may match; the log search passes CR and LF so that a
// match never spans two lines. An empty text or an empty mask never matches.
std::size_t wildcardMatch(std::string_view mask, std::string_view text, bool wholeText,
                          std::string_view excluded = {});

// A list of patterns separated by ";", each matched against the whole name, used exactly as
// written (a blank after ";" is a blank the name must contain; an empty pattern matches
// nothing). Each leading backslash inverts the result once. The empty mask accepts every name.
bool fileMaskMatch(std::string_view mask, std::string_view name);

// A file mask split into its patterns once, for a mask that is tested against many names (a
// setting asked at every request). `matches` answers exactly as fileMaskMatch with the text it
// was made from; the commonest patterns, a plain name and "*" with a plain ending, are settled
// by comparing the ending alone. The object keeps its own copy of the text.
class TcompiledFileMask {
public:
    explicit TcompiledFileMask(std::string_view mask = {});
    bool matches(std::string_view name) const {
        // Most names are turned away by their last character alone, here, without a call.
        if (!anyLastChar_ && !acceptsAll_) {
            if (name.empty()) return invert_;
            const auto folded = static_cast<unsigned char>(foldAscii(name.back()));
            if (!(lastChars_[folded >> 6] >> (folded & 63) & 1)) return invert_;
        }
        return scan(name);
    }
    const std::string& text() const { return text_; }

private:
    bool scan(std::string_view name) const;

    enum Tkind : unsigned char { pkNever, pkPlain, pkStarThenPlain, pkGeneral };
    struct Tpattern {
        Tkind kind;
        std::size_t start, size;  // of the pattern in text_
        std::string foldedEnding; // what follows the last wildcard, letters folded
        char lastChar;            // its last character, when it has one
    };
    std::string text_;
    bool invert_ = false;
    bool acceptsAll_ = false;
    std::vector<Tpattern> patterns_;
    // The folded last characters that some pattern requires of a name, and whether a pattern
    // exists that requires none, so that most names are turned away before any pattern.
    std::array<std::uint64_t, 4> lastChars_{};
    bool anyLastChar_ = false;
};

// True when some component, between "/" or "\" separators and the ends of the text, consists
// of two or more dots and nothing else. Any client-supplied name that becomes a disk path must
// pass this check first.
bool isDangerousPath(std::string_view path);

// Not empty, not dangerous, no control character (0-31) and none of \ / : * ? " < > |
bool validFileName(std::string_view name);

// Not empty, no control character, none of * ? " < > |, no ":" except a drive prefix ("c:..."),
// at most 255 characters (257 with a drive prefix).
bool validFilePath(std::string_view path);

// At most 40 characters, none of / \ : ? * " < > | ; & @ and none of the macro markers
// "{." "{:" ".}" ":}". The empty name passes only when `allowEmpty`.
bool validAccountName(std::string_view name, bool allowEmpty);

} // namespace kiv
