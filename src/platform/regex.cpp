#include "platform/regex.h"

#include "platform/utf8Text.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <algorithm>
#include <charconv>
#include <cstdint>
#include <pcre2.h>
#include <unordered_map>

namespace kiv {

namespace {

// Bounds of one search. A pattern written by a template author may still backtrack without end
// on some client text ("(a+)+$"); with these limits the search gives up, counts as no match,
// and the server's one thread goes on. They are far above what ordinary patterns need.
constexpr std::uint32_t matchLimit = 5'000'000;
constexpr std::uint32_t depthLimit = 1'000'000;
constexpr std::size_t heapLimitKiB = 64 * 1024;
constexpr std::size_t jitStackMax = 8 * 1024 * 1024;

pcre2_match_context* matchContext() {
    static pcre2_match_context* context = [] {
        pcre2_match_context* c = pcre2_match_context_create(nullptr);
        pcre2_set_match_limit(c, matchLimit);
        pcre2_set_depth_limit(c, depthLimit);
        pcre2_set_heap_limit(c, heapLimitKiB);
        // The compiled (JIT) matcher keeps its backtracking on its own stack, 32 KiB unless
        // given one: too little for a group repeated over a long text, which would then
        // silently not match.
        pcre2_jit_stack_assign(c, nullptr, pcre2_jit_stack_create(32 * 1024, jitStackMax, nullptr));
        return c;
    }();
    return context;
}

std::uint32_t compileOptions(std::string_view modifiers) {
    // UTF-8 aware so "." and classes take whole characters, yet tolerant of invalid bytes,
    // which file names and client text may hold.
    std::uint32_t options = PCRE2_UTF | PCRE2_MATCH_INVALID_UTF;
    for (char m : modifiers) {
        switch (m) {
        case 'i':
            options |= PCRE2_CASELESS;
            break;
        case 'm':
            options |= PCRE2_MULTILINE;
            break;
        case 's':
            options |= PCRE2_DOTALL;
            break;
        case 'x':
            options |= PCRE2_EXTENDED;
            break;
        case 'g': // greedy is what the pattern does anyway; replacing covers every match
        case 'r': // kept for old texts; nothing to do
        case '!': // selects the permanent table; the caches take it out of the key
            break;
        default:
            throw TregexError(std::string("unknown regular expression modifier: ") + m);
        }
    }
    return options;
}

// PCRE2 refuses a null pointer even with length 0, which an empty string_view may carry.
inline PCRE2_SPTR bytes(std::string_view s) {
    return reinterpret_cast<PCRE2_SPTR>(s.empty() ? "" : s.data());
}

// Where to search again after an empty match at `at`: one character on.
std::size_t nextCharacter(std::string_view text, std::size_t at) {
    ++at;
    while (at < text.size() && isUtf8Continuation(text[at]))
        ++at;
    return at;
}

} // namespace

struct Tregex::Tcode {
    pcre2_code* code = nullptr;
    ~Tcode() { pcre2_code_free(code); }
};

struct TregexMatch::Tdata {
    pcre2_match_data* data = nullptr;
    ~Tdata() { pcre2_match_data_free(data); }
};

Tregex::Tregex(std::string_view expression, std::string_view modifiers) : code(std::make_unique<Tcode>()) {
    int error = 0;
    PCRE2_SIZE errorOffset = 0;
    code->code = pcre2_compile(bytes(expression), expression.size(), compileOptions(modifiers), &error,
                               &errorOffset, nullptr);
    if (!code->code) {
        PCRE2_UCHAR message[256];
        pcre2_get_error_message(error, message, sizeof message);
        throw TregexError(std::string(reinterpret_cast<char*>(message)) + " at offset " +
                          std::to_string(errorOffset) + " of \"" + std::string(expression) + "\"");
    }
    pcre2_jit_compile(code->code, PCRE2_JIT_COMPLETE); // without JIT the interpreter runs
    std::uint32_t captures = 0;
    pcre2_pattern_info(code->code, PCRE2_INFO_CAPTURECOUNT, &captures);
    groups = captures;
}

Tregex::~Tregex() = default;

bool Tregex::search(std::string_view text, std::size_t offset, TregexMatch& match) const {
    const std::uint32_t slots = static_cast<std::uint32_t>(groups + 1);
    if (!match.data) match.data = std::make_unique<TregexMatch::Tdata>();
    if (!match.data->data || pcre2_get_ovector_count(match.data->data) < slots) {
        pcre2_match_data_free(match.data->data);
        match.data->data = pcre2_match_data_create(slots, nullptr);
    }
    match.text = text;
    match.slots = 0;
    if (offset > text.size()) return false;
    const int rc =
        pcre2_match(code->code, bytes(text), text.size(), offset, 0, match.data->data, matchContext());
    if (rc <= 0) return false; // no match, or the search failed (limits): both count as no match
    match.slots = slots;
    return true;
}

TregexMatch::TregexMatch() = default;
TregexMatch::~TregexMatch() = default;

bool TregexMatch::matched(std::size_t group) const {
    return position(group) != std::string_view::npos;
}

std::size_t TregexMatch::position(std::size_t group) const {
    if (group >= slots) return std::string_view::npos;
    const PCRE2_SIZE start = pcre2_get_ovector_pointer(data->data)[2 * group];
    return start == PCRE2_UNSET ? std::string_view::npos : start;
}

std::size_t TregexMatch::length(std::size_t group) const {
    if (!matched(group)) return 0;
    const PCRE2_SIZE* ov = pcre2_get_ovector_pointer(data->data);
    // \K can put the end before the start; such a match covers nothing.
    return ov[2 * group + 1] > ov[2 * group] ? ov[2 * group + 1] - ov[2 * group] : 0;
}

std::string_view TregexMatch::group(std::size_t group) const {
    return matched(group) ? text.substr(position(group), length(group)) : std::string_view();
}

namespace {

struct TtransparentHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};

struct TcacheEntry {
    std::shared_ptr<const Tregex> regex;
    std::uint64_t lastUse = 0;
};

using TregexTable = std::unordered_map<std::string, TcacheEntry, TtransparentHash, std::equal_to<>>;

struct TregexCaches {
    TregexTable permanent;
    TregexTable recent;
    std::uint64_t clock = 0;
    std::string key; // reused, so a lookup builds no new string
};

TregexCaches& caches() {
    static TregexCaches c;
    return c;
}

// Drops the least recently used entries once the table is past its bound.
void trimRecent(TregexTable& recent) {
    if (recent.size() <= regexRecentLimit) return;
    std::vector<std::uint64_t> uses;
    uses.reserve(recent.size());
    for (const auto& [key, entry] : recent)
        uses.push_back(entry.lastUse);
    std::nth_element(uses.begin(), uses.begin() + (regexRecentDrop - 1), uses.end());
    const std::uint64_t newestDropped = uses[regexRecentDrop - 1]; // uses are distinct
    std::erase_if(recent, [&](const auto& item) { return item.second.lastUse <= newestDropped; });
}

TregexMatch scratchMatch; // regexMatch and regexGet call no callbacks, so one suffices

const TregexMatch* firstMatch(std::string_view text, std::string_view expression, std::string_view modifiers,
                              std::size_t offset) {
    const std::shared_ptr<const Tregex> regex = cachedRegex(expression, modifiers);
    return regex->search(text, offset, scratchMatch) ? &scratchMatch : nullptr;
}

// "$n" and "${n}" give group n; any other "$" is literal.
void appendReplacement(std::string_view replacement, const TregexMatch& match, std::string& out) {
    const auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
    for (std::size_t i = 0; i < replacement.size(); ++i) {
        if (replacement[i] != '$') {
            out.push_back(replacement[i]);
            continue;
        }
        const bool braced = i + 1 < replacement.size() && replacement[i + 1] == '{';
        const std::size_t from = i + (braced ? 2 : 1);
        std::size_t to = from;
        while (to < replacement.size() && to - from < 6 && isDigit(replacement[to]))
            ++to;
        if (to == from || (braced && (to == replacement.size() || replacement[to] != '}'))) {
            out.push_back('$');
            continue;
        }
        std::size_t group = 0;
        std::from_chars(replacement.data() + from, replacement.data() + to, group);
        out.append(match.group(group));
        i = braced ? to : to - 1;
    }
}

// Walks every match of `regex` over `text`, appending the text between matches and what `each`
// appends for the match itself. After an empty match the next character is copied and the
// search goes on after it, so every position is tried once.
template <typename Teach>
void forEachMatch(const Tregex& regex, std::string_view text, std::string& out, Teach&& each) {
    TregexMatch match;
    std::size_t from = 0, copied = 0;
    while (regex.search(text, from, match)) {
        const std::size_t start = match.position(0), end = start + match.length(0);
        out.append(text.substr(copied, start - copied));
        each(match);
        copied = end;
        if (end > start) {
            from = end;
            continue;
        }
        if (start >= text.size()) break;
        from = nextCharacter(text, start);
        out.append(text.substr(start, from - start));
        copied = from;
    }
    out.append(text.substr(std::min(copied, text.size())));
}

} // namespace

