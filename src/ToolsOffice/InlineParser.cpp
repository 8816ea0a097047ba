// Scanning the inline content of a block and pairing its emphasis runs.

#include "ToolsOffice/InlineParser.h"

#include "ToolsOffice/SlideText.h"

#include <unicode/uchar.h>

#include <algorithm>
#include <array>
#include <map>
#include <optional>
#include <span>
#include <tuple>

namespace ToolsOffice {

namespace {

using Kind = InlineToken::Kind;

// Link texts nest by recursion; deeper ones stay literal so hostile input cannot exhaust the stack.
constexpr int maxLinkDepth = 32;

// U+0085 and the no-break space count as white space here, not just ASCII blanks.
bool isWhiteSpace(char32_t c) { return u_isUWhiteSpace(static_cast<UChar32>(c)); }
// Symbols count as punctuation too, so "$" and "+" next to an emphasis run act on it as a comma
// does.
bool isPunctuation(char32_t c) { return U_GET_GC_MASK(static_cast<UChar32>(c)) & (U_GC_P_MASK | U_GC_S_MASK); }
bool isLetter(char32_t c) { return U_GET_GC_MASK(static_cast<UChar32>(c)) & U_GC_L_MASK; }
bool isNumber(char32_t c) { return U_GET_GC_MASK(static_cast<UChar32>(c)) & U_GC_N_MASK; }
bool isLineBreak(char32_t c) { return c == '\n' || c == '\r' || c == 0x0B || c == 0x0C || c == 0x85 || c == 0x2028 || c == 0x2029; }

// A backslash before a character that is not in this list is no escape: "\a" keeps both
// characters. A character made of several code points is never found here, since its key matches
// no entry.
bool isEscapable(char32_t c)
{
    static constexpr std::u32string_view escapable = U"\\`*_{}[]()#+-.!|~<>$\"'&:;=?@^";
    return escapable.find(c) != std::u32string_view::npos;
}

// One piece of the scanned line in reading order: either a finished token, or a run of "*", "_" or
// "~" whose meaning resolve() decides later. The fields from `ch` on are meaningful only when
// `isDelimiter` is set, and `token` only when it is not.
struct Node {
    bool isDelimiter = false;
    InlineToken token;
    char32_t ch = 0;
    int count = 0;
    bool canOpen = false;
    bool canClose = false;
};

// The working state of one delimiter run while resolve() pairs it. One run can close earlier
// emphasis and open later emphasis, so it collects both kinds of token.
struct Delimiter {
    std::size_t node = 0;
    char32_t ch = 0;
    // What is still unpaired; it shrinks with each match, and what remains at the end is written
    // as literal characters.
    int count = 0;
    bool canOpen = false;
    bool canClose = false;
    // The length before any pairing. The rule of three compares original lengths, so this must not
    // shrink along with `count`.
    int original = 0;
    // Outermost first: each later match encloses the earlier ones, so its token is put in front.
    InlineTokens opens;
    InlineTokens closes;
};

// Joins neighbouring text into one token, so an unmatched "*" and the words around it come out as
// a single piece.
void appendText(InlineTokens& tokens, std::string_view text)
{
    if (text.empty()) return;
    if (!tokens.empty() && tokens.back().kind == Kind::text) {
        tokens.back().text += text;
        return;
    }
    tokens.push_back(InlineToken::plain(std::string(text)));
}

// `textTo` is exclusive, and `end` is the position just after the closing ")", where scanning goes
// on. For "[a](b)" at position 0 the text is 1 to 2 and the end is 6.
struct Link {
    std::size_t textFrom = 0; // the link text, as positions of characters
    std::size_t textTo = 0;
    std::string destination;
    std::size_t end = 0;
};

// Stands for a character of more than one code point (a letter with its accent, an emoji
// sequence): it never equals a markup character, which is always a single code point.
constexpr char32_t composed = 0x110000;

// Scans user-perceived characters: positions and lengths count them, and a markup character
// counts only when it stands alone (an asterisk carrying an accent is text). `chars_` holds one
// key per character for the comparisons; `clusters_` the characters themselves for the text.
class Scanner {
public:
    // The clusters are only viewed, not copied, so the caller's vector must outlive the scanner.
    // Nested scanners view parts of that same vector. The keys must be complete before the
    // brackets are matched.
    Scanner(std::span<const std::u32string> clusters, int depth) : clusters_(clusters), n_(clusters.size()), depth_(depth)
    {
        chars_.reserve(n_);
        for (const auto& cluster : clusters_) chars_.push_back(cluster.size() == 1 ? cluster.front() : composed);
        matchBrackets();
    }

    // Meant to run once per scanner: the nodes pile up in a member and resolve() moves their
    // tokens out. Each step returns a position beyond the one it got, which is what ends the loop.
    InlineTokens run()
    {
        std::size_t p = 0;
        while (p < n_) p = step(p);
        flushText();
        return resolve();
    }

private:
    std::span<const std::u32string> clusters_;
    std::u32string chars_;
    std::size_t n_;
    int depth_;
    // Literal text not yet turned into a node. It has to be flushed before another node is added,
    // or the text would land after the thing that followed it.
    std::u32string pending_;
    std::vector<Node> nodes_;
    // Indexed by the position of a "["; the value `n_` means that it has no partner.
    std::vector<std::size_t> bracketMatch_;
    std::vector<std::size_t> plainRunEnd_;
    // Searches that found nothing from some start find nothing from any later start either.
    std::map<std::u32string, std::size_t> absentFrom_;

    // The bound on `p` matters because substr() throws for a start beyond the end; `p == n_` is
    // allowed and simply matches nothing.
    bool at(std::size_t p, std::u32string_view what) const { return p <= n_ && std::u32string_view(chars_).substr(p).starts_with(what); }

    // The first code point of a character gives its class (white space, punctuation, letter, number).
    char32_t first(std::size_t p) const { return clusters_[p].front(); }

    std::u32string expand(std::size_t from, std::size_t to) const
    {
        std::u32string text;
        for (std::size_t i = from; i < to && i < n_; ++i) text += clusters_[i];
        return text;
    }

    // Remembers the lowest start from which each search text was missing. If "$$" is not found
    // from 10, a search from 25 returns at once, while one from 4 scans again and, on failure,
    // lowers the mark to 4. This keeps many unclosed openers from each reading to the end.
    std::optional<std::size_t> find(std::u32string_view what, std::size_t from)
    {
        const std::u32string key(what);
        auto known = absentFrom_.find(key);
        if (known != absentFrom_.end() && from >= known->second) return std::nullopt;
        if (from > n_) return std::nullopt;
        auto found = chars_.find(what, from);
        if (found == std::u32string_view::npos) {
            if (known == absentFrom_.end() || from < known->second) absentFrom_[key] = from;
            return std::nullopt;
        }
        return found;
    }

    // The matching "]" of every "[" in one pass; a backslash skips the character after it. Also
    // where each run of characters that never end a destination ends.
    void matchBrackets()
    {
        // One entry more than there are characters, so the last character can read its successor.
        // For "ab(c" the ends are 2, 2, 2, 4, 4: a special character has an empty run that ends at
        // itself.
        plainRunEnd_.assign(n_ + 1, n_);
        for (std::size_t i = n_; i-- > 0;) {
            const char32_t c = chars_[i];
            const bool special = c == ' ' || c == '\n' || c == '(' || c == ')' || c == '\\';
            plainRunEnd_[i] = special ? i : plainRunEnd_[i + 1];
        }
        // A "]" pairs with the nearest open "[". In "[a[b]" the inner bracket gets position 4,
        // while the outer one keeps the value 5, the length, and so cannot start a link.
        bracketMatch_.assign(n_, n_);
        std::vector<std::size_t> open;
        for (std::size_t i = 0; i < n_; ++i) {
            if (chars_[i] == '\\') {
                ++i;
            } else if (chars_[i] == '[') {
                open.push_back(i);
            } else if (chars_[i] == ']' && !open.empty()) {
                bracketMatch_[open.back()] = i;
                open.pop_back();
            }
        }
    }

    void flushText()
    {
        if (pending_.empty()) return;
        nodes_.push_back({false, InlineToken::plain(toUTF8(pending_))});
        pending_.clear();
    }

    // Flushing first keeps the reading order. Callers may therefore leave text pending and emit a
    // token right after it.
    void emit(InlineToken token)
    {
        flushText();
        nodes_.push_back({false, std::move(token)});
    }

