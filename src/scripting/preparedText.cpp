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

bool looksLikeSymbol(const std::string& full) { return full.size() >= 2 && full.front() == '%' && full.back() == '%'; }

} // namespace

TpreparedText::TpreparedText(std::string text, const TmacroData& md) : source(std::move(text)) {
    spots = findSymbols(source);
    resolvers.reserve(spots.size());
    for (const TsymbolSpot& spot : spots)
        resolvers.emplace_back(source.substr(spot.at, spot.size), md);
    if (spotsStandApart(source, spots)) parts = topLevelParts(source);
}

bool TpreparedText::expand(std::string& text, TmacroData& md) {
    const bool logged = macrosLogSwitches().enabled;
    const auto parse = [&] {
        answerSpots(md, logged);
        if (parts && !logged && settings().enableMacros && joinParts(text, md)) return;
        text.clear();
        std::size_t spot = 0;
        putValuesIn(text, 0, source.size(), spot);
        parseMacrosAt(text, {}, [](std::size_t) { return std::string(); }, macroCallback(md), &md.steadyAnswers);
    };
    return runParserFor(md, std::ref(parse));
}

// As the parser's symbol pass does: in order, each answer expanded before the next is asked.
void TpreparedText::answerSpots(TmacroData& md, bool logged) {
    values.resize(spots.size());
    for (std::size_t i = 0; i < spots.size(); ++i) {
        const std::string& symbol = resolvers[i].symbol();
        if (logged)
            values[i] = loggedSymbolAnswer(resolvers[i], md);
        else
            resolvers[i].answerInto(values[i], md);
        if (values[i] != symbol && mayExpand(values[i]))
            expandSymbolAnswer(values[i], symbol, macroCallback(md), &md.steadyAnswers);
    }
}

// Appends source[from, to) with the values of its spots, from spot number `spot` on.
void TpreparedText::putValuesIn(std::string& text, std::size_t from, std::size_t to, std::size_t& spot) const {
    for (; spot < spots.size() && spots[spot].at < to; ++spot) {
        text.append(source, from, spots[spot].at - from);
        text += values[spot];
        from = spots[spot].at + spots[spot].size;
    }
    text.append(source, from, to - from);
}

// The text from its parts, top-level macros from what was noted; false when a part needs the
// parser (nothing has run then that the parser would not run again the same way).
bool TpreparedText::joinParts(std::string& text, TmacroData& md) {
    if (std::ranges::any_of(values, holdsBrace)) return false;
    if (recordedFor != &md || recordedEpoch != md.steadyEpoch) {
        recorded.clear();
        recordedFor = &md;
        recordedEpoch = md.steadyEpoch;
    }
    text.clear();
    std::size_t spot = 0;
    for (const TtextPart& part : *parts) {
        if (!part.macro) {
            putValuesIn(text, part.at, part.at + part.size, spot);
            continue;
        }
        macroText.clear();
        putValuesIn(macroText, part.at, part.at + part.size, spot);
        if (!appendMacro(text, md)) return false;
    }
    return true;
}

bool TpreparedText::appendMacro(std::string& text, TmacroData& md) {
    auto it = recorded.find(std::string_view(macroText));
    if (it == recorded.end()) {
        if (recorded.size() >= macrosNoted || macroText.find(holeMark) != std::string::npos) return false;
        Trecorded noted = record(macroText, md);
        if (md.steadyEpoch != recordedEpoch) return false;
        it = recorded.emplace(macroText, std::move(noted)).first;
    }
    const Trecorded& r = it->second;
    if (!r.usable) return false;
    std::size_t from = 0;
    for (const auto& [at, which] : r.holes) {
        text.append(r.text, from, at - from);
        const TsymbolResolver& resolve = r.symbols[which];
        resolve.answerInto(holeValue, md);
        if (holeValue != resolve.symbol() && !staysAsItIs(holeValue, md)) return false;
        text += holeValue;
        from = at + 2;
    }
    text.append(r.text, from);
    return true;
}

// Runs `macro` with every symbol it meets answered by a hole; unusable when anything but a
// steady macro would run, when a hole reaches a macro or when the answer holds a hole mark of
// its own.
TpreparedText::Trecorded TpreparedText::record(const std::string& macro, TmacroData& md) {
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
        if (spoilt || full.find(holeMark) != std::string::npos || looksLikeSymbol(full) || !isSteadyMacro(*params, md)) {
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
    for (const std::string& symbol : met)
        r.symbols.emplace_back(symbol, md);
    r.usable = true;
    return r;
}

} // namespace kiv
