#include "core/wire_json.h"

#include <benchmark/benchmark.h>

#include <string>

// Reading JSON text: parseWire (the quick reader) against nlohmann's parser
// on the same text, for a sealed answer (one long base64 member) and for a
// node list of 300 entries with nested members, numbers and Chinese names.
namespace {

std::string sealedAnswer() {
    const std::string cipher(5600, 'Q');
    return WireJson{{"sid", "sf6115d2838b34c61479d4d27"},
                    {"n", "AAECAwQFBgcICQoL"},
                    {"c", cipher + "=="},
                    {"t", "3q2+7wABAgMEBQYHCAkKCw=="},
                    {"ts", 1741356309}}
        .dump();
}

std::string nodeList() {
    WireJson nodes = WireJson::array();
    for (int i = 0; i < 300; ++i)
        nodes.push_back(WireJson{{"id", i},
                                 {"name", "东京 " + std::to_string(i)},
                                 {"host", "edge-" + std::to_string(i) + ".example.net"},
                                 {"port", 443},
                                 {"rate", 1.5},
                                 {"tags", {"fast", "stream"}},
                                 {"online", i % 7 != 0}});
    return WireJson{{"data", nodes}, {"total", 300}}.dump();
}

void readWith(benchmark::State& state, const std::string& text) {
    const bool quick = state.range(0) == 1;
    for (auto _ : state) {
        WireJson value = quick ? parseWire(QByteArrayView(text.data(), qsizetype(text.size()))) : WireJson::parse(text);
        benchmark::DoNotOptimize(value);
    }
    state.SetBytesProcessed(state.iterations() * qint64(text.size()));
    state.SetLabel(quick ? "parseWire" : "nlohmann");
}

void BM_ReadSealedAnswer(benchmark::State& state) {
    static const std::string text = sealedAnswer();
    readWith(state, text);
}
BENCHMARK(BM_ReadSealedAnswer)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_ReadNodeList(benchmark::State& state) {
    static const std::string text = nodeList();
    readWith(state, text);
}
BENCHMARK(BM_ReadNodeList)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace
