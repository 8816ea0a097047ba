#pragma once

#include <functional>
#include <string>

// The shared entry of every fuzz target: each file argument (every regular file of a folder argument) is one input,
// or standard input when there is none, which is how AFL++ feeds a target. Returns the process exit status:
// non-zero when arguments were given but named no input.
int runOnFuzzInputs(int argc, char** argv,
                    const std::function<void(const std::string& source, const std::string& bytes)>& check);
