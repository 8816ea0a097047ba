// A course of 1,000 nodes: the node states after one tick (the toggle, the changed nodes and the
// count the sheet shows), which must stay within 2 ms; and the export of a 6 MiB central knowledge
// bundle (Base64 decoded, written to a private file) beside `base64 -d` writing the same file.

#include "Korvane/Knowledge/CentralKnowledgeAdmin.h"
#include "Korvane/Knowledge/CourseProgress.h"

#include "DesktopCore/Base64.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>

namespace {

using namespace Korvane;
using DesktopCore::AnyValue;
using Map = AnyValue::Map;

// One node with its children, built a member at a time.
AnyValue node(const std::string& id, AnyValue::Array children = {})
{
    Map fields;
    fields.emplace("id", AnyValue(id));
    fields.emplace("children", AnyValue(std::move(children)));
    return AnyValue(std::move(fields));
}

// Ten trees of a hundred nodes, each a root with eleven branches of eight.
Map thousandNodeCourse()
{
    AnyValue::Array trees;
    for (int t = 0; t < 10; ++t) {
        AnyValue::Array branches;
        for (int b = 0; b < 11; ++b) {
            AnyValue::Array leaves;
            for (int l = 0; l < 8; ++l) leaves.push_back(node("n" + std::to_string(t) + "-" + std::to_string(b) + "-" + std::to_string(l)));
            branches.push_back(node("n" + std::to_string(t) + "-" + std::to_string(b), std::move(leaves)));
        }
        trees.push_back(node("root" + std::to_string(t), std::move(branches)));
    }
    Map course;
    course.emplace("skilltrees", AnyValue(std::move(trees)));
    return course;
}

void BM_NodeStatesAfterOneTick(benchmark::State& state)
{
    const auto skills = courseSkills(thousandNodeCourse());
    if (skills.size() != 1000) state.SkipWithError("the course does not have 1,000 nodes");
    const auto states = skillNodeStates(skills, "cursus", {});
    for (auto _ : state) {
        auto next = toggleSkillNode("root3", skills, states, "2026-01-01T00:00:00Z");
        benchmark::DoNotOptimize(changedSkills(skills, states, *next));
        benchmark::DoNotOptimize(completedSkillCount(skills, *next));
    }
}
BENCHMARK(BM_NodeStatesAfterOneTick)->Unit(benchmark::kMillisecond);

std::string sixMebibytesEncoded()
{
    std::vector<std::uint8_t> bytes(6 * 1024 * 1024);
    std::mt19937 random(7);
    for (auto& byte : bytes) byte = static_cast<std::uint8_t>(random());
    return DesktopCore::base64Encode(bytes);
}

void BM_ExportSixMebibyteBundle(benchmark::State& state)
{
    const auto encoded = sixMebibytesEncoded();
    const auto root = std::filesystem::temp_directory_path() / "korvane-course-bench";
    for (auto _ : state) {
        const auto bytes = DesktopCore::base64Decode(encoded);
        const auto file = writeKnowledgeExport(root, "knowledge.okf.zip", std::vector<std::uint8_t>(bytes->begin(), bytes->end()));
        if (!file) state.SkipWithError("the export failed");
        state.PauseTiming();
        removeKnowledgeExport(root, *file);
        state.ResumeTiming();
    }
    std::filesystem::remove_all(root);
}
BENCHMARK(BM_ExportSixMebibyteBundle)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same bytes through the system's tool, fed from a file, into a file.
void BM_Base64ToolSixMebibytes(benchmark::State& state)
{
    const auto folder = std::filesystem::temp_directory_path() / "korvane-course-bench-tool";
    std::filesystem::create_directories(folder);
    std::ofstream(folder / "in.b64") << sixMebibytesEncoded();
    const auto command = "base64 -d " + (folder / "in.b64").string() + " > " + (folder / "out.zip").string();
    for (auto _ : state)
        if (std::system(command.c_str()) != 0) state.SkipWithError("base64 -d failed");
    std::filesystem::remove_all(folder);
}
BENCHMARK(BM_Base64ToolSixMebibytes)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
