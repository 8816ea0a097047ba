// Reads JSON from each input (see FuzzInputs.h). Whatever parses must write and read back to an
// equal value with the same text; anything else aborts.
#include "DesktopCore/JSONValue.h"
#include "FuzzInputs.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

void fail(const std::string& source, const char* what)
{
    std::fprintf(stderr, "%s: %s\n", source.c_str(), what);
    std::abort();
}

void check(const std::string& source, const std::string& bytes)
{
    const auto value = DesktopCore::JSONValue::parse(bytes);
    if (!value) return;
    for (const bool pretty : {false, true}) {
        const auto text = value->write(pretty);
        // Parsed strings are UTF-8 and parsed numbers finite, so writing cannot fail.
        if (!text) fail(source, "a parsed value could not be written");
        const auto reread = DesktopCore::JSONValue::parse(*text);
        if (!reread) fail(source, "the written text does not parse");
        if (!(*reread == *value)) fail(source, "the reread value differs");
        if (reread->hash() != value->hash()) fail(source, "equal values hash differently");
        if (reread->write(pretty) != text) fail(source, "writing is not stable");
    }
}

} // namespace

int main(int argc, char** argv) { return runOnFuzzInputs(argc, argv, check); }
