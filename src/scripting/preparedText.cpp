#include "scripting/preparedText.h"

#include "options/settings.h"
#include "scripting/macrosLog.h"
#include "scripting/scriptLib.h"

#include <algorithm>
#include <functional>
#include <span>

namespace kiv {

namespace {

// Macro texts noted per prepared text; a row section has a few.
constexpr std::size_t macrosNoted = 64;
// A hole is this byte and one for the symbol's number, 0x80 and up, so never this one.
constexpr char holeMark = '\x01';
constexpr std::size_t mostSymbolsNoted = 127;

bool holdsBrace(std::string_view s) {
    return std::ranges::any_of(s, [](char c) { return c == '{' || c == '}'; });
}

// Whether the parser leaves a value it meets inside an answer as it is: no marker, and no
// symbol that means something here.
bool staysAsItIs(const std::string& value, const TmacroData& md) {
    if (holdsBrace(value)) return false;
    if (value.find('%') == std::string::npos) return true;
    return std::ranges::all_of(findSymbols(value), [&](const TsymbolSpot& spot) {
        const std::string symbol = value.substr(spot.at, spot.size);
        return resolveSymbol(symbol, md) == symbol;
    });
}

// Whether values without braces, put in, leave the markers of the text where they are: one
// could make a marker with the character before or after it.
bool spotsStandApart(std::string_view text, std::span<const TsymbolSpot> spots) {
    return std::ranges::none_of(spots, [text](const TsymbolSpot& spot) {
        const std::size_t end = spot.at + spot.size;
        return (spot.at > 0 && text[spot.at - 1] == '{') || (end < text.size() && text[end] == '}');
    });
}

} // namespace

TpreparedText::TpreparedText(std::string text, const TmacroData& md) : source(std::move(text)) {
    spots = findSymbols(source);
    resolvers.reserve(spots.size());
    for (const TsymbolSpot& spot : spots)
        resolvers.emplace_back(source.substr(spot.at, spot.size), md);
    if (!spotsStandApart(source, spots)) return;
    const std::optional<std::vector<TtextPart>> found = topLevelParts(source);
    if (!found) return;
    std::size_t spot = 0;
    for (const TtextPart& where : *found) {
        const std::size_t first = spot;
        while (spot < spots.size() && spots[spot].at < where.at + where.size)
            ++spot;
        parts.push_back({where, first, spot - first, nullptr, {}});
    }
}

bool TpreparedText::expand(std::string& text, TmacroData& md) {
    const bool logged = macrosLogSwitches().enabled;
    const auto parse = [&] {
        answerSpots(md, logged);
        if (!parts.empty() && !logged && settings().enableMacros && joinParts(text, md)) return;
        text.clear();
        putValuesIn(text, 0, source.size(), 0);
        parseMacrosAt(text, {}, [](std::size_t) { return std::string(); }, macroCallback(md), &md.steadyAnswers);
    };
    return runParserFor(md, std::ref(parse));
}

// As the parser's symbol pass does: in order, each answer expanded before the next is asked.
void TpreparedText::answerSpots(TmacroData& md, bool logged) {
    values.resize(spots.size());
    expanded.assign(spots.size(), false);
    bracedValues = false;
    const unsigned epoch = md.steadyEpoch;
    for (std::size_t i = 0; i < spots.size(); ++i) {
        const std::string& symbol = resolvers[i].symbol();
        if (logged)
            values[i] = loggedSymbolAnswer(resolvers[i], md);
        else
            resolvers[i].answerInto(values[i], md);
        if (values[i] == symbol || !mayExpand(values[i])) continue;
        expandSymbolAnswer(values[i], symbol, macroCallback(md), &md.steadyAnswers);
        expanded[i] = true;
        bracedValues = bracedValues || holdsBrace(values[i]);
    }
    valuesAsAsked = md.steadyEpoch == epoch;
}

// Appends source[from, to) with the values of its spots, from spot number `spot` on.
void TpreparedText::putValuesIn(std::string& text, std::size_t from, std::size_t to, std::size_t spot) const {
    for (; spot < spots.size() && spots[spot].at < to; ++spot) {
        text.append(source, from, spots[spot].at - from);
        text += values[spot];
        from = spots[spot].at + spots[spot].size;
    }
    text.append(source, from, to - from);
}

// The text from its parts, top-level macros from what was noted; false when a part needs the
// parser (nothing has run then that the parser would not run again the same way). The pieces
// are counted first and copied into place once.
bool TpreparedText::joinParts(std::string& text, TmacroData& md) {
    if (bracedValues) return false;
    forgetRecordedUnlessFor(md);
    for (Tpart& part : parts)
        if (part.where.macro && !noted(part, md)) return false;
    if (!fillHoles(md)) return false;
    std::size_t size = 0;
    forEachPiece([&size](const char*, std::size_t n) { size += n; });
    text.resize(size);
    char* to = text.data();
    forEachPiece([&to](const char* from, std::size_t n) { to = std::copy_n(from, n, to); });
    return true;
}

// What is noted holds while the context's kept answers do.
void TpreparedText::forgetRecordedUnlessFor(const TmacroData& md) {
    if (recordedFor == &md && recordedEpoch == md.steadyEpoch) return;
    recorded.clear();
    for (Tpart& part : parts)
        part.last = nullptr;
    recordedFor = &md;
    recordedEpoch = md.steadyEpoch;
}

// The macro part's noted answer for this row's values, noted now if need be; null when the
// parser is to run it.
const TpreparedText::Trecorded* TpreparedText::noted(Tpart& part, TmacroData& md) {
    const auto valuesOfPart = std::span(values).subspan(part.firstSpot, part.spotCount);
    if (part.last && std::ranges::equal(valuesOfPart, part.lastValues)) return part.last;
    macroText.clear();
    putValuesIn(macroText, part.where.at, part.where.at + part.where.size, part.firstSpot);
    auto it = recorded.find(std::string_view(macroText));
    if (it == recorded.end()) {
        if (recorded.size() >= macrosNoted || macroText.find(holeMark) != std::string::npos) return nullptr;
        Trecorded noted = record(macroText, md);
        if (md.steadyEpoch != recordedEpoch) return nullptr;
        it = recorded.emplace(macroText, std::move(noted)).first;
    }
    if (!it->second.usable) return nullptr;
    part.last = &it->second;
    part.lastValues.assign(valuesOfPart.begin(), valuesOfPart.end());
    return part.last;
}

// The values of the noted macros' holes, in order; false when one would need the parser. A
// symbol the row's text has as well answers as it did there, as long as nothing ran meanwhile
// that could change it and the parser left that value as it was.
bool TpreparedText::fillHoles(const TmacroData& md) {
    std::size_t count = 0;
    for (const Tpart& part : parts)
        if (part.where.macro) count += part.last->holes.size();
    // Grown before the pointers to its values are taken, never while.
    if (holeValues.size() < count) holeValues.resize(count);
    std::size_t hole = 0;
    holes.clear();
    for (const Tpart& part : parts) {
        if (!part.where.macro) continue;
        for (const auto& [at, which] : part.last->holes) {
            const std::size_t spot = part.last->spotOf[which];
            if (valuesAsAsked && spot != std::string::npos && !expanded[spot]) {
                holes.push_back(&values[spot]);
                continue;
            }
            std::string& value = holeValues[hole++];
            const TsymbolResolver& resolve = part.last->symbols[which];
            resolve.answerInto(value, md);
            if (value != resolve.symbol() && !staysAsItIs(value, md)) return false;
            holes.push_back(&value);
        }
    }
    return true;
}

// Calls piece(data, size) for each piece of the row in order: the text between spots, the
// spots' values, the noted answers between their holes and the holes' values.
template <class F> void TpreparedText::forEachPiece(F piece) const {
    auto hole = holes.begin();
    for (const Tpart& part : parts) {
        if (!part.where.macro) {
            std::size_t from = part.where.at;
            for (std::size_t spot = part.firstSpot; spot < part.firstSpot + part.spotCount; ++spot) {
                piece(source.data() + from, spots[spot].at - from);
                piece(values[spot].data(), values[spot].size());
                from = spots[spot].at + spots[spot].size;
            }
            piece(source.data() + from, part.where.at + part.where.size - from);
            continue;
        }
        const Trecorded& answer = *part.last;
        std::size_t from = 0;
        for (const auto& [at, which] : answer.holes) {
            piece(answer.text.data() + from, at - from);
            piece((*hole)->data(), (*hole)->size());
            ++hole;
            from = at + 2;
        }
        piece(answer.text.data() + from, answer.text.size() - from);
    }
}

// Runs `macro` with every symbol it meets answered by a hole; unusable when anything but a
// steady macro would run, when a hole reaches a macro or when the answer holds a hole mark of
// its own.
TpreparedText::Trecorded TpreparedText::record(const std::string& macro, TmacroData& md) const {
    std::vector<std::string> met;
    std::size_t holesMade = 0;
    bool spoilt = false;
    const TmacroCallback noting = [&](const std::string& full, std::vector<std::string>* params) -> std::string {
        if (!params) {
            auto known = std::find(met.begin(), met.end(), full);
            if (known == met.end()) {
                if (met.size() >= mostSymbolsNoted) {
                    spoilt = true;
                    return full;
                }
                known = met.insert(met.end(), full);
            }
            ++holesMade;
            return {holeMark, char(0x80 + (known - met.begin()))};
        }
        if (spoilt || full.find(holeMark) != std::string::npos || isSymbolText(full) || !isSteadyMacro(*params, md)) {
            spoilt = true;
            return {};
        }
        return cbMacros(full, params, md);
    };
    Trecorded r;
    r.text = macro;
    try {
        parseMacrosAt(r.text, {}, [](std::size_t) { return std::string(); }, noting, &md.steadyAnswers);
    } catch (const EtplError&) {
        spoilt = true;
    }
    if (spoilt || std::size_t(std::ranges::count(r.text, holeMark)) != holesMade) return r;
    for (std::size_t at = r.text.find(holeMark); at != std::string::npos; at = r.text.find(holeMark, at + 2)) {
        const std::size_t which = at + 1 < r.text.size() ? std::uint8_t(r.text[at + 1]) : 0;
        if (which < 0x80 || which - 0x80 >= met.size()) return r;
        r.holes.emplace_back(at, std::uint8_t(which - 0x80));
    }
    for (const std::string& symbol : met) {
        r.symbols.emplace_back(symbol, md);
        const auto same = std::ranges::find(resolvers, symbol, &TsymbolResolver::symbol);
        r.spotOf.push_back(same == resolvers.end() ? std::string::npos : std::size_t(same - resolvers.begin()));
    }
    r.usable = true;
    return r;
}

} // namespace kiv
