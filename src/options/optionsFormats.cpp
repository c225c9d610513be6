/*
 * Turns settings values into text and back, with a writer and a reader for each format. The number
 * parser leaves its output alone on failure, so for columns and icon masks the value set
 * beforehand serves as the default, and one unreadable number does not stop the rest from being
 * read. Quoted lists have a scanner of their own, because a delimiter inside quotes must not cut
 * an entry.
 */
#include "options/optionsFormats.h"

#include "httpserver/textFunctions.h"
#include "options/packedData.h"

namespace kiv {
namespace {

// Blanks around the number are accepted. A value outside the range of int is a failure and is not
// cut down to fit.
bool toInt(std::string_view s, int& out) {
    std::int64_t v;
    if (!parseInt64(trimBlanks(s), v) || v < INT32_MIN || v > INT32_MAX) return false;
    out = static_cast<int>(v);
    return true;
}

// Cuts `text` at every `separator`, skipping empty pieces.
std::vector<std::string_view> pieces(std::string_view text, std::string_view separator) {
    std::vector<std::string_view> out;
    while (!text.empty()) {
        auto at = text.find(separator);
        auto piece = text.substr(0, at);
        if (!piece.empty()) out.push_back(piece);
        text = at == std::string_view::npos ? std::string_view{} : text.substr(at + separator.size());
    }
    return out;
}

// Splits at the last `c`: the part before it and the part after it (empty when absent).
std::pair<std::string_view, std::string_view> splitLast(std::string_view s, char c) {
    auto at = s.rfind(c);
    if (at == std::string_view::npos) return {s, {}};
    return {s.substr(0, at), s.substr(at + 1)};
}

} // namespace

std::string rectToText(const Trect& r) {
    return std::to_string(r.left) + ',' + std::to_string(r.top) + ',' + std::to_string(r.right) + ',' +
           std::to_string(r.bottom);
}

bool rectFromText(std::string_view text, Trect& r) {
    int v[4];
    for (int i = 0; i < 4; ++i) {
        // The fourth number takes all the remaining text, so "1,2,3,4,5" fails on "4,5".
        auto at = i < 3 ? text.find(',') : text.size();
        if (at == std::string_view::npos || !toInt(text.substr(0, at), v[i])) return false;
        // The min keeps substr from throwing in the last round, when `at` is already the size of
        // the text.
        text = text.substr(std::min(at + 1, text.size()));
    }
    Trect read{v[0], v[1], v[2], v[3]};
    if (read == Trect{}) return false;
    r = read;
    return true;
}

std::string columnsToText(const std::vector<TconnColumn>& columns) {
    std::string out;
    for (auto& c : columns)
        out += c.caption + ';' + std::to_string(c.width) + '|';
    return out;
}

void applyColumnsText(std::string_view text, std::vector<TconnColumn>& columns) {
    for (auto piece : pieces(text, "|")) {
        // The cut is at the last ";", so a caption may hold one: "a;b;50" gives "a;b" and 50.
        auto [caption, width] = splitLast(piece, ';');
        for (auto it = columns.begin(); it != columns.end(); ++it) {
            if (it->caption != caption) continue;
            // Copied before the erase, which invalidates `it`; the break then leaves the loop
            // before `it` is used again. With columns A, B, C the text "C;50|A;70|" gives B, C, A:
            // columns that are not named stay in front.
            TconnColumn moved = *it;
            toInt(width, moved.width);
            columns.erase(it);
            columns.push_back(std::move(moved));
            break;
        }
    }
}

std::string iconMasksToText(const std::vector<TiconMask>& masks) {
    std::string out;
    for (auto& m : masks)
        out += m.mask + '|' + std::to_string(m.image) + "||";
    return out;
}

std::vector<TiconMask> iconMasksFromText(std::string_view text) {
    std::vector<TiconMask> out;
    for (auto piece : pieces(text, "||")) {
        auto [mask, number] = splitLast(piece, '|');
        // The image stays 0 when the number is absent or unreadable. "*.txt|3||" gives the mask
        // "*.txt" with image 3.
        TiconMask m{std::string(mask), 0};
        toInt(number, m.image);
        out.push_back(std::move(m));
    }
    return out;
}

std::string userImagesToText(const std::map<int, std::string>& images) {
    std::string out;
    for (auto& [number, data] : images)
        out += std::to_string(number) + ':' + packData(data) + '|';
    return out;
}

std::map<int, std::string> userImagesFromText(std::string_view text) {
    std::map<int, std::string> out;
    for (auto piece : pieces(text, "|")) {
        // The number ends at the first colon, so further colons stay in the packed data. A piece
        // without a colon or a valid number is skipped, and of two pieces with the same number the
        // later one wins.
        auto colon = piece.find(':');
        int number;
        if (colon != std::string_view::npos && toInt(piece.substr(0, colon), number))
            out[number] = unpackData(piece.substr(colon + 1));
    }
    return out;
}

std::string delimitedText(const std::vector<std::string>& list, char delimiter) {
    std::string out;
    for (auto& entry : list) {
        // An empty entry is written as two quotes, so `out` is empty only before the first entry
        // and this test puts delimiters between entries only.
        if (!out.empty()) out += delimiter;
        bool quote = entry.empty() || entry.find_first_of(" \"") != std::string::npos ||
                     entry.find(delimiter) != std::string::npos;
        if (!quote) {
            out += entry;
            continue;
        }
        out += '"';
        for (char c : entry)
            out += c == '"' ? "\"\"" : std::string(1, c);
        out += '"';
    }
    return out;
}

std::vector<std::string> fromDelimitedText(std::string_view text, char delimiter) {
    std::vector<std::string> out;
    std::size_t i = 0, n = text.size();
    while (i < n) {
        while (i < n && isBlank(text[i]))
            ++i;
        if (i == n) break;
        std::string entry;
        if (text[i] == '"') {
            // A doubled quote stands for one quote and a single one ends the quoted part. Without
            // a closing quote the entry runs to the end of the text.
            for (++i; i < n; ++i) {
                if (text[i] != '"') {
                    entry += text[i];
                } else if (i + 1 < n && text[i + 1] == '"') {
                    entry += '"';
                    ++i;
                } else {
                    ++i;
                    break;
                }
            }
        }
        // Takes an unquoted entry, or whatever follows a closing quote: "a;b";c gives a;b and c.
        // Blanks before an entry were skipped above, but those after an unquoted one stay part of
        // it.
        while (i < n && text[i] != delimiter)
            entry += text[i++];
        ++i; // the delimiter
        // Empty entries are dropped, so doubled delimiters add nothing to the list.
        if (!entry.empty()) out.push_back(std::move(entry));
    }
    return out;
}

} // namespace kiv