    // Handles what starts at `p` and returns where to go on. The order of the checks matters:
    // formulas come first, because "\(" and "\[" would otherwise be taken as escaped brackets. A
    // construct that does not parse falls through, and its first character becomes plain text.
    std::size_t step(std::size_t p)
    {
        const char32_t c = chars_[p];
        if (auto next = formula(p)) return *next;
        if (c == '\\' && p + 1 < n_) {
            if (chars_[p + 1] == '\n') {
                emit(InlineToken::make(Kind::hardBreak));
                return p + 2;
            }
            // The escaped character goes straight to the pending text and is never scanned, so it
            // cannot open emphasis, code or a link.
            if (isEscapable(chars_[p + 1])) {
                pending_ += clusters_[p + 1];
                return p + 2;
            }
        }
        if (c == '`') return codeSpan(p);
        // The alternative text is the link text parsed and then reduced to plain text, or its raw
        // characters at the depth limit. If no link follows, "!" becomes text and the next step
        // tries the "[" on its own.
        if (c == '!' && p + 1 < n_ && chars_[p + 1] == '[') {
            if (auto parsed = link(p + 1)) {
                const auto alt = depth_ < maxLinkDepth ? plainText(Scanner(linkText(*parsed), depth_ + 1).run())
                                                       : toUTF8(expand(parsed->textFrom, parsed->textTo));
                emit(InlineToken::make(Kind::image, parsed->destination, alt));
                return parsed->end;
            }
        }
        if (c == '[') {
            if (auto parsed = link(p)) {
                emit(InlineToken::make(Kind::linkOpen, parsed->destination));
                if (depth_ < maxLinkDepth) {
                    // The inner scanner has already paired its own emphasis, so these nodes are
                    // never delimiters and a "*" inside the link text cannot pair with one
                    // outside. They can be pushed directly because emit() has just emptied the
                    // pending text.
                    for (auto& token : Scanner(linkText(*parsed), depth_ + 1).run()) nodes_.push_back({false, std::move(token)});
                } else {
                    emit(InlineToken::plain(toUTF8(expand(parsed->textFrom, parsed->textTo))));
                }
                emit(InlineToken::make(Kind::linkClose));
                return parsed->end;
            }
        }
        if (c == '<') {
            if (auto next = angleAddress(p)) return *next;
        }
        if ((c == 'h' || c == 'w') && (p == 0 || (!isLetter(first(p - 1)) && !isNumber(first(p - 1))))) {
            if (auto length = autolink(p)) {
                const std::string text = toUTF8(expand(p, p + *length));
                // The shown text stays as written; only the target gains a scheme, without which
                // it would be a relative address.
                const std::string target = at(p, U"www.") ? "http://" + text : text;
                emit(InlineToken::make(Kind::linkOpen, target));
                emit(InlineToken::plain(text));
                emit(InlineToken::make(Kind::linkClose));
                return p + *length;
            }
        }
        if (c == '*' || c == '_' || c == '~') return emphasisRun(p);
        if (c == '\n') {
            // Two or more spaces before the line break make it hard. The spaces are dropped in
            // either case, as are those that begin the next line: "a  ", a break and " b" give
            // "a", a hard break and "b".
            std::size_t trailing = 0;
            while (trailing < pending_.size() && pending_[pending_.size() - 1 - trailing] == ' ') ++trailing;
            const bool hard = trailing >= 2;
            pending_.resize(pending_.size() - trailing);
            emit(InlineToken::make(hard ? Kind::hardBreak : Kind::softBreak));
            std::size_t q = p + 1;
            while (q < n_ && chars_[q] == ' ') ++q;
            return q;
        }
        pending_ += clusters_[p];
        return p + 1;
    }

    std::span<const std::u32string> linkText(const Link& parsed) const
    {
        return clusters_.subspan(parsed.textFrom, parsed.textTo - parsed.textFrom);
    }

