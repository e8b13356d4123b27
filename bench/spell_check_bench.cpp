// The spell checker's engine over Debian's American English dictionary: a full check of a
// 2,000-character chat text (what every word-ending key costs) and the suggestions for one
// misspelt word (what a right-click costs).

#include "plugins/spell/spell_engine.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <fstream>
#include <string>

namespace {

// The last copy is cut so the text has exactly the asked length. For 2000 that is 13 copies of the
// 154-character sentence, 2002 characters, less the final "? ", so 26 planted misspellings remain
// and no word is split.
std::u16string ChatText(std::size_t length)
{
    const std::u16string sentence =
        u"Hello, thank you for waiting. I have checked teh order and it will be sent "
        u"tomorrow morning; the recieve date is Friday. Is there anything else I can do? ";
    std::u16string text;
    while (text.size() < length)
        text += sentence;
    text.resize(length);
    return text;
}

vexlo::spell::SpellEngine& Engine()
{
    // Static, so both benchmarks share one engine and the dictionary is opened once, before any
    // timed loop. It must stand above `opened`, whose initialiser uses it.
    static vexlo::spell::SpellEngine engine;
    static const bool opened = [] {
        const std::string descriptor = "/tmp/vexlo-spell-bench-en.clx";
        // The unnamed stream is destroyed at the end of this statement, which flushes and closes
        // the file before OpenLexicon is given its path.
        std::ofstream(descriptor) << "en_US\n";
        const bool ok = engine.OpenLexicon(descriptor) >= 0;
        std::remove(descriptor.c_str());
        return ok;
    }();
    if (!opened)
        std::fprintf(stderr, "hunspell-en-us is not installed\n");
    return engine;
}

void BM_CheckText(benchmark::State& state)
{
    vexlo::spell::SpellEngine& engine = Engine();
    const std::u16string text = ChatText(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        std::size_t flagged = 0;
        for (std::size_t cursor = 0;;) {
            const vexlo::spell::CheckResult result = engine.Check(text, cursor);
            if (result.code == vexlo::spell::kEndOfText)
                break;
            ++flagged;
            // Resumes behind the flagged word; a cursor left in place would find the same word
            // forever.
            cursor = result.end;
        }
        benchmark::DoNotOptimize(flagged);
    }
    // Items are characters, so the reported rate is characters checked per second.
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_CheckText)->Arg(2000)->Unit(benchmark::kMillisecond);

void BM_Suggest(benchmark::State& state)
{
    vexlo::spell::SpellEngine& engine = Engine();
    for (auto _ : state)
        benchmark::DoNotOptimize(engine.Suggest(u"recieve", static_cast<int>(state.range(0))));
}
BENCHMARK(BM_Suggest)->Arg(30)->Arg(50)->Arg(75)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
