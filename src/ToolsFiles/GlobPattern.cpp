// Checking the file tools' glob patterns and translating them into linear-time expressions.

#include "ToolsFiles/GlobPattern.h"

#include "DesktopCore/TextMeasures.h"

#include <re2/re2.h>
#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <algorithm>

namespace ToolsFiles::GlobPattern {

using DesktopAgent::ToolFailure;

namespace {

// Turns a glob into an RE2 expression, and offers a looser matcher built from folded tokens.
// compileGlob decodes the pattern to scalars and lets translate build the expression, which calls
// itself for each brace alternative. compileGlob does not check the pattern, so checkSearchPattern
// has to run first to bound its length and nesting. LooseGlob::make splits a pattern into name and
// folder tokens, and LooseGlob::matches folds the path in the same way before it looks for them in
// order. Both matchers expect "/" between the parts of a path.
std::vector<UChar32> scalars(std::string_view text)
{
    std::vector<UChar32> result;
    std::int32_t index = 0;
    const auto length = static_cast<std::int32_t>(text.size());
    while (index < length) {
        UChar32 c = 0;
        U8_NEXT(reinterpret_cast<const std::uint8_t*>(text.data()), index, length, c);
        // U8_NEXT gives a negative value for ill-formed UTF-8 but still advances, so a bad byte
        // becomes U+FFFD and decoding goes on.
        result.push_back(c < 0 ? 0xFFFD : c);
    }
    return result;
}

void appendScalar(std::string& out, UChar32 c)
{
    char buffer[4];
    std::int32_t length = 0;
    UBool error = false;
    U8_APPEND(reinterpret_cast<std::uint8_t*>(buffer), length, 4, c, error);
    // A surrogate or a value above U+10FFFF sets the error flag, and then nothing is appended.
    if (!error) out.append(buffer, static_cast<std::size_t>(length));
}

// Splits the inside of a brace group at its top-level commas: "a{b,c},d" gives "a{b,c}" and "d".
// Nested groups stay whole for translate to handle when it is called on each part.
std::vector<std::vector<UChar32>> splitBraceAlternatives(const std::vector<UChar32>& p)
{
    // Starting with one empty alternative lets "a," give "a" and an empty one; text without a
    // comma gives exactly one, which translate takes as no group.
    std::vector<std::vector<UChar32>> result(1);
    int depth = 0;
    for (std::size_t i = 0; i < p.size(); ++i) {
        const UChar32 c = p[i];
        if (c == '{') {
            ++depth;
            result.back().push_back(c);
        } else if (c == '}') {
            --depth;
            result.back().push_back(c);
        } else if (c == '\\') {
            result.back().push_back(c);
            // The escape is copied with its backslash, so "\," does not split here and translate
            // still reads it as an escape later.
            if (i + 1 < p.size()) result.back().push_back(p[++i]);
        } else if (c == ',' && depth == 0) {
            result.emplace_back();
        } else {
            result.back().push_back(c);
        }
    }
    return result;
}

// Walks the pattern once from left to right, and each branch moves `i` past what it used. A
// bracket or brace that does not form a class or group is written as a literal, and the scan
// resumes right after it.
std::string translate(const std::vector<UChar32>& p)
{
    std::string out;
    const std::size_t n = p.size();
    std::size_t i = 0;
    while (i < n) {
        const UChar32 c = p[i];
        if (c == '*') {
            std::size_t j = i;
            while (j < n && p[j] == '*')
                ++j;
            const bool startsSegment = i == 0 || p[i - 1] == '/';
            const bool endsSegment = j == n || p[j] == '/';
            if (j - i >= 2 && startsSegment && endsSegment) {
                if (j < n) {
                    out += "(?:[^/]*/)*";
                    i = j + 1;
                } else {
                    out += ".*";
                    i = j;
                }
            } else {
                // A single star, or a run of stars inside a segment as in "a**b", stays within one
                // path component.
                out += "[^/]*";
                i = j;
            }
        } else if (c == '?') {
            out += "[^/]";
            ++i;
        } else if (c == '[') {
            std::size_t k = i + 1;
            bool negated = false;
            if (k < n && (p[k] == '!' || p[k] == '^')) {
                negated = true;
                k = i + 2;
            }
            const std::size_t membersStart = k;
            // A "]" right after the opening is a member and not the end: "[]a]" becomes "[\]a]".
            if (k < n && p[k] == ']') ++k;
            std::optional<std::size_t> close;
            while (k < n) {
                if (p[k] == '\\') {
                    // Skipping two keeps an escaped "]" from closing the class; the step may pass
                    // the end, which the loop condition catches.
                    k += 2;
                    continue;
                }
                // A class cannot span a separator, so the bracket in "[a/b]" ends up as a literal.
                if (p[k] == '/') break;
                if (p[k] == ']') {
                    close = k;
                    break;
                }
                ++k;
            }
            if (!close) {
                out += "\\[";
                ++i;
                continue;
            }
            std::string members;
            for (std::size_t m = membersStart; m < *close; ++m) {
                // These three would change how RE2 reads the class. A "-" goes through bare, so
                // "[a-c]" remains a range.
                if (p[m] == '[' || p[m] == ']' || p[m] == '\\') members += '\\';
                appendScalar(members, p[m]);
            }
            // The added "/" keeps a negated class such as "[!a]" from matching a path separator.
            out += negated ? "[^/" + members + "]" : "[" + members + "]";
            i = *close + 1;
        } else if (c == '\\') {
            // A backslash at the very end has nothing to escape and stands for itself.
            if (i + 1 >= n) {
                out += "\\\\";
                break;
            }
            out += escapeRegexScalar(static_cast<char32_t>(p[i + 1]));
            i += 2;
        } else if (c == '{') {
            int depth = 0;
            std::optional<std::size_t> match;
            for (std::size_t k = i; k < n; ++k) {
                if (p[k] == '\\') {
                    ++k;
                    continue;
                }
                if (p[k] == '{') {
                    ++depth;
                } else if (p[k] == '}') {
                    // The opening brace at `i` has already raised the depth to 1, so a "}" met at
                    // depth 1 is its partner; one met deeper closes a nested group.
                    if (depth == 1) {
                        match = k;
                        break;
                    }
                    --depth;
                }
            }
            if (!match) {
                out += "\\{";
                ++i;
                continue;
            }
            const std::vector<UChar32> inner(p.begin() + static_cast<std::ptrdiff_t>(i + 1),
                                             p.begin() + static_cast<std::ptrdiff_t>(*match));
            const auto alternatives = splitBraceAlternatives(inner);
            // A group without a top-level comma is literal text: "{a}" becomes "\{a\}", its
            // closing brace being escaped later as an ordinary character.
            if (alternatives.size() < 2) {
                out += "\\{";
                ++i;
                continue;
            }
            // The group keeps "|" from splitting the whole expression: "*.{h,cpp}" becomes
            // "[^/]*\.(?:h|cpp)".
            out += "(?:";
            for (std::size_t a = 0; a < alternatives.size(); ++a) {
                if (a > 0) out += '|';
                out += translate(alternatives[a]);
            }
            out += ')';
            i = *match + 1;
        } else {
            out += escapeRegexScalar(static_cast<char32_t>(c));
            ++i;
        }
    }
    return out;
}

bool isLooseDropped(UChar32 c)
{
    return u_isUWhiteSpace(c) || c == '\n' || c == '\r' || c == '-' || c == '_' || c == 0x2013 || c == 0x2014;
}

std::string toUTF8(const icu::UnicodeString& text)
{
    std::string out;
    text.toUTF8String(out);
    return out;
}

} // namespace

// Counts the deepest run of open braces, whether or not they are closed later, and skips escaped
// ones. "{a,{b,c}}" gives 2. A "}" at depth 0 is ignored, so it cannot offset a later "{".
int braceNestingDepth(std::string_view pattern)
{
    int depth = 0;
    int maximum = 0;
    bool escape = false;
    for (const UChar32 c : scalars(pattern)) {
        if (escape) {
            escape = false;
            continue;
        }
        if (c == '\\') {
            escape = true;
        } else if (c == '{') {
            maximum = std::max(maximum, ++depth);
        } else if (c == '}' && depth > 0) {
            --depth;
        }
    }
    return maximum;
}

std::expected<void, ToolFailure> checkSearchPattern(std::string_view pattern)
{
    std::string slashed(pattern);
    // Only this copy is changed, so "a\..\b" is caught as well; the length and nesting below are
    // measured on the pattern as given.
    std::replace(slashed.begin(), slashed.end(), '\\', '/');
    std::size_t start = 0;
    while (start <= slashed.size()) {
        const auto end = std::min(slashed.find('/', start), slashed.size());
        const std::string_view piece(slashed.data() + start, end - start);
        // Only a whole component counts: "a/../b" is refused, while "a..b" and "~x" pass.
        if (piece == ".." || piece == "~") return std::unexpected(ToolFailure{std::string(outsideMessage)});
        start = end + 1;
    }
    if (DesktopCore::utf16Length(pattern) > 512 || braceNestingDepth(pattern) > 3)
        return std::unexpected(ToolFailure{std::string(tooComplexMessage)});
    return {};
}

std::string escapeRegexScalar(char32_t scalar)
{
    static constexpr std::u32string_view escaped = U"\\^$.|?*+()[]{}/-";
    std::string out;
    if (escaped.find(scalar) != std::u32string_view::npos) out += '\\';
    appendScalar(out, static_cast<UChar32>(scalar));
    return out;
}

std::string globToRegex(std::string_view pattern) { return translate(scalars(pattern)); }

std::expected<Glob, ToolFailure> compileGlob(std::string_view pattern)
{
    Glob glob;
    glob.expression_ = "^" + globToRegex(pattern) + "$";
    RE2::Options options;
    options.set_case_sensitive(false);
    // The error goes back to the caller, so RE2 need not log it too.
    options.set_log_errors(false);
    auto regex = std::make_shared<const RE2>(glob.expression_, options);
    // Translation itself cannot fail, but its result can be invalid, for instance with the
    // reversed range "[z-a]".
    if (!regex->ok()) return std::unexpected(ToolFailure{regex->error()});
    glob.regex_ = std::move(regex);
    return glob;
}

// A default-constructed Glob has no expression and matches nothing.
bool Glob::matches(std::string_view relativePath) const { return regex_ && RE2::FullMatch(relativePath, *regex_); }

// Decomposes first, so that an accented letter becomes a base letter plus a mark that can be
// dropped: "Été-2024" becomes "ete2024". If the normalizer fails, the text is folded undecomposed
// and composed accents stay.
std::string looseFold(std::string_view text)
{
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(status);
    icu::UnicodeString source = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    icu::UnicodeString decomposed = U_SUCCESS(status) ? nfd->normalize(source, status) : source;
    if (U_FAILURE(status)) decomposed = source;
    decomposed.foldCase();
    icu::UnicodeString kept;
    for (int32_t i = 0; i < decomposed.length();) {
        const UChar32 c = decomposed.char32At(i);
        // Moves by one or two UTF-16 units, so a surrogate pair is read as one character.
        i += U16_LENGTH(c);
        if (u_getCombiningClass(c) != 0 || u_charType(c) == U_NON_SPACING_MARK) continue;
        if (isLooseDropped(c)) continue;
        kept.append(c);
    }
    kept.toLower(icu::Locale::getRoot());
    return toUTF8(kept);
}

// Cuts the text at "*" and "?" and folds each piece: "*Jaar*verslag?2024" gives "jaar", "verslag"
// and "2024". A piece that folds to nothing, such as "-", gives no token.
std::vector<std::string> looseTokens(std::string_view text)
{
    std::vector<std::string> tokens;
    std::size_t start = 0;
    while (start <= text.size()) {
        const auto end = std::min(text.find_first_of("*?", start), text.size());
        if (end > start) {
            auto folded = looseFold(text.substr(start, end - start));
            if (!folded.empty()) tokens.push_back(std::move(folded));
        }
        start = end + 1;
    }
    return tokens;
}

std::optional<LooseGlob> LooseGlob::make(std::string_view pattern)
{
    // Groups, classes and negation have no token form, so such patterns get no loose matcher.
    if (pattern.find_first_of("{}[]!") != std::string_view::npos) return std::nullopt;
    LooseGlob loose;
    loose.anyDepth = pattern.find("**") != std::string_view::npos;
    std::string_view rest = pattern;
    while (!rest.empty() && rest.front() == '/')
        rest.remove_prefix(1);
    std::vector<std::string_view> components;
    std::size_t start = 0;
    while (true) {
        const auto end = rest.find('/', start);
        components.push_back(rest.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    std::string_view stem = components.back();
    static const RE2 extension(R"(\.([A-Za-z0-9]{1,8})$)");
    std::string found;
    // The extension is taken off the name before it is cut into tokens, so it must match exactly
    // while the rest matches loosely. "report.*" has none, because "*" is not a letter or digit.
    if (RE2::PartialMatch(stem, extension, &found)) {
        std::transform(found.begin(), found.end(), found.begin(), [](unsigned char c) { return std::tolower(c); });
        stem.remove_suffix(found.size() + 1);
        loose.requiredExtension = found;
    }
    loose.nameTokens = looseTokens(stem);
    // Tokens of all folders go into one ordered list; which component a token came from is not
    // kept.
    for (std::size_t i = 0; i + 1 < components.size(); ++i)
        for (auto& token : looseTokens(components[i]))
            loose.folderTokens.push_back(std::move(token));
    // An extension alone is too little: "*.pdf" leaves no tokens and gives no matcher.
    if (loose.nameTokens.empty() && loose.folderTokens.empty()) return std::nullopt;
    loose.componentCount = loose.anyDepth ? 0 : components.size();
    return loose;
}

namespace {

// Each search starts after the previous hit, so tokens cannot overlap: "ab" then "b" is not found
// in "ab". An empty list matches any text.
bool containsInOrder(const std::string& folded, const std::vector<std::string>& tokens)
{
    std::size_t from = 0;
    for (const auto& token : tokens) {
        const auto at = folded.find(token, from);
        if (at == std::string::npos) return false;
        from = at + token.size();
    }
    return true;
}

} // namespace

bool LooseGlob::matches(std::string_view relativePath) const
{
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    while (start <= relativePath.size()) {
        const auto end = std::min(relativePath.find('/', start), relativePath.size());
        if (end > start) pieces.push_back(relativePath.substr(start, end - start));
        start = end + 1;
    }
    if (pieces.empty()) return false;
    if (!anyDepth && pieces.size() != componentCount) return false;
    std::string_view stem = pieces.back();
    if (requiredExtension) {
        const auto dot = stem.rfind('.');
        if (dot == std::string_view::npos) return false;
        std::string own(stem.substr(dot + 1));
        std::transform(own.begin(), own.end(), own.begin(), [](unsigned char c) { return std::tolower(c); });
        // The size test refuses a name that is nothing but the extension, such as ".pdf".
        if (own != *requiredExtension || stem.size() <= requiredExtension->size() + 1) return false;
        stem = stem.substr(0, dot);
    }
    if (!containsInOrder(looseFold(stem), nameTokens)) return false;
    if (!folderTokens.empty()) {
        std::string folders;
        for (std::size_t i = 0; i + 1 < pieces.size(); ++i) {
            // The "/" survives folding and no token contains one, so a token cannot match across
            // two folder names.
            if (i > 0) folders += '/';
            folders += pieces[i];
        }
        if (!containsInOrder(looseFold(folders), folderTokens)) return false;
    }
    return true;
}

} // namespace ToolsFiles::GlobPattern
