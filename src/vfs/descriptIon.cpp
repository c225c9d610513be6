#include "vfs/descriptIon.h"

#include "platform/asciiText.h"
#include "util/encodings.h"

#include <cerrno>
#include <iconv.h>

namespace kiv {

namespace {

constexpr std::string_view multiLineMarker = "\x04\xC2";

// Converts with iconv; a character the target lacks, or a byte that is no character of the
// source, becomes "?" so that a description is never lost as a whole.
std::string convert(const char* to, const char* from, std::string_view text) {
    iconv_t cd = ::iconv_open(to, from);
    if (cd == iconv_t(-1)) return std::string(text);
    std::string out;
    out.reserve(text.size() * 2);
    char* in = const_cast<char*>(text.data());
    std::size_t inLeft = text.size();
    char buffer[1024];
    while (inLeft > 0) {
        char* o = buffer;
        std::size_t outLeft = sizeof buffer;
        const std::size_t r = ::iconv(cd, &in, &inLeft, &o, &outLeft);
        out.append(buffer, o - buffer);
        if (r != std::size_t(-1) || errno == E2BIG) continue;
        // EILSEQ or EINVAL: skip the offending source character.
        out += '?';
        ++in, --inLeft;
        if (std::string_view(from) == "UTF-8")
            while (inLeft > 0 && (static_cast<unsigned char>(*in) & 0xC0) == 0x80)
                ++in, --inLeft;
    }
    ::iconv_close(cd);
    return out;
}

struct TdescriptLine {
    std::size_t begin = 0, end = 0, next = 0; // content is [begin, end); next follows the break
    std::string_view name;                    // raw bytes, quotes removed
    std::string_view nameField;               // raw bytes as written, quotes included
    std::string_view description;             // raw bytes, marker included
};

TdescriptLine lineAt(std::string_view file, std::size_t begin) {
    TdescriptLine l;
    l.begin = begin;
    const std::size_t lf = file.find('\n', begin);
    l.next = lf == std::string_view::npos ? file.size() : lf + 1;
    l.end = lf == std::string_view::npos ? file.size() : lf;
    if (l.end > begin && file[l.end - 1] == '\r') --l.end;
    const std::string_view content = file.substr(begin, l.end - begin);
    std::size_t fieldEnd;
    const std::size_t closing =
        content.size() > 1 && content[0] == '"' ? content.find('"', 1) : std::string_view::npos;
    if (closing != std::string_view::npos) {
        l.name = content.substr(1, closing - 1);
        fieldEnd = closing + 1;
    } else {
        fieldEnd = std::min(content.find(' '), content.size());
        l.name = content.substr(0, fieldEnd);
    }
    l.nameField = content.substr(0, fieldEnd);
    if (fieldEnd < content.size() && content[fieldEnd] == ' ') l.description = content.substr(fieldEnd + 1);
    return l;
}

std::string systemText(std::string_view raw, bool oem) {
    return oem ? oemToSystem(raw) : std::string(raw);
}

std::string fileText(std::string_view text, bool oem) {
    return oem ? systemToOem(text) : std::string(text);
}

// A line belongs to `name` when its name field, as text, equals it; a bare name with nothing
// after it counts too, so setting a description then replaces that line instead of adding one.
bool isLineOf(const TdescriptLine& l, std::string_view file, std::string_view name, bool oem) {
    if (l.begin == l.end) return false;
    const bool fieldEndsLine = l.begin + l.nameField.size() == l.end;
    if (!fieldEndsLine && file[l.begin + l.nameField.size()] != ' ') return false;
    return sameIgnoringCase(systemText(l.name, oem), name);
}

// The first line of `name`; `found` is false when there is none.
TdescriptLine findLine(std::string_view file, std::string_view name, bool oem, bool& found) {
    for (std::size_t at = 0; at < file.size();) {
        TdescriptLine l = lineAt(file, at);
        if (isLineOf(l, file, name, oem)) {
            found = true;
            return l;
        }
        at = l.next;
    }
    found = false;
    return {};
}

bool hasMarker(std::string_view description) {
    return description.size() >= 2 && description.substr(description.size() - 2) == multiLineMarker;
}

// The description in escaped form: a marked one as stored, an unmarked one escaped now, so
// that unescaping it gives back exactly what was written.
std::string escapedDescription(std::string_view raw, bool oem) {
    if (hasMarker(raw)) return systemText(raw.substr(0, raw.size() - 2), oem);
    return escapeNewLines(systemText(raw, oem));
}

} // namespace

std::string oemToSystem(std::string_view text) {
    return convert("UTF-8", "CP437", text);
}

std::string systemToOem(std::string_view text) {
    return convert("CP437", "UTF-8", text);
}

std::string descriptionOf(std::string_view file, std::string_view name, bool oem) {
    bool found;
    const TdescriptLine l = findLine(file, name, oem, found);
    if (!found) return {};
    if (!hasMarker(l.description)) return systemText(l.description, oem);
    return unescapeNewLines(escapedDescription(l.description, oem));
}

std::string setDescription(std::string_view file, std::string_view name, std::string_view text, bool oem) {
    const std::string escaped = escapeNewLines(text);
    std::string description = fileText(escaped, oem);
    if (escaped != text) description += multiLineMarker;
    bool found;
    const TdescriptLine l = findLine(file, name, oem, found);
    std::string out;
    if (found) {
        out.reserve(file.size() + description.size());
        out.append(file.substr(0, l.begin)).append(l.nameField).append(" ").append(description);
        return out.append(file.substr(l.end));
    }
    const bool quoted = name.find(' ') != std::string_view::npos;
    out = std::string(file);
    if (!out.empty() && out.back() != '\n') out += "\r\n";
    if (quoted) out += '"';
    out += fileText(name, oem);
    if (quoted) out += '"';
    return out.append(" ").append(description).append("\r\n");
}

std::string removeDescription(std::string_view file, std::string_view name, bool oem, bool& removed) {
    const TdescriptLine l = findLine(file, name, oem, removed);
    if (!removed) return std::string(file);
    return std::string(file.substr(0, l.begin)).append(file.substr(l.next));
}

std::vector<std::pair<std::string, std::string>> descriptionEntries(std::string_view file, bool oem) {
    std::vector<std::pair<std::string, std::string>> entries;
    for (std::size_t at = 0; at < file.size();) {
        const TdescriptLine l = lineAt(file, at);
        at = l.next;
        if (l.name.empty()) continue;
        entries.emplace_back(systemText(l.name, oem), escapedDescription(l.description, oem));
    }
    return entries;
}

} // namespace kiv