    // Returns the position after the closer, or nothing, with no node added, when there is no
    // formula. The first opener that fits decides, so "$$" must stand before "$". In "$$x$" the
    // double opener finds no closer, the first "$" becomes text, and the next step reads "$x$" as
    // a formula.
    std::optional<std::size_t> formula(std::size_t p)
    {
        static constexpr std::array<std::pair<std::u32string_view, std::u32string_view>, 4> openers{{
            {U"\\(", U"\\)"}, {U"\\[", U"\\]"}, {U"$$", U"$$"}, {U"$", U"$"},
        }};
        for (const auto& [opener, closer] : openers) {
            if (!at(p, opener)) continue;
            const std::size_t start = p + opener.size();
            auto close = find(closer, start);
            if (!close) return std::nullopt;
            // The narrowed range only serves to reject a blank formula; the emitted content keeps
            // its outer spaces. Line breaks are not narrowed away.
            std::size_t from = start;
            std::size_t to = *close;
            while (from < to && isWhiteSpace(first(from)) && !isLineBreak(first(from))) ++from;
            while (to > from && isWhiteSpace(first(to - 1)) && !isLineBreak(first(to - 1))) --to;
            if (from == to) return std::nullopt;
            const std::size_t after = *close + closer.size();
            // A single "$" is also a currency sign, so it gets stricter rules. "$5 and $6" fails
            // because a space stands before the second "$", and "$5-$6" because a digit follows
            // it. The blank check above ensures that there is a character before the closer.
            if (opener == U"$") {
                if (isWhiteSpace(first(start)) || isWhiteSpace(first(*close - 1))) return std::nullopt;
                for (std::size_t i = start; i < *close; ++i)
                    if (isLineBreak(first(i))) return std::nullopt;
                if (after < n_ && isNumber(first(after))) return std::nullopt;
            }
            emit(InlineToken::make(Kind::math, toUTF8(expand(start, *close))));
            return after;
        }
        return std::nullopt;
    }

    // Only a run of exactly as many backticks closes the span. With one opening backtick, a run of
    // two inside is skipped whole and belongs to the content.
    std::size_t codeSpan(std::size_t p)
    {
        std::size_t k = 0;
        while (p + k < n_ && chars_[p + k] == '`') ++k;
        const std::u32string run(k, U'`');
        std::size_t from = p + k;
        while (true) {
            auto found = find(run, from);
            if (!found) {
                // Without a closer the whole run is literal and passed over at once, so its
                // shorter tails are not tried as openers.
                pending_ += run;
                return p + k;
            }
            std::size_t length = 0;
            while (*found + length < n_ && chars_[*found + length] == '`') ++length;
            if (length != k) {
                from = *found + length;
                continue;
            }
            std::size_t from = p + k;
            std::size_t to = *found;
            const auto spaceAt = [&](std::size_t i) { return chars_[i] == ' ' || chars_[i] == '\n'; };
            bool allSpaces = true;
            for (std::size_t i = from; i < to; ++i) allSpaces = allSpaces && spaceAt(i);
            // One space is removed from each end, which lets code begin or end with a backtick.
            // Content made only of spaces is left as it is.
            if (to - from >= 2 && spaceAt(from) && spaceAt(to - 1) && !allSpaces) {
                ++from;
                --to;
            }
            std::u32string content;
            // A line break inside code becomes a space. Nothing else is interpreted, so
            // backslashes and asterisks stay as they are.
            for (std::size_t i = from; i < to; ++i) content += chars_[i] == '\n' ? std::u32string(U" ") : clusters_[i];
            emit(InlineToken::make(Kind::code, toUTF8(content)));
            return *found + k;
        }
    }

