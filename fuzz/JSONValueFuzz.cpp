// Reads JSON from each file argument (a directory stands for the files in it) or from standard
// input. Whatever parses must write and read back to an equal value with the same text; anything
// else aborts. Plain stdin mode is what AFL++ drives.
#include "DesktopCore/JSONValue.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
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

std::string contents(const std::filesystem::path& path)
{
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        check("<stdin>", std::string(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>()));
        return 0;
    }
    std::size_t count = 0;
    for (int i = 1; i < argc; ++i) {
        const std::filesystem::path argument(argv[i]);
        std::vector<std::filesystem::path> files;
        if (std::filesystem::is_directory(argument)) {
            for (const auto& entry : std::filesystem::directory_iterator(argument))
                if (entry.is_regular_file()) files.push_back(entry.path());
        } else {
            files.push_back(argument);
        }
        for (const auto& file : files) {
            check(file.string(), contents(file));
            ++count;
        }
    }
    if (count == 0) {
        std::fprintf(stderr, "no inputs found\n");
        return 1;
    }
    std::printf("%zu inputs checked\n", count);
    return 0;
}
