/*
 * Cuts a template text into named sections at its header lines and answers lookups by section
 * name, file extension or translation key, passing on to the parent what is not found here.
 * Setting a text drops all state derived from the old one, then parsing walks from header to
 * header and stores each body under the names its header gives. Lookups remember their last
 * answer, and the translation table is built on first use, so even reading changes the object. At
 * the end, a cache keyed by file name keeps one template per file and refills it when the file
 * changes.
 */
#include "scripting/tpl.h"

#include "platform/asciiText.h"
#include "util/files.h"
#include "util/textOps.h"
#include "util/tlv.h"

namespace kiv {

namespace {

// The section cache's name while nothing has been looked up since the text was replaced.
const std::string noSectionYet = "\377null";
// Lookups return references, so a miss needs a string that outlives the call.
const std::string emptyText;
constexpr std::string_view utf8Mark = "\xEF\xBB\xBF";
constexpr std::string_view stringsSection = "special:strings";

// The content of a valid header line starting at `at` (a "["): a "]" on the same line followed
// only by spaces, tabs or carriage returns up to the line feed or the end of the text.
std::optional<std::string_view> headerAt(std::string_view text, std::size_t at) {
    // The first "]" ends the header, so "[a]b]" is no header: "b" follows that bracket.
    std::size_t close = text.find_first_of("]\n", at + 1);
    if (close == std::string_view::npos || text[close] != ']') return std::nullopt;
    for (std::size_t i = close + 1; i < text.size() && text[i] != '\n'; ++i)
        if (text[i] != ' ' && text[i] != '\t' && text[i] != '\r') return std::nullopt;
    return text.substr(at + 1, close - at - 1);
}

// One line break (LF or CR LF) less at the end.
std::string_view withoutFinalBreak(std::string_view body) {
    // The line feed goes first, so "x\r\n" loses both characters. Just one break is cut; a blank
    // line before the next header stays in the body.
    if (body.ends_with('\n')) body.remove_suffix(1);
    if (body.ends_with('\r')) body.remove_suffix(1);
    return body;
}

} // namespace

std::size_t nextHeader(std::string_view text, std::size_t from) {
    // The search below finds a "[" only after a line feed, so one standing right at `from` needs
    // its own check.
    if (from < text.size() && text[from] == '[' && headerAt(text, from)) return from;
    for (std::size_t at = from; (at = text.find("\n[", at)) != std::string_view::npos; ++at)
        if (headerAt(text, at + 1)) return at + 1;
    return std::string_view::npos;
}

// The parent is set before the text is parsed, because a "+" header may already read the parent's
// section.
Ttpl::Ttpl(std::string_view text, Ttpl* parent) : parent_(parent) { setText(text); }

void Ttpl::setText(std::string_view text) {
    if (text.starts_with(utf8Mark)) text.remove_prefix(utf8Mark.size());
    source_.clear();
    sections.clear();
    // These entries are positions in `sections`, so the two must be emptied together.
    extensionIndex.clear();
    lastExtension.clear();
    lastExtensionIndex = -1;
    lastSectionName = noSectionYet;
    lastSectionIndex = -1;
    strings.reset();
    parse(text);
    updateUtf8();
}

void Ttpl::setParent(Ttpl* parent) {
    // A template without a main section takes its UTF-8 flag from the parent, so a new parent may
    // change it.
    parent_ = parent;
    updateUtf8();
}

// For example, "Hi\r\n[a]\r\nx\r\n" stores "Hi" as the main section and "x" as section "a".
void Ttpl::parse(std::string_view text) {
    // The views used below point into this copy, which must stay unchanged until the loop ends.
    source_ = text;
    std::string_view src = source_;
    std::optional<std::string_view> header; // none: the text before the first header
    std::size_t bodyStart = 0;
    for (;;) {
        std::size_t next = nextHeader(src, bodyStart);
        std::string_view body;
        if (next == std::string_view::npos) {
            body = withoutFinalBreak(src.substr(bodyStart));
        } else {
            body = next > bodyStart ? withoutFinalBreak(src.substr(bodyStart, next - bodyStart)) : std::string_view();
        }
        // Blank text before the first header is dropped, so that it does not create a main section
        // that would hide the parent's in `sectionText`.
        if (header)
            store(*header, body);
        else if (!trimBlanks(body).empty())
            store("", body);
        if (next == std::string_view::npos) return;
        header = headerAt(src, next);
        std::size_t lineFeed = src.find('\n', next);
        if (lineFeed == std::string_view::npos) return; // a last header without a body is ignored
        bodyStart = lineFeed + 1;
    }
}

// One header can fill several sections. With "b" holding "x", the header "a=+b|no log" over the
// body "y" sets "a" to "y" and "b" to "xy", and marks both as not logged. The flags are replaced
// even when text is appended.
void Ttpl::store(std::string_view header, std::string_view body) {
    std::size_t bar = header.find('|');
    std::string_view names = header.substr(0, bar);
    std::string_view flags = bar == std::string_view::npos ? std::string_view() : header.substr(bar + 1);
    bool noLog = flags.find("no log") != std::string_view::npos;
    bool isPrivate = flags.find("private") != std::string_view::npos;
    for (std::size_t start = 0;;) {
        std::size_t eq = names.find('=', start);
        std::string_view name = trimBlanks(names.substr(start, eq == std::string_view::npos ? eq : eq - start));
        std::string text;
        if (name.starts_with('+')) {
            name.remove_prefix(1);
            // Copies the text so far, the parent's if the section is missing here, so appending
            // extends an inherited section without changing the parent.
            text = sectionText(name);
        }
        text += body;
        TtplSection& section = sectionToWrite(name);
        section.name = name;
        section.text = std::move(text);
        section.noLog = noLog;
        section.isPrivate = isPrivate;
        if (eq == std::string_view::npos) break;
        start = eq + 1;
    }
}

// A repeated name gets its existing section back, so the later text wins and positions held
// elsewhere stay right. The reference holds only until the next section is added, which may move
// them all.
TtplSection& Ttpl::sectionToWrite(std::string_view name) {
    for (TtplSection& section : sections)
        if (sameIgnoringCase(section.name, name)) return section;
    if (startsWithIgnoringCase(name, "file."))
        extensionIndex.emplace_back(std::string(name.substr(4)), int(sections.size()));
    lastSectionName = noSectionYet; // an appending header may have cached this name as missing
    return sections.emplace_back();
}

// Remembers the last name asked for, misses included, so repeated questions skip the search.
int Ttpl::indexOf(std::string_view name) {
    if (sections.empty()) return -1; // an events file that is not there, asked at every request
    if (lastSectionName != noSectionYet && sameIgnoringCase(name, lastSectionName)) return lastSectionIndex;
    lastSectionName = name;
    lastSectionIndex = -1;
    for (std::size_t i = 0; i < sections.size(); ++i)
        if (sameIgnoringCase(sections[i].name, name)) {
            lastSectionIndex = int(i);
            break;
        }
    return lastSectionIndex;
}

// The reference points into a section, so a new text for the template that owns it invalidates it.
const std::string& Ttpl::sectionText(std::string_view name) {
    int i = indexOf(name);
    if (i >= 0) return sections[i].text;
    return parent_ ? parent_->sectionText(name) : emptyText;
}

const TtplSection* Ttpl::findSection(std::string_view name) {
    int i = indexOf(name);
    if (i >= 0 && !trimBlanks(sections[i].text).empty()) return &sections[i];
    // With a parent, its answer is final, even when null; a blank section here is returned only
    // when there is no parent.
    if (parent_) return parent_->findSection(name);
    return i >= 0 ? &sections[i] : nullptr;
}

bool Ttpl::hasSection(std::string_view name) { return indexOf(name) >= 0 || (parent_ && parent_->hasSection(name)); }

const std::string& Ttpl::textForExtension(std::string_view extension) {
    // An empty `lastExtension` means nothing is remembered yet, so an empty extension is searched
    // for each time.
    if (!sameIgnoringCase(extension, lastExtension) || lastExtension.empty()) {
        lastExtension = extension;
        lastExtensionIndex = -1;
        for (const auto& [ext, index] : extensionIndex)
            if (sameIgnoringCase(ext, extension)) {
                lastExtensionIndex = index;
                break;
            }
    }
    if (lastExtensionIndex >= 0) return sections[lastExtensionIndex].text;
    return parent_ ? parent_->textForExtension(extension) : emptyText;
}

// The table is built at the first call and kept until the text is replaced. A key missing here is
// asked of the parent, so an overlay needs to list just the strings it changes.
std::string Ttpl::stringFor(std::string_view key) {
    if (!strings) {
        strings.emplace();
        std::string_view text = sectionText(stringsSection);
        for (std::size_t start = 0; start < text.size();) {
            // Splitting at either character makes "\r\n" yield an extra empty line, which is
            // dropped for lack of a "=".
            std::size_t end = text.find_first_of("\r\n", start);
            std::string_view line = text.substr(start, end == std::string_view::npos ? end : end - start);
            // The first "=" divides the line, so "a=b=c" gives key "a" and value "b=c". Blanks
            // around them are kept.
            std::size_t eq = line.find('=');
            if (eq != std::string_view::npos)
                strings->emplace_back(std::string(line.substr(0, eq)), std::string(line.substr(eq + 1)));
            if (end == std::string_view::npos) break;
            start = end + 1;
        }
    }
    for (const auto& [name, value] : *strings)
        if (sameIgnoringCase(name, key)) {
            if (!value.empty()) return value;
            // The first entry with the name decides: if its value is empty, later duplicates are
            // not tried and the parent is asked.
            break;
        }
    return parent_ ? parent_->stringFor(key) : std::string();
}

// Lists this template's own sections, without the parent's, in the order they were first stored.
std::vector<std::string> Ttpl::sectionNames() const {
    std::vector<std::string> names;
    names.reserve(sections.size());
    for (const TtplSection& section : sections) names.push_back(section.name);
    return names;
}

void Ttpl::updateUtf8() {
    // A charset=UTF-8 declaration in the main page decides; a diff template without a main
    // section follows its parent.
    int main = indexOf("");
    const std::string& text = main >= 0 ? sections[main].text : (parent_ ? parent_->sectionText("") : emptyText);
    utf8 = posIgnoringCase("=UTF-8", text) > 0;
}

// The checks run from cheap to costly: time, size, then checksum of the loaded text. Each new
// value is recorded before the next check, so a file that was merely touched is not examined again
// on the next call.
Ttpl* TcachedTpls::templateForFile(std::string_view fileName) {
    // File names are case-sensitive here, so the key keeps its case: folding it would make two
    // different files share one entry, or fail to open the one asked for.
    std::string key(trimBlanks(fileName));
    TcachedTplObj& entry = entries[key];
    double time = fileModifiedLocal(key);
    if (time <= entry.fileTime) return entry.tpl.get();
    entry.fileTime = time;
    std::int64_t size = diskFileSize(key);
    // A new entry has size 0, so a file that is empty from the start stops here and the answer
    // stays null.
    if (size == entry.fileSize) return entry.tpl.get();
    entry.fileSize = size;
    std::string text = loadFile(key);
    std::uint32_t hash = dwordSum(text);
    if (hash == entry.contentHash) return entry.tpl.get();
    entry.contentHash = hash;
    // The object is created once and later only refilled, so pointers handed out earlier remain
    // valid after a reload.
    if (!entry.tpl) entry.tpl = std::make_unique<Ttpl>();
    entry.tpl->setText(text);
    return entry.tpl.get();
}

} // namespace kiv