    // `b` must be the position of a "[". On a mismatch it returns nothing and leaves the scanner
    // unchanged, so the caller can still treat the bracket as text.
    std::optional<Link> link(std::size_t b)
    {
        const std::size_t e = bracketMatch_[b];
        if (e >= n_) return std::nullopt;
        std::size_t q = e + 1;
        if (q >= n_ || chars_[q] != '(') return std::nullopt;
        ++q;
        while (q < n_ && chars_[q] == ' ') ++q;
        std::u32string destination;
        // Between angle brackets spaces and parentheses are ordinary characters, and a line break
        // or a missing ">" rejects the link.
        if (q < n_ && chars_[q] == '<') {
            ++q;
            while (q < n_ && chars_[q] != '>') {
                if (chars_[q] == '\n') return std::nullopt;
                destination += clusters_[q++];
            }
            if (q >= n_) return std::nullopt;
            ++q;
        } else {
            int balance = 0;
            while (q < n_) {
                // Copies a stretch without special characters in one go; the code below then sees
                // only spaces, line breaks, parentheses and backslashes.
                if (const auto plainEnd = plainRunEnd_[q]; plainEnd > q) {
                    destination += expand(q, plainEnd);
                    q = plainEnd;
                    continue;
                }
                const char32_t c = chars_[q];
                if (c == ' ' || c == '\n') break;
                // Balanced parentheses belong to the destination: in "(a(b)c)" the first ")"
                // closes the inner pair, and the second, met at balance 0, ends the destination
                // "a(b)c".
                if (c == ')') {
                    if (balance == 0) break;
                    --balance;
                } else if (c == '(') {
                    // CommonMark lets implementations bound the nesting; without a bound, many
                    // unclosed links would each scan to the end of the text.
                    if (++balance > 32) return std::nullopt;
                } else if (c == '\\' && q + 1 < n_) {
                    // The backslash is dropped and the next character is taken without counting
                    // it, so "\)" neither ends the destination nor changes the balance.
                    destination += clusters_[q + 1];
                    q += 2;
                    continue;
                }
                destination += clusters_[q];
                ++q;
            }
        }
        while (q < n_ && (chars_[q] == ' ' || chars_[q] == '\n')) ++q;
        // A title has to be well formed for the link to count, but its text is not kept.
        if (q < n_ && (chars_[q] == '"' || chars_[q] == '\'')) {
            const char32_t quote = chars_[q];
            auto close = chars_.find(quote, q + 1);
            if (close == std::u32string::npos) return std::nullopt;
            q = close + 1;
            while (q < n_ && chars_[q] == ' ') ++q;
        }
        if (q >= n_ || chars_[q] != ')') return std::nullopt;
        return Link{b + 1, e, toUTF8(destination), q + 1};
    }

