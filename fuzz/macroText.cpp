// fuzz-links: kiv_scripting
//
// Template text and macro text from files the owner may have got from anywhere: the template
// parser and the macro expander must take any bytes. The expander's answers are built from the
// pieces it is given, so nested and self-referencing expansions get exercised too.

#include "scripting/parserLib.h"
#include "scripting/tpl.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace kiv;
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    Ttpl parent("[file]\nparent\n[special:strings]\nk=v");
    Ttpl tpl(text, &parent);
    for (const std::string& name : tpl.sectionNames()) {
        if (!tpl.hasSection(name)) std::abort();
        tpl.findSection(name);
    }
    tpl.stringFor("k");
    tpl.textForExtension(".jpg");

    // Symbols answer with a macro; macros answer with their last piece, or the body reversed.
    TmacroCallback answer = [](const std::string& full, const std::vector<std::string>* pars) {
        if (!pars) return full.size() % 3 == 0 ? full : "{." + full.substr(1, full.size() - 2) + ".}";
        if (pars->size() > 1) return pars->back();
        return std::string(full.rbegin(), full.rend());
    };
    std::string expanded(text);
    try {
        parseMacros(expanded, answer, size % 2 == 0);
    } catch (const EtplError& e) {
        if (e.line < 1) std::abort();
    }

    // With its symbols found beforehand, a text expands the same.
    const auto expandedWith = [&](auto parse) {
        std::string out(text);
        try {
            parse(out);
        } catch (const EtplError& e) {
            out += "\n@" + std::to_string(e.line) + ":" + std::to_string(e.column);
        }
        return out;
    };
    const std::vector<TsymbolSpot> spots = findSymbols(text);
    const std::string whole = expandedWith([&](std::string& t) { parseMacros(t, answer, false); });
    const std::string atSpots = expandedWith([&](std::string& t) {
        parseMacrosAt(t, spots, [&](std::size_t i) { return answer(t.substr(spots[i].at, spots[i].size), nullptr); },
                      answer);
    });
    if (whole != atSpots) std::abort();

    // The top-level parts tile the text, and are found exactly when the macro pass finds no
    // unmatched marker.
    std::string plain(text);
    bool raised = false;
    try {
        parseMacros(plain, [](const std::string& full, const std::vector<std::string>* pars) {
            return pars ? std::string() : full;
        }, false);
    } catch (const EtplError&) {
        raised = true;
    }
    const std::optional<std::vector<TtextPart>> parts = topLevelParts(text);
    if (parts.has_value() == raised) std::abort();
    std::size_t covered = 0;
    for (const TtextPart& part : parts.value_or(std::vector<TtextPart>{})) {
        if (part.at != covered || part.size == 0) std::abort();
        if (part.macro && (!text.substr(part.at).starts_with("{.") || !text.substr(0, part.at + part.size).ends_with(".}")))
            std::abort();
        covered += part.size;
    }
    if (parts && covered != text.size()) std::abort();

    std::string quoted = quoteIfNeeded(text);
    if (hasMacroMarker(escapeMarkers(text))) std::abort();
    // A quoted text is one balanced quote: expanding it never raises and evaluates no macro.
    TmacroCallback symbolsOnly = [](const std::string& full, const std::vector<std::string>* pars) {
        if (pars) std::abort();
        return full;
    };
    std::string roundTrip = quoted;
    parseMacros(roundTrip, symbolsOnly, true);
    dequote(text);
    return 0;
}
