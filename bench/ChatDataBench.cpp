// The relay's body check against a plain UTF-8 validation of the same text, and the message
// listener's decoding of a 500-message snapshot in which one message changed, against decoding all.
#include "Korvane/ChatData/CallableProviderTransport.h"
#include "Korvane/ChatData/MessageSnapshotDecoder.h"

#include "DesktopCore/UnicodeText.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

using DesktopCore::AnyValue;

// About 12 MB of a relay body's JSON text: Dutch prose with accents and the odd emoji, over the
// limit in bytes so that the check has to count.
const std::string& relayText()
{
    static const std::string text = [] {
        const std::string sentence = "Hé, één café-bezoek \xF0\x9F\x98\x80 kost \"€ 3,50\" en duurt even.\\n ";
        std::string body = R"({"messages":[{"content":")";
        while (body.size() < 12'200'000) body += sentence;
        body += R"("}]})";
        return body;
    }();
    return text;
}

void RelayBodyCheck(benchmark::State& state)
{
    const auto& text = relayText();
    for (auto _ : state) benchmark::DoNotOptimize(Korvane::CallableProviderTransport::bodyFits(text));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(RelayBodyCheck)->Unit(benchmark::kMillisecond);

// The worst case: more code points than the limit (a combining accent on every letter: 18.5 MB,
// 12.3 million code points, 6.2 million characters), so the text has to be segmented.
void RelayBodyCheckDecomposed(benchmark::State& state)
{
    static const std::string text = [] {
        std::string body;
        while (body.size() < 18'500'000) body += "e\u0301";
        return body;
    }();
    for (auto _ : state) benchmark::DoNotOptimize(Korvane::CallableProviderTransport::bodyFits(text));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(RelayBodyCheckDecomposed)->Unit(benchmark::kMillisecond);

void UTF8Validation(benchmark::State& state)
{
    const auto& text = relayText();
    for (auto _ : state) benchmark::DoNotOptimize(DesktopCore::isValidUTF8(text));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(UTF8Validation)->Unit(benchmark::kMillisecond);

std::vector<CloudBackend::DocumentSnapshot> snapshot(int changedVersion)
{
    std::vector<CloudBackend::DocumentSnapshot> documents;
    for (int index = 0; index < 500; ++index) {
        CloudBackend::DocumentSnapshot document;
        document.path = "chatberichten/m" + std::to_string(index);
        const int version = index == 250 ? changedVersion : 0;
        document.updateTime = DesktopCore::Timestamp{1'700'000'000 + index, version};
        document.fields = AnyValue::Map{
            {"prompt", "Vat dit document samen, graag in drie alinea's."},
            {"response", std::string(1500, 'a')},
            {"status", "afgerond"},
            {"modelIdentifier", "model"},
            {"_fl_meta_", AnyValue::map({{"createdDate", DesktopCore::Timestamp{1'700'000'000 + index, 0}}})},
            {"agentSteps", AnyValue::array({AnyValue::map({{"id", "s"}, {"label", "Lezen"}, {"status", "completed"}, {"kind", "tool"}})})},
            {"bronGebruik", AnyValue::map({{"b1", AnyValue::map({{"soort", "volledig"}, {"naam", "bron 1"}})},
                                           {"b2", AnyValue::map({{"soort", "selectie"}, {"naam", "bron 2"}})}})},
        };
        documents.push_back(std::move(document));
    }
    return documents;
}

void SnapshotOneChanged(benchmark::State& state)
{
    Korvane::MessageSnapshotDecoder decoder;
    const auto first = snapshot(0);
    const auto changed = snapshot(1);
    decoder.decode(first);
    bool flip = false;
    for (auto _ : state) {
        benchmark::DoNotOptimize(decoder.decode(flip ? first : changed));
        flip = !flip;
    }
    state.counters["decoded"] = static_cast<double>(decoder.lastDecodeCount());
}
BENCHMARK(SnapshotOneChanged)->Unit(benchmark::kMicrosecond);

void SnapshotAllDecoded(benchmark::State& state)
{
    const auto documents = snapshot(0);
    for (auto _ : state) {
        Korvane::MessageSnapshotDecoder fresh;
        benchmark::DoNotOptimize(fresh.decode(documents));
    }
}
BENCHMARK(SnapshotAllDecoded)->Unit(benchmark::kMicrosecond);

} // namespace
