// Loads the input as a seed of korvane-backend into a fresh in-memory engine, both as a JSON value
// and as a seed file. Nothing may crash; a refusal names the seed; an accepted seed counts what
// it holds, and applying it again finds every user already there and writes the same documents.
// Anything else aborts.
#include "CloudBackend/Server/BackendSeed.h"

#include "DesktopCore/JSONValue.h"
#include "FuzzInputs.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace {

using namespace CloudBackend;
using DesktopCore::AnyValue;

void fail(const std::string& source, const char* what)
{
    std::fprintf(stderr, "%s: %s\n", source.c_str(), what);
    std::abort();
}

std::size_t countOf(const AnyValue& value, const char* key)
{
    const AnyValue* list = value[key];
    return list && list->arrayValue() ? list->arrayValue()->size() : 0;
}

std::shared_ptr<LocalBackend> freshEngine(const std::string& source)
{
    LocalBackendOptions options;
    options.projectID = "demo";
    auto backend = LocalBackend::open(options);
    if (!backend) fail(source, "no engine");
    return *backend;
}

void check(const std::string& source, const std::string& bytes)
{
    if (bytes.size() > 64 * 1024) return;
    const auto parsed = DesktopCore::JSONValue::parse(bytes);
    // Every user costs a password hash of 100,000 rounds; a handful says all a hundred would.
    if (parsed && countOf(parsed->anyValue(), "users") > 4) return;
    const auto path = std::filesystem::temp_directory_path() / ("seed-fuzz-" + std::to_string(::getpid()) + ".json");
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    auto backend = freshEngine(source);
    const auto summary = applySeedFile(*backend, path);
    if (!summary) {
        if (parsed && !summary.error().message.starts_with("seed")) fail(source, "a refusal that does not name the seed");
    } else {
        if (!parsed) fail(source, "a seed file that is no JSON was accepted");
        const AnyValue value = parsed->anyValue();
        if (summary->users + summary->existingUsers != countOf(value, "users")) fail(source, "users miscounted");
        if (summary->documents != countOf(value, "documents")) fail(source, "documents miscounted");
        const auto again = applySeedFile(*backend, path);
        if (!again) fail(source, "an accepted seed is refused the second time");
        if (again->users != 0 || again->existingUsers != countOf(value, "users")) fail(source, "seeded users not found again");
        if (again->documents != summary->documents) fail(source, "a second seeding wrote other documents");
    }
    std::filesystem::remove(path);
}

} // namespace

int main(int argc, char** argv) { return runOnFuzzInputs(argc, argv, check); }