    // For "mailto:x" the scan stops at 6, on the colon, and the text is accepted; "c:" is refused
    // because one letter is too short for a scheme.
    static bool isAddressWithScheme(std::u32string_view text)
    {
        auto asciiLetter = [](char32_t c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
        if (text.empty() || !asciiLetter(text[0])) return false;
        std::size_t i = 1;
        while (i < text.size() && (asciiLetter(text[i]) || (text[i] >= '0' && text[i] <= '9') || text[i] == '+' ||
                                   text[i] == '.' || text[i] == '-'))
            ++i;
        // The scheme is 2 to 32 characters long and ends at the first ":".
        if (i < 2 || i > 32 || i >= text.size() || text[i] != ':') return false;
        for (std::size_t k = i + 1; k < text.size(); ++k)
            if (isWhiteSpace(text[k]) || text[k] == '<' || text[k] == '>') return false;
        return true;
    }

    // `plain` refuses "@", so a second one in the domain makes the text no address.
    static bool isEmailAddress(std::u32string_view text)
    {
        auto plain = [](char32_t c) { return !isWhiteSpace(c) && c != '@' && c != '<' && c != '>'; };
        auto at = text.find('@');
        if (at == 0 || at == std::u32string_view::npos) return false;
        const auto local = text.substr(0, at);
        const auto domain = text.substr(at + 1);
        if (!std::all_of(local.begin(), local.end(), plain) || !std::all_of(domain.begin(), domain.end(), plain)) return false;
        // Greedy "[^...]+\.[^...]+": some dot with at least one character on each side.
        auto dot = domain.rfind('.');
        return dot != std::u32string_view::npos && dot > 0 && dot + 1 < domain.size();
    }

    // Emits only after the content has proved to be an address; otherwise "<" stays text. The
    // search for ">" goes through find(), so repeated unclosed "<" are cheap.
    std::optional<std::size_t> angleAddress(std::size_t p)
    {
        auto close = find(U">", p + 1);
        if (!close) return std::nullopt;
        // The address patterns match the code points of the content.
        const std::u32string content = expand(p + 1, *close);
        if (!isAddressWithScheme(content) && !isEmailAddress(content)) return std::nullopt;
        const std::string text = toUTF8(content);
        emit(InlineToken::make(Kind::linkOpen, content.find(':') != std::u32string::npos ? text : "mailto:" + text));
        emit(InlineToken::plain(text));
        emit(InlineToken::make(Kind::linkClose));
        return *close + 1;
    }

    // The length, in characters, of the web address at p. The pattern matches code points; the
    // trimming and the length count characters.
    std::optional<std::size_t> autolink(std::size_t p) const
    {
        // Bounds the work for one address: no more than 2048 characters are looked at.
        const std::size_t windowEnd = std::min<std::size_t>(n_, p + 2048);
        const std::u32string window = expand(p, windowEnd);
        // Only ASCII goes to std::tolower, whose behaviour is undefined for values outside the
        // range of unsigned char.
        auto lower = [&](std::size_t i) { return window[i] < 0x80 ? static_cast<char32_t>(std::tolower(static_cast<int>(window[i]))) : window[i]; };
        auto startsWith = [&](std::u32string_view prefix) {
            if (window.size() < prefix.size()) return false;
            for (std::size_t i = 0; i < prefix.size(); ++i)
                if (lower(i) != prefix[i]) return false;
            return true;
        };
        std::size_t prefix = startsWith(U"https://") ? 8 : startsWith(U"http://") ? 7 : startsWith(U"www.") ? 4 : 0;
        if (prefix == 0) return std::nullopt;
        std::size_t end = prefix;
        while (end < window.size() && !isWhiteSpace(window[end]) && window[end] != '<' && window[end] != '>') ++end;
        if (end == prefix) return std::nullopt;
        // The characters wholly inside the match.
        std::size_t length = 0;
        // `end` counts code points while `length` counts characters, so the sizes are added up
        // until the next character would reach past the match.
        for (std::size_t scalars = 0; p + length < windowEnd && scalars + clusters_[p + length].size() <= end; ++length)
            scalars += clusters_[p + length].size();
        static constexpr std::u32string_view trimmed = U".,:;!?\"')]*_~";
        const std::u32string_view match = std::u32string_view(chars_).substr(p, length);
        while (length > 0 && trimmed.find(match[length - 1]) != std::u32string_view::npos) {
            const auto kept = match.substr(0, length);
            if (kept.back() == ')' && std::count(kept.begin(), kept.end(), U'(') >= std::count(kept.begin(), kept.end(), U')')) break;
            --length;
        }
        if (length > 7 || (at(p, U"www.") && length >= 5)) return length;
        return std::nullopt;
    }

    // Records the run as a delimiter node and decides only whether it may open or close; the
    // pairing waits until the whole text is scanned. A "~" run of any length but two is plain
    // text.
    std::size_t emphasisRun(std::size_t p)
    {
        const char32_t c = chars_[p];
        std::size_t r = 0;
        while (p + r < n_ && chars_[p + r] == c) ++r;
        if (c == '~' && r != 2) {
            pending_.append(r, c);
            return p + r;
        }
        // Both ends of the text count as white space. In a nested scanner these are the ends of
        // the link text, not of the whole line.
        const char32_t before = p == 0 ? U' ' : first(p - 1);
        const char32_t after = p + r >= n_ ? U' ' : first(p + r);
        const bool left = !isWhiteSpace(after) && (!isPunctuation(after) || isWhiteSpace(before) || isPunctuation(before));
        const bool right = !isWhiteSpace(before) && (!isPunctuation(before) || isWhiteSpace(after) || isPunctuation(after));
        bool canOpen = left;
        bool canClose = right;
        // Underscores inside words stay literal: in "snake_case" the run has letters on both
        // sides, so it may neither open nor close. An asterisk in the same place could do both.
        if (c == '_') {
            canOpen = left && (!right || isPunctuation(before));
            canClose = right && (!left || isPunctuation(after));
        }
        flushText();
        Node node;
        node.isDelimiter = true;
        node.ch = c;
        node.count = static_cast<int>(r);
        node.canOpen = canOpen;
        node.canClose = canClose;
        nodes_.push_back(std::move(node));
        return p + r;
    }

    // Pairs the delimiter runs from left to right, then writes all nodes out in order. The token
    // lists are filled during pairing and read only afterwards, since a run may gain openers from
    // any later closer.
    InlineTokens resolve()
    {
        std::vector<Delimiter> delimiters;
        std::vector<std::ptrdiff_t> delimiterOfNode(nodes_.size(), -1);
        for (std::size_t i = 0; i < nodes_.size(); ++i) {
            if (!nodes_[i].isDelimiter) continue;
            delimiterOfNode[i] = static_cast<std::ptrdiff_t>(delimiters.size());
            delimiters.push_back({i, nodes_[i].ch, nodes_[i].count, nodes_[i].canOpen, nodes_[i].canClose, nodes_[i].count, {}, {}});
        }
        // Where a failed search for an opener stopped, per kind of closer: a later closer of the same
        // kind finds nothing below it either, so the search stays linear (CommonMark's openers bottom).
        std::map<std::tuple<char32_t, bool, int>, std::size_t> bottom;
        for (std::size_t closer = 0; closer < delimiters.size(); ++closer) {
            auto& d = delimiters[closer];
            while (d.canClose && d.count > 0) {
                bool matched = false;
                // These three values decide which openers a closer may accept, so a failed search
                // holds only for closers that share them all.
                const auto key = std::make_tuple(d.ch, d.canOpen, d.original % 3);
                const std::size_t floor = bottom.contains(key) ? bottom[key] : 0;
                // Walks from the nearest earlier run down to `floor`, inclusive, so the innermost
                // opener wins.
                for (std::size_t k = closer; k-- > floor;) {
                    auto& o = delimiters[k];
                    if (o.ch != d.ch || !o.canOpen || o.count <= 0) continue;
                    // The rule of three. In "*foo**bar*" the middle run could both open and close,
                    // and 1 + 2 is a multiple of 3, so it does not pair with the first "*". The
                    // last "*" then pairs with the first, and "**" stays text.
                    if (d.ch != '~' && (o.canClose || d.canOpen) && (o.original + d.original) % 3 == 0 &&
                        !(o.original % 3 == 0 && d.original % 3 == 0))
                        continue;
                    int used = 1;
                    Kind open = Kind::emOpen;
                    Kind close = Kind::emClose;
                    if (d.ch == '~') {
                        if (o.count < 2 || d.count < 2) continue;
                        used = 2;
                        open = Kind::strikeOpen;
                        close = Kind::strikeClose;
                    } else if (o.count >= 2 && d.count >= 2) {
                        used = 2;
                        open = Kind::strongOpen;
                        close = Kind::strongClose;
                    }
                    o.count -= used;
                    d.count -= used;
                    // In "***a***" the first round uses two characters for strong and the second
                    // uses one for emphasis. The opens become emphasis, strong and the closes
                    // strong, emphasis, so the tokens nest properly.
                    o.opens.insert(o.opens.begin(), InlineToken::make(open));
                    d.closes.push_back(InlineToken::make(close));
                    // Runs between the pair are switched off, since a later match with one of them
                    // would cross this pair. Their unused characters come out as text.
                    for (std::size_t between = k + 1; between < closer; ++between) {
                        delimiters[between].canOpen = false;
                        delimiters[between].canClose = false;
                    }
                    matched = true;
                    break;
                }
                if (!matched) {
                    // The bound includes this run itself, because it may still open emphasis for a
                    // later closer.
                    bottom[key] = closer;
                    break;
                }
            }
        }
        InlineTokens tokens;
        for (std::size_t i = 0; i < nodes_.size(); ++i) {
            if (!nodes_[i].isDelimiter) {
                if (nodes_[i].token.kind == Kind::text)
                    appendText(tokens, nodes_[i].token.text);
                else
                    tokens.push_back(std::move(nodes_[i].token));
                continue;
            }
            auto& d = delimiters[static_cast<std::size_t>(delimiterOfNode[i])];
            // Closers come first as they end what lies to the left, openers last as they start
            // what lies to the right, and unused characters stand between. "**a*" therefore gives
            // a literal "*", then "a" in emphasis.
            for (auto& token : d.closes) tokens.push_back(std::move(token));
            appendText(tokens, toUTF8(std::u32string(static_cast<std::size_t>(std::max(d.count, 0)), d.ch)));
            for (auto& token : d.opens) tokens.push_back(std::move(token));
        }
        return tokens;
    }
};

} // namespace

// `characters` has to live until run() returns, because the scanners only view it. With no
// characters the scan loop does not start and the result is empty.
InlineTokens InlineParser::parse(std::string_view text)
{
    std::vector<std::u32string> characters;
    for (const auto& character : graphemeClusters(text)) characters.push_back(toScalars(character));
    return Scanner(characters, 0).run();
}

} // namespace ToolsOffice
