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
        std::vector<std::size_t> spotOf; // for each symbol, a spot of the same name, or npos
    };
    using TrecordedMap = std::unordered_map<std::string, Trecorded, TtextHash, std::equal_to<>>;
    // A top-level part and the spots in it; for a macro, what it was last found to be, with
    // the values it had then (most rows give it the same ones).
    struct Tpart {
        TtextPart where;
        std::size_t firstSpot, spotCount;
        const Trecorded* last = nullptr;
        std::vector<std::string> lastValues;
    };

    std::string source;
    std::vector<TsymbolSpot> spots;
    std::vector<TsymbolResolver> resolvers;
    // The text's top-level parts; empty when values put in could change what they are.
    std::vector<Tpart> parts;
    // Per expansion: the symbols' answers in spot order, whether any holds a brace, the macro
    // text being looked up and the values of the holes in order.
    std::vector<std::string> values;
    std::vector<bool> expanded;    // the parser has expanded the value
    bool bracedValues = false;     // a value holds a brace
    bool valuesAsAsked = false;    // no value ran anything that could change another's
    std::string macroText;
    std::vector<std::string> holeValues;
    std::vector<const std::string*> holes; // each hole's value: a spot's own, or one of holeValues
    TrecordedMap recorded;
    const TmacroData* recordedFor = nullptr;
    unsigned recordedEpoch = 0;

    void answerSpots(TmacroData& md, bool logged);
    void putValuesIn(std::string& text, std::size_t from, std::size_t to, std::size_t spot) const;
    bool joinParts(std::string& text, TmacroData& md);
    void forgetRecordedUnlessFor(const TmacroData& md);
    const Trecorded* noted(Tpart& part, TmacroData& md);
    bool fillHoles(const TmacroData& md);
    template <class F> void forEachPiece(F piece) const;
    Trecorded record(const std::string& macro, TmacroData& md) const;
};

} // namespace kiv
