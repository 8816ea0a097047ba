/*
 * Reads each input whole into memory and hands it to the target's check, one after another in the
 * same process, so an abort inside a check ends the run at that input. A folder is listed one
 * level deep.
 */
#include "FuzzInputs.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <vector>

namespace {

std::string readAll(std::istream& in)
{
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

} // namespace

int runOnFuzzInputs(int argc, char** argv,
                    const std::function<void(const std::string& source, const std::string& bytes)>& check)
{
    if (argc < 2) {
        check("<stdin>", readAll(std::cin));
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
            std::ifstream in(file, std::ios::binary);
            check(file.string(), readAll(in));
            ++count;
        }
    }
    // Reached only when each argument is a folder without regular files, since an argument that is
    // not a folder counts as an input.
    if (count == 0) {
        std::fprintf(stderr, "no inputs found\n");
        return 1;
    }
    std::printf("%zu inputs checked\n", count);
    return 0;
}
