// The patterns and scan that keep secret files and contents out of a saved version.

#include "ToolsGit/SecretScan.h"

#include "DesktopCore/UnicodeText.h"
#include "DesktopCore/WordBoundary.h"

#include <re2/re2.h>

#include <algorithm>
#include <array>
#include <memory>
#include <string>
#include <vector>

namespace ToolsGit {

namespace {

constexpr std::size_t sizeLimit = 52'428'800;
constexpr std::size_t binaryProbe = 8'000;
constexpr std::size_t windowSize = 524'288;
constexpr std::size_t windowOverlap = 4'096;

RE2::Options caseless()
{
    RE2::Options options;
    options.set_case_sensitive(false);
    return options;
}

struct Patterns {
    // ".env" with an optional suffix; the suffixes example, sample and template are let through
    // by hand, RE2 having no look-ahead.
    std::unique_ptr<RE2> envFile;
    std::unique_ptr<RE2> envExample;
    std::vector<std::unique_ptr<RE2>> names;
    std::vector<std::unique_ptr<RE2>> contents;

    Patterns()
    {
        // ICU's "$" also holds before one line terminator that ends the text, and paths come raw from git.
        const std::string nameEnd = R"((?:\r\n|[\n\x{0B}\x{0C}\r\x{85}\x{2028}\x{2029}])?$)";
        envFile = std::make_unique<RE2>(R"((^|/)\.env(\.([^/]+))?)" + nameEnd, caseless());
        // Caseless as ICU is: a long s (ſ) folds to s, and the "st" ligatures to "st".
        envExample = std::make_unique<RE2>("^(example|sample|template)" + nameEnd, caseless());
        names.push_back(std::make_unique<RE2>(R"(\.(pem|key|p12|pfx|jks|key(?:st|\x{FB05}|\x{FB06})ore|ppk))" + nameEnd, caseless()));
        names.push_back(std::make_unique<RE2>(R"((^|/)id_(rsa|dsa|ecdsa|ed25519))" + nameEnd));
        names.push_back(std::make_unique<RE2>(R"((^|/)\.(netrc|pypirc|npmrc|git-credentials))" + nameEnd));
        names.push_back(std::make_unique<RE2>(R"((^|/)[^/]*(service[-_]?account|credentials)[^/]*\.json)" + nameEnd, caseless()));
        // "\b" as ICU reads it, between a word character of any script and one that is none: a token
        // glued to a letter such as é is part of a longer word, not a token.
        const std::string start(DesktopCore::wordStart);
        const std::string end(DesktopCore::wordEnd);
        for (const std::string& pattern : {
                 std::string(R"(-----BEGIN [A-Z ]*PRIVATE KEY-----)"),
                 start + R"(gh[pousr]_[A-Za-z0-9]{36,})" + end,
                 start + R"(github_pat_[A-Za-z0-9_]{50,})",
                 start + R"(glpat-[A-Za-z0-9_\-]{20,})",
                 start + R"(npm_[A-Za-z0-9]{36})" + end,
                 start + R"(sk-(?:proj-|ant-)?[A-Za-z0-9_\-]{32,})",
                 start + R"((?:sk|rk)_live_[A-Za-z0-9]{20,})",
                 start + R"(AKIA[A-Z0-9]{16})" + end,
                 start + R"(AIza[A-Za-z0-9_\-]{35})" + end,
                 start + R"(xox[baprs]-[A-Za-z0-9\-]{10,})",
             })
            contents.push_back(std::make_unique<RE2>(pattern));
        if (!envFile->ok() || !envExample->ok()) std::abort();
        for (const auto* set : {&names, &contents}) {
            for (const auto& regex : *set) {
                if (!regex->ok()) std::abort(); // a programming error, caught by the first test
            }
        }
    }
};

const Patterns& patterns()
{
    static const Patterns compiled;
    return compiled;
}

bool isSecretName(std::string_view path)
{
    const auto& all = patterns();
    re2::StringPiece captured;
    if (RE2::PartialMatch(path, *all.envFile, nullptr, nullptr, &captured)) {
        // A plain ".env" is secret; one with a suffix unless that suffix names an example.
        if (captured.data() == nullptr || !RE2::FullMatch(captured, *all.envExample)) return true;
    }
    for (const auto& regex : all.names) {
        if (RE2::PartialMatch(path, *regex)) return true;
    }
    return false;
}

} // namespace

std::optional<std::string> secretReason(std::string_view path, const std::optional<DesktopCore::Bytes>& content)
{
    if (isSecretName(path)) return std::string(SecretReason::fileName);
    if (!content || content->size() > sizeLimit) return std::nullopt;
    const auto probe = std::min(content->size(), binaryProbe);
    if (std::find(content->begin(), content->begin() + static_cast<std::ptrdiff_t>(probe), 0) !=
        content->begin() + static_cast<std::ptrdiff_t>(probe))
        return std::nullopt;

    const auto& all = patterns();
    std::size_t start = 0;
    std::size_t end = std::min(content->size(), windowSize);
    while (true) {
        const std::string window = DesktopCore::repairedUTF8(
            std::string_view(reinterpret_cast<const char*>(content->data()) + start, end - start));
        for (const auto& regex : all.contents) {
            if (RE2::PartialMatch(window, *regex)) return std::string(SecretReason::content);
        }
        if (end >= content->size()) break;
        start = end - windowOverlap;
        end = std::min(content->size(), end + windowSize);
    }
    return std::nullopt;
}

} // namespace ToolsGit