std::shared_ptr<const Tregex> cachedRegex(std::string_view expression, std::string_view modifiers) {
    TregexCaches& c = caches();
    const bool permanent = modifiers.find('!') != modifiers.npos;
    c.key.clear();
    for (char m : modifiers)
        if (m != '!') c.key.push_back(m);
    c.key.push_back('\xFF');
    c.key.append(expression);
    TregexTable& table = permanent ? c.permanent : c.recent;
    const auto hit = table.find(c.key);
    if (hit != table.end()) {
        hit->second.lastUse = ++c.clock;
        return hit->second.regex;
    }
    auto regex =
        std::make_shared<const Tregex>(expression, std::string_view(c.key).substr(0, c.key.find('\xFF')));
    table.emplace(c.key, TcacheEntry{regex, ++c.clock});
    if (!permanent) trimRecent(table);
    return regex;
}

std::size_t regexPermanentCount() {
    return caches().permanent.size();
}
std::size_t regexRecentCount() {
    return caches().recent.size();
}

void regexClearCaches() {
    caches().permanent.clear();
    caches().recent.clear();
}

std::size_t regexMatch(std::string_view text, std::string_view expression, std::string_view modifiers,
                       std::vector<std::string>* subexpressions, std::size_t offset) {
    const TregexMatch* match = firstMatch(text, expression, modifiers, offset > 0 ? offset - 1 : 0);
    if (!match) return 0;
    if (subexpressions) {
        subexpressions->clear();
        for (std::size_t g = 0; g < match->count(); ++g)
            subexpressions->emplace_back(match->group(g));
    }
    return match->position(0) + 1;
}

std::string regexGet(std::string_view text, std::string_view expression, std::size_t index,
                     std::string_view modifiers) {
    const TregexMatch* match = firstMatch(text, expression, modifiers, 0);
    return match ? std::string(match->group(index)) : std::string();
}

bool regexReplace(std::string_view text, std::string_view expression, std::string_view replacement,
                  std::string_view modifiers, std::string& result) {
    std::string out;
    try {
        const Tregex regex(expression, modifiers);
        forEachMatch(regex, text, out, [&](const TregexMatch& m) { appendReplacement(replacement, m, out); });
    } catch (const std::exception&) {
        return false;
    }
    result = std::move(out);
    return true;
}

std::string regexReplaceEach(std::string_view expression, std::string_view text,
                             const TregexCallback& callback) {
    const std::shared_ptr<const Tregex> regex = cachedRegex(expression, "i");
    std::string out;
    out.reserve(text.size());
    forEachMatch(*regex, text, out, [&](const TregexMatch& m) { out.append(callback(m)); });
    return out;
}

} // namespace kiv
