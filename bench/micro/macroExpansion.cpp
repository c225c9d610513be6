// A folder page of 10000 rows goes through the macro engine: its cost must grow linearly with
// the rows. The parser alone with a trivial callback, then the whole evaluation with commands.

#include "scripting/macroData.h"
#include "scripting/parserLib.h"
#include "scripting/scriptLib.h"

#include <benchmark/benchmark.h>
#include <string>

namespace {

std::string rows(int count, const char* row) {
    std::string text;
    for (int i = 0; i < count; ++i) text += row;
    return text;
}

constexpr const char* parserRow =
    "<tr><td>{.if|%item-name%|<a href=\"%item-url%\">%item-name%</a>|{:none:}.}</td><td>%item-size%</td></tr>\n";

void parserOnly(benchmark::State& state) {
    const std::string page = rows(int(state.range(0)), parserRow);
    kiv::TmacroCallback answer = [](const std::string& full, const std::vector<std::string>* pars) {
        if (!pars) return full == "%item-size%" ? std::string("12 KB") : std::string("name.txt");
        return pars->size() > 2 ? (*pars)[2] : std::string();
    };
    for (auto _ : state) {
        std::string text = page;
        kiv::parseMacros(text, answer, true);
        benchmark::DoNotOptimize(text);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(parserOnly)->Arg(100)->Arg(10000)->Unit(benchmark::kMillisecond);

constexpr const char* commandRow =
    "<tr><td>{.if|{.length|abc.}|{:<b>{.add|1|2.}</b>:}|no.}</td><td>%version%</td><td>{.cut|1|3|abcdef.}</td></tr>\n";

void wholeEvaluation(benchmark::State& state) {
    const std::string page = rows(int(state.range(0)), commandRow);
    for (auto _ : state) {
        std::string text = page;
        kiv::TmacroData md;
        kiv::runMacros(text, md, true);
        benchmark::DoNotOptimize(text);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(wholeEvaluation)->Arg(100)->Arg(10000)->Unit(benchmark::kMillisecond);

} // namespace
