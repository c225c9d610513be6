#pragma once
// A text expanded many times over in one context whose table keeps its names: each row of a
// folder listing. Its symbols are found, and how each is answered is looked up, once.
//
// Rows differ in their symbols' values, but the macros of a row section mostly answer the same
// for every row ("is this a link?", "is there a search?", "the checkbox section"). So a macro
// standing at the top of the text is run once for each text it has with the values put in, as
// long as everything it runs is steady (see isSteadyMacro) and no symbol's value reaches a
// macro: the symbols it meets are noted in place of their values, and each later row with the
// same macro text only fills in its own values. What is noted holds while the context's kept
// answers do (TmacroData::steadyEpoch). Whatever falls outside that (another macro, a value
// holding markers or symbols, the macros log) is expanded as runMacros would.

#include "scripting/macroData.h"
#include "scripting/parserLib.h"
#include "scripting/symbols.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace kiv {

class TpreparedText {
public:
    TpreparedText(std::string text, const TmacroData& md);
    // runMacros on a copy of the text, into `text`: the same result, side effects included.
    bool expand(std::string& text, TmacroData& md);

private:
    // A top-level macro run once: its answer with a hole where each symbol it met goes.
    struct Trecorded {
        bool usable = false;
        std::string text;
        std::vector<std::pair<std::size_t, std::uint8_t>> holes; // where in text, which symbol
        std::vector<TsymbolResolver> symbols;
    };

    std::string source;
    std::vector<TsymbolSpot> spots;
    std::vector<TsymbolResolver> resolvers;
    // The text's top-level parts, when its values can be put in without changing them.
    std::optional<std::vector<TtextPart>> parts;
    // Per expansion: the symbols' answers in spot order, and the macro text being looked up.
    std::vector<std::string> values;
    std::string macroText, holeValue;
    std::unordered_map<std::string, Trecorded, TtextHash, std::equal_to<>> recorded;
    const TmacroData* recordedFor = nullptr;
    unsigned recordedEpoch = 0;

    void answerSpots(TmacroData& md, bool logged);
    void putValuesIn(std::string& text, std::size_t from, std::size_t to, std::size_t& spot) const;
    bool joinParts(std::string& text, TmacroData& md);
    bool appendMacro(std::string& text, TmacroData& md);
    static Trecorded record(const std::string& macro, TmacroData& md);
};

} // namespace kiv
