// JSONValue parsing and writing against nlohmann-json and raw simdjson on the same bytes.
// Argument: the document size in MB. Compare bytes_per_second between rows of the same size.
// Member lookup, found and missing, against nlohmann-json's find; argument: the member count.
#include "DesktopCore/JSONValue.h"

#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <nlohmann/json.hpp>
#include <simdjson.h>

#include <map>
#include <random>

using DesktopCore::JSONValue;

namespace {

// A chat-history-like document: records with ids, texts holding escapes and non-ASCII, integers,
// fractions, tags, nested metadata.
std::string makeDocument(std::size_t targetBytes)
{
    // A fixed seed gives the same sequence of draws on each run, so with the same standard library
    // the documents stay byte for byte the same and runs can be compared.
    std::mt19937 random(1234);
    const std::vector<std::string> phrases = {
        "Hello, how can I help?",
        "Line one\nLine two\tindented",
        "She said \"quoted\" and left a back\\slash",
        "Crème brûlée, naïve café, smørrebrød",
        "Emoji 😀🚀 and CJK 漢字かな",
        "path/to/file.txt and https://example.com/a/b?c=d",
        "Plain ASCII sentence of moderate length for the common case.",
    };
    std::uniform_int_distribution<std::size_t> phrase(0, phrases.size() - 1);
    std::uniform_int_distribution<int> count(1, 4);
    std::uniform_int_distribution<long long> tokens(0, 200000);
    std::uniform_real_distribution<double> score(-1000, 1000);

    JSONValue::Array records;
    std::size_t estimate = 0;
    // The loop stops at the first record that brings the estimate to the target, so the text runs
    // over by at most about one record. A target of 0 gives an empty array.
    for (int i = 0; estimate < targetBytes; ++i) {
        std::string text;
        for (int n = count(random); n > 0; --n)
            text += phrases[phrase(random)] + " ";
        JSONValue::Array tags;
        // The start value draws the number of tags, 1 to 4, once; each tag then draws its own
        // number from the same range, so a record can hold "tag-2" twice.
        for (int n = count(random); n > 0; --n)
            tags.emplace_back(fmt::format("tag-{}", count(random)));
        // Braced lists are evaluated left to right, so the token count is drawn before the score.
        // Swapping those members changes each later draw and with it the whole document.
        auto record = JSONValue::object({
            {"id", fmt::format("msg-{:06}", i)},
            {"role", i % 2 ? "assistant" : "user"},
            {"text", text},
            {"tokens", tokens(random)},
            {"score", score(random)},
            {"tags", JSONValue(std::move(tags))},
            {"meta", JSONValue::object({
                         {"created", 1738315800123LL + i},
                         {"model", "model-large-2025"},
                         {"flags", JSONValue::array({i % 3 == 0, nullptr, false})},
                         {"ratio", 1.0 / (i + 1)},
                     })},
        });
        // The record is written out here only to learn its length, plus one for the comma between
        // records. This has to come before the move below, which gives the record's contents away.
        estimate += record.jsonString().size() + 1;
        records.push_back(std::move(record));
    }
    return JSONValue(std::move(records)).jsonString();
}

const std::string& document(std::int64_t megabytes)
{
    // Texts are kept per size for the whole process, so the benches of one size read the same
    // bytes. A std::map never moves its nodes, so a returned reference stays valid when another
    // size is added.
    static std::map<std::int64_t, std::string> documents;
    auto& text = documents[megabytes];
    // An empty entry means not made yet. The shift turns megabytes into bytes: 5 << 20 is
    // 5,242,880.
    if (text.empty()) text = makeDocument(static_cast<std::size_t>(megabytes) << 20);
    return text;
}

void JSONValueParse(benchmark::State& state)
{
    // Fetched before the loop, so making the document is not part of the timing.
    const auto& text = document(state.range(0));
    for (auto _ : state) {
        auto value = JSONValue::parse(text);
        if (!value) state.SkipWithError(value.error().message.c_str());
        benchmark::DoNotOptimize(value);
    }
    // The total is passes times input length, from which the library derives bytes_per_second. Ten
    // passes over a text of 1,048,600 bytes count as 10,486,000.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void NlohmannParse(benchmark::State& state)
{
    const auto& text = document(state.range(0));
    for (auto _ : state) {
        // This overload throws on malformed text, so a bad document would leave the bench as an
        // exception and not as a skipped run.
        auto value = nlohmann::json::parse(text);
        benchmark::DoNotOptimize(value);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

// simdjson's own tree (runtime-dispatched SIMD kernels), parser reused: the floor for any reader.
void SimdjsonDOMParse(benchmark::State& state)
{
    // simdjson reads in wide blocks that may run past the last byte, so it needs a copy with spare
    // room behind the text. The copy is made once, outside the timing.
    const simdjson::padded_string text(document(state.range(0)));
    simdjson::dom::parser parser;
    for (auto _ : state) {
        // The element points into the parser's own buffers: it holds only until the next parse and
        // must not outlive the parser.
        simdjson::dom::element root;
        if (parser.parse(text).get(root)) state.SkipWithError("simdjson DOM parse failed");
        benchmark::DoNotOptimize(root);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

// Visits every value with simdjson's on-demand API as JSONValue's reader does, building nothing.
simdjson::error_code visit(simdjson::ondemand::value value, std::size_t& sink)
{
    // The on-demand API moves forward through the text, so each child is read in full before the
    // next one is asked for. The first error ends the recursion at every level. The sink gives the
    // reads a visible result: {"a":[1,false,"xy"]} adds 1 for the key, 1 for the positive number,
    // 0 for false and 2 for the string, 4 in all.
    simdjson::ondemand::json_type type;
    if (auto error = value.type().get(type)) return error;
    switch (type) {
    case simdjson::ondemand::json_type::array:
        for (auto element : value.get_array()) {
            simdjson::ondemand::value child;
            if (auto error = element.get(child)) return error;
            if (auto error = visit(child, sink)) return error;
        }
        return simdjson::SUCCESS;
    case simdjson::ondemand::json_type::object:
        for (auto field : value.get_object()) {
            std::string_view key;
            // The key comes before its value in the text and has to be read first. Unescaping it
            // costs the work a reader that keeps keys would also do.
            if (auto error = field.unescaped_key().get(key)) return error;
            sink += key.size();
            simdjson::ondemand::value child;
            if (auto error = field.value().get(child)) return error;
            if (auto error = visit(child, sink)) return error;
        }
        return simdjson::SUCCESS;
    case simdjson::ondemand::json_type::number: {
        // Integers and fractions both go through double here; the largest integers in the
        // document, around 1.7e12, still fit exactly.
        double number;
        if (auto error = value.get_double().get(number)) return error;
        sink += number > 0;
        return simdjson::SUCCESS;
    }
    case simdjson::ondemand::json_type::string: {
        std::string_view text;
        if (auto error = value.get_string().get(text)) return error;
        sink += text.size();
        return simdjson::SUCCESS;
    }
    case simdjson::ondemand::json_type::boolean: {
        bool flag;
        if (auto error = value.get_bool().get(flag)) return error;
        sink += flag;
        return simdjson::SUCCESS;
    }
    // The type alone settles a null; the iterator skips the unread token when it moves on.
    case simdjson::ondemand::json_type::null:
        return simdjson::SUCCESS;
    }
    // Reached only when the type matches none of the cases above, and reported as an error so that
    // the caller marks the run as failed.
    return simdjson::TAPE_ERROR;
}

void SimdjsonOnDemandTraverse(benchmark::State& state)
{
    const simdjson::padded_string text(document(state.range(0)));
    simdjson::ondemand::parser parser;
    for (auto _ : state) {
        std::size_t sink = 0;
        simdjson::ondemand::document root;
        simdjson::ondemand::value value;
        // Each step runs only if the one before it succeeded, since an error code other than
        // SUCCESS counts as true. The document and the value read through the parser, so all three
        // must stay alive until the visit returns.
        if (parser.iterate(text).get(root) || root.get_value().get(value) || visit(value, sink))
            state.SkipWithError("simdjson on-demand traversal failed");
        benchmark::DoNotOptimize(sink);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void JSONValueWrite(benchmark::State& state)
{
    const auto& text = document(state.range(0));
    // Parsed once before the loop, so the timing covers writing alone.
    const auto value = JSONValue::parse(text).value();
    for (auto _ : state) {
        auto written = value.jsonString();
        benchmark::DoNotOptimize(written);
    }
    // The rate counts the source text's length, not that of the written one. NlohmannDump does the
    // same, so both are divided by equal byte counts even where their number formats differ in
    // length.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void NlohmannDump(benchmark::State& state)
{
    const auto& text = document(state.range(0));
    const auto value = nlohmann::json::parse(text);
    for (auto _ : state) {
        auto written = value.dump();
        benchmark::DoNotOptimize(written);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

// An object of `members` ASCII keys, as records and settings carry, and the keys looked up: every
// member's own key, then as many that no member has.
std::pair<std::vector<std::pair<std::string, int>>, std::vector<std::string>> lookupKeys(std::int64_t members)
{
    // For 2 members the wanted keys are field_0, field_1, absent_0, absent_1: half of the lookups
    // hit, in the order of insertion, and half miss.
    std::vector<std::pair<std::string, int>> entries;
    std::vector<std::string> wanted;
    for (int i = 0; i < members; ++i)
        entries.emplace_back(fmt::format("field_{}", i), i);
    for (const auto& entry : entries)
        wanted.push_back(entry.first);
    for (int i = 0; i < members; ++i)
        wanted.push_back(fmt::format("absent_{}", i));
    return {entries, wanted};
}

void JSONValueLookup(benchmark::State& state)
{
    const auto [entries, wanted] = lookupKeys(state.range(0));
    std::vector<std::pair<std::string, JSONValue>> members;
    for (const auto& [key, number] : entries)
        members.emplace_back(key, JSONValue(number));
    // Built from the finished member list and held const, so the lookups below cannot add the
    // absent keys.
    const JSONValue value(JSONValue::Object::fromMembers(std::move(members)));
    for (auto _ : state)
        for (const auto& key : wanted)
            benchmark::DoNotOptimize(value[key]);
    // One pass looks up twice the member count: 16 keys for 8 members, 128 for 64. The rate is
    // therefore per lookup, with hits and misses mixed.
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * wanted.size()));
}

void NlohmannLookup(benchmark::State& state)
{
    const auto [entries, wanted] = lookupKeys(state.range(0));
    nlohmann::json value = nlohmann::json::object();
    for (const auto& [key, number] : entries)
        value[key] = number;
    // find returns end() for an absent key and leaves the object alone. operator[] on this
    // non-const value would insert the key, and from the second pass on the misses would be hits.
    for (auto _ : state)
        for (const auto& key : wanted)
            benchmark::DoNotOptimize(value.find(key));
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * wanted.size()));
}

} // namespace

// Both sizes are in megabytes, as document() takes them; whichever bench first asks for a size
// makes its text.
BENCHMARK(JSONValueParse)->Arg(1)->Arg(5)->Unit(benchmark::kMillisecond);
BENCHMARK(NlohmannParse)->Arg(1)->Arg(5)->Unit(benchmark::kMillisecond);
BENCHMARK(SimdjsonDOMParse)->Arg(1)->Arg(5)->Unit(benchmark::kMillisecond);
BENCHMARK(SimdjsonOnDemandTraverse)->Arg(1)->Arg(5)->Unit(benchmark::kMillisecond);
BENCHMARK(JSONValueWrite)->Arg(1)->Arg(5)->Unit(benchmark::kMillisecond);
BENCHMARK(NlohmannDump)->Arg(1)->Arg(5)->Unit(benchmark::kMillisecond);
// Here the argument is the number of members, and the time shown is for a whole pass over the
// wanted keys.
BENCHMARK(JSONValueLookup)->Arg(8)->Arg(64);
BENCHMARK(NlohmannLookup)->Arg(8)->Arg(64);
