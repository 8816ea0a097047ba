// Reading formulas in the LaTeX-like notation and writing them as text or Office math.

#include "ToolsOffice/MathNode.h"

#include "ToolsOffice/DocumentBlock.h"
#include "ToolsOffice/OfficeXML.h"
#include "ToolsOffice/SlideText.h"

#include <unicode/uchar.h>

#include <map>

namespace ToolsOffice {

namespace {

// Braces nest by recursion; deeper groups are read as plain characters.
constexpr int maxDepth = 64;

// Keys are command names without the backslash. Besides words they hold single characters such as
// % and {, because parseMathAtom reads one character after a backslash when no letter follows. A
// name missing here is no error: the caller then writes the name itself.
const std::map<std::u32string, std::u32string, std::less<>>& symbols()
{
    static const std::map<std::u32string, std::u32string, std::less<>> table{
        {U"times", U"×"}, {U"cdot", U"·"}, {U"div", U"÷"}, {U"pm", U"±"}, {U"mp", U"∓"}, {U"leq", U"≤"}, {U"le", U"≤"},
        {U"geq", U"≥"}, {U"ge", U"≥"}, {U"neq", U"≠"}, {U"ne", U"≠"}, {U"approx", U"≈"}, {U"equiv", U"≡"}, {U"sim", U"∼"},
        {U"propto", U"∝"}, {U"infty", U"∞"}, {U"rightarrow", U"→"}, {U"to", U"→"}, {U"leftarrow", U"←"},
        {U"Rightarrow", U"⇒"}, {U"Leftarrow", U"⇐"}, {U"Leftrightarrow", U"⇔"}, {U"leftrightarrow", U"↔"},
        {U"degree", U"°"}, {U"circ", U"°"}, {U"angle", U"∠"}, {U"perp", U"⊥"}, {U"parallel", U"∥"}, {U"in", U"∈"},
        {U"notin", U"∉"}, {U"subset", U"⊂"}, {U"subseteq", U"⊆"}, {U"cup", U"∪"}, {U"cap", U"∩"}, {U"emptyset", U"∅"},
        {U"forall", U"∀"}, {U"exists", U"∃"}, {U"neg", U"¬"}, {U"land", U"∧"}, {U"lor", U"∨"}, {U"sum", U"∑"},
        {U"prod", U"∏"}, {U"int", U"∫"}, {U"partial", U"∂"}, {U"nabla", U"∇"}, {U"cdots", U"⋯"}, {U"ldots", U"…"},
        {U"dots", U"…"}, {U"vdots", U"⋮"}, {U"prime", U"′"}, {U"%", U"%"}, {U"$", U"$"}, {U"_", U"_"}, {U"&", U"&"},
        {U"#", U"#"}, {U"{", U"{"}, {U"lbrace", U"{"}, {U"}", U"}"}, {U"rbrace", U"}"}, {U"lt", U"<"}, {U"gt", U">"},
        {U"backslash", U"\\"}, {U"vert", U"|"}, {U"mid", U"|"}, {U"langle", U"⟨"}, {U"rangle", U"⟩"}, {U"euro", U"€"},
        {U",", U" "}, {U";", U" "}, {U":", U" "}, {U" ", U" "}, {U"!", U""}, {U"quad", U"  "}, {U"qquad", U"    "},
        {U"alpha", U"α"}, {U"beta", U"β"}, {U"gamma", U"γ"}, {U"delta", U"δ"}, {U"epsilon", U"ε"}, {U"zeta", U"ζ"},
        {U"eta", U"η"}, {U"theta", U"θ"}, {U"iota", U"ι"}, {U"kappa", U"κ"}, {U"lambda", U"λ"}, {U"mu", U"μ"},
        {U"nu", U"ν"}, {U"xi", U"ξ"}, {U"pi", U"π"}, {U"rho", U"ρ"}, {U"sigma", U"σ"}, {U"tau", U"τ"},
        {U"upsilon", U"υ"}, {U"phi", U"φ"}, {U"chi", U"χ"}, {U"psi", U"ψ"}, {U"omega", U"ω"}, {U"varepsilon", U"ε"},
        {U"vartheta", U"ϑ"}, {U"varphi", U"φ"}, {U"Gamma", U"Γ"}, {U"Delta", U"Δ"}, {U"Theta", U"Θ"}, {U"Lambda", U"Λ"},
        {U"Xi", U"Ξ"}, {U"Pi", U"Π"}, {U"Sigma", U"Σ"}, {U"Phi", U"Φ"}, {U"Psi", U"Ψ"}, {U"Omega", U"Ω"},
        {U"sin", U"sin"}, {U"cos", U"cos"}, {U"tan", U"tan"}, {U"log", U"log"}, {U"ln", U"ln"}, {U"exp", U"exp"},
        {U"lim", U"lim"}, {U"max", U"max"}, {U"min", U"min"},
    };
    return table;
}

// Tests the Unicode general category, so letters of any script count and a command name is not
// limited to ASCII.
bool isLetter(char32_t c) { return U_GET_GC_MASK(static_cast<UChar32>(c)) & U_GC_L_MASK; }

// Markup characters count only standing alone, not with a combining mark on them.
bool is(const MathCursor& cursor, char32_t c)
{
    return cursor.position < cursor.characters.size() && cursor.characters[cursor.position].size() == 1 &&
           cursor.characters[cursor.position][0] == c;
}

// Looks at the first scalar only, so a letter carrying a combining mark still counts as a letter,
// unlike in is().
bool isLetterHere(const MathCursor& cursor)
{
    return cursor.position < cursor.characters.size() && isLetter(cursor.characters[cursor.position].front());
}

void skipSpaces(MathCursor& cursor)
{
    while (is(cursor, ' ')) ++cursor.position;
}

// One level deeper for as long as it lives.
class Deeper {
public:
    // The destructor takes the level back on each way out of parseMathAtom, also when it returns
    // no node. The cursor is held by reference and must outlive this object.
    explicit Deeper(MathCursor& cursor) : cursor_(cursor) { ++cursor_.depth; }
    ~Deeper() { --cursor_.depth; }
    Deeper(const Deeper&) = delete;
    Deeper& operator=(const Deeper&) = delete;

private:
    MathCursor& cursor_;
};

// Braces around one node leave no trace: {2} gives the same node as a bare 2, so both compare
// equal. Empty braces give a group without members.
MathNode groupOrSingle(std::vector<MathNode> nodes)
{
    if (nodes.size() == 1) return std::move(nodes.front());
    return MathNode::makeGroup(std::move(nodes));
}

// Two empty slots are equal and an empty one never equals a filled one. Filled slots are compared
// by the nodes they point to, which recurses through operator==.
bool sameSlot(const std::shared_ptr<MathNode>& x, const std::shared_ptr<MathNode>& y)
{
    return (!x && !y) || (x && y && *x == *y);
}

} // namespace

bool operator==(const MathNode& a, const MathNode& b)
{
    return a.kind == b.kind && a.text == b.text && a.children == b.children && sameSlot(a.index, b.index) &&
           sameSlot(a.sup, b.sup) && sameSlot(a.sub, b.sub);
}

MathCursor::MathCursor(std::string_view formula)
{
    for (const auto& character : graphemeClusters(formula)) characters.push_back(toScalars(character));
}

// Collects atoms until the terminator and attaches scripts to the node before them. In x_1^2 the
// underscore wraps x in a scripts node with sub 1, and the caret then finds that node and fills
// its sup. When the input ends before the terminator, the nodes read so far are returned, so an
// unclosed brace is accepted.
std::vector<MathNode> parseMathList(MathCursor& cursor, std::optional<char32_t> terminator)
{
    std::vector<MathNode> nodes;
    while (cursor.position < cursor.characters.size()) {
        // This has to come before parseMathAtom, which would drop the closing brace as a stray one
        // and let the list run on to the end of the formula.
        if (terminator && is(cursor, *terminator)) {
            ++cursor.position;
            return nodes;
        }
        if (is(cursor, '^') || is(cursor, '_')) {
            const bool superscript = is(cursor, '^');
            ++cursor.position;
            // A script takes one node only: x^10 raises the 1 and leaves the 0 as the next atom,
            // while x^{10} raises both.
            auto argument = std::make_shared<MathNode>(parseMathArgument(cursor));
            // A script with nothing before it gets an empty text as base, because mathText and
            // mathOMML read children[0] of a scripts node without checking.
            if (nodes.empty()) {
                MathNode scripts{MathNode::Kind::scripts, {}, {MathNode::makeText("")}, {}, {}, {}};
                (superscript ? scripts.sup : scripts.sub) = argument;
                nodes.push_back(std::move(scripts));
            } else if (nodes.back().kind == MathNode::Kind::scripts) {
                auto& slot = superscript ? nodes.back().sup : nodes.back().sub;
                // The first script on a side stays. In x^2^3 the 3 is read, so the cursor moves
                // past it, but it is not stored.
                if (!slot) slot = argument;
            } else {
                // The last node becomes the base of a new scripts node that takes its place in the
                // list, so the script binds to that node alone: in ab^2 only b is raised.
                MathNode scripts{MathNode::Kind::scripts, {}, {std::move(nodes.back())}, {}, {}, {}};
                (superscript ? scripts.sup : scripts.sub) = argument;
                nodes.back() = std::move(scripts);
            }
            continue;
        }
        // No node here means something was dropped, not that the input ended. parseMathAtom
        // consumes at least one character whenever any are left, which is what ends this loop.
        if (auto node = parseMathAtom(cursor)) nodes.push_back(std::move(*node));
    }
    return nodes;
}

MathNode parseMathArgument(MathCursor& cursor)
{
    skipSpaces(cursor);
    if (auto node = parseMathAtom(cursor)) return std::move(*node);
    return MathNode::makeText("");
}

// Reads a braced group, a command or a single character, in that order. Recursion runs through
// groups and command arguments, and both raise the depth, so maxDepth bounds the stack however the
// formula is nested.
std::optional<MathNode> parseMathAtom(MathCursor& cursor)
{
    auto& chars = cursor.characters;
    auto& p = cursor.position;
    if (p >= chars.size()) return std::nullopt;
    if (is(cursor, '{') && cursor.depth < maxDepth) {
        ++p;
        Deeper deeper(cursor);
        return groupOrSingle(parseMathList(cursor, U'}'));
    }
    if (is(cursor, '\\')) {
        ++p;
        std::u32string name;
        // A name is a run of letters or exactly one other character: \alpha2 stops before the 2,
        // and \%5 reads only the percent sign. A backslash at the very end leaves the name empty,
        // which becomes an empty text.
        if (isLetterHere(cursor)) {
            while (isLetterHere(cursor)) name += chars[p++];
        } else if (p < chars.size()) {
            name += chars[p++];
        }
        // At the depth limit a command turns into its bare name and its arguments are left in the
        // input, to be read as what follows.
        if (cursor.depth >= maxDepth) return MathNode::makeText(toUTF8(name));
        Deeper deeper(cursor);
        // Each argument may be a single character, so \frac12 is 1 over 2. A missing one becomes
        // an empty text, which keeps the two children that the writers index directly.
        if (name == U"frac" || name == U"dfrac" || name == U"tfrac") {
            auto numerator = parseMathArgument(cursor);
            auto denominator = parseMathArgument(cursor);
            return MathNode{MathNode::Kind::fraction, {}, {std::move(numerator), std::move(denominator)}, {}, {}, {}};
        }
        if (name == U"sqrt") {
            std::shared_ptr<MathNode> index;
            // The bracket counts as an index only directly after the name. Without a closing
            // bracket the index takes the rest of the formula and the radicand is empty.
            if (is(cursor, '[')) {
                ++p;
                index = std::make_shared<MathNode>(MathNode::makeGroup(parseMathList(cursor, U']')));
            }
            auto radicand = parseMathArgument(cursor);
            return MathNode{MathNode::Kind::root, {}, {std::move(radicand)}, index, {}, {}};
        }
        // Braced content is copied as it stands, with its spaces and without reading commands or
        // scripts. Inner braces are kept and counted: for \text{a{b}c} the count goes 1, 2, 1, 0
        // and the text is a{b}c. Without a brace the command passes on its next argument
        // unchanged.
        if (name == U"text" || name == U"mathrm" || name == U"textrm" || name == U"mathbf" || name == U"textbf" ||
            name == U"mathit" || name == U"operatorname" || name == U"mbox") {
            skipSpaces(cursor);
            if (is(cursor, '{')) {
                ++p;
                std::u32string raw;
                int braces = 1;
                while (p < chars.size()) {
                    // Both tests look at the current position, so they must run before the cursor
                    // moves on in the line that fetches the character.
                    const bool opens = is(cursor, '{');
                    const bool closes = is(cursor, '}');
                    const std::u32string& k = chars[p++];
                    if (opens) ++braces;
                    if (closes && --braces == 0) break;
                    raw += k;
                }
                return MathNode::makeText(toUTF8(raw));
            }
            return parseMathArgument(cursor);
        }
        // Only the command name is dropped. The delimiter after it is still in the input and
        // becomes ordinary text, so \left( gives a plain parenthesis.
        if (name == U"left" || name == U"right" || name == U"big" || name == U"Big" || name == U"bigl" ||
            name == U"bigr" || name == U"displaystyle")
            return std::nullopt;
        auto found = symbols().find(name);
        return MathNode::makeText(toUTF8(found != symbols().end() ? found->second : name));
    }
    const std::u32string c = chars[p++];
    // A brace that closes a group has been taken by parseMathList before it gets here, so this one
    // is stray.
    if (c == U"}") return std::nullopt;
    if (c == U"~") return MathNode::makeText(" ");
    if (c == U"*") return MathNode::makeText("·");
    return MathNode::makeText(toUTF8(c));
}

namespace {

// All or nothing: one character without a raised or lowered form gives an empty result, so a
// script is never half converted. Superscript 2n becomes ²ⁿ, but subscript n has no entry and
// makes scriptPart fall back to _(n).
std::u32string scriptForm(std::u32string_view text, bool superscript)
{
    static const std::map<char32_t, char32_t> sup{
        {U'0', U'⁰'}, {U'1', U'¹'}, {U'2', U'²'}, {U'3', U'³'}, {U'4', U'⁴'}, {U'5', U'⁵'}, {U'6', U'⁶'}, {U'7', U'⁷'},
        {U'8', U'⁸'}, {U'9', U'⁹'}, {U'+', U'⁺'}, {U'-', U'⁻'}, {U'=', U'⁼'}, {U'(', U'⁽'}, {U')', U'⁾'}, {U'n', U'ⁿ'},
        {U'i', U'ⁱ'}};
    static const std::map<char32_t, char32_t> sub{
        {U'0', U'₀'}, {U'1', U'₁'}, {U'2', U'₂'}, {U'3', U'₃'}, {U'4', U'₄'}, {U'5', U'₅'}, {U'6', U'₆'}, {U'7', U'₇'},
        {U'8', U'₈'}, {U'9', U'₉'}, {U'+', U'₊'}, {U'-', U'₋'}, {U'=', U'₌'}, {U'(', U'₍'}, {U')', U'₎'}};
    const auto& table = superscript ? sup : sub;
    std::u32string result;
    for (char32_t c : text) {
        auto found = table.find(c);
        if (found == table.end()) return {};
        result += found->second;
    }
    return result;
}

std::string atomText(const MathNode& node)
{
    // User-perceived characters: a letter with a combining accent is one letter, not two characters.
    const std::string text = mathText(node);
    const auto characters = graphemeClusters(text);
    if (characters.size() <= 1) return text;
    // Parentheses are needed once anything but letters and numbers occurs: a+b over 2 becomes
    // (a+b)/2, while 12 and ab stay bare. Raised digits are in the number category too, so x²
    // needs none.
    for (const auto& character : characters)
        if (!(U_GET_GC_MASK(static_cast<UChar32>(toScalars(character).front())) & (U_GC_L_MASK | U_GC_N_MASK))) return "(" + text + ")";
    return text;
}

std::string scriptPart(const MathNode& node, bool superscript)
{
    const std::string text = mathText(node);
    const auto chars = toScalars(text);
    const auto form = chars.empty() ? std::u32string{} : scriptForm(chars, superscript);
    if (!form.empty()) return toUTF8(form);
    return std::string(superscript ? "^(" : "_(") + text + ")";
}

} // namespace

// Without a terminator the list runs to the end of the formula. The result is a group even for a
// single node, so callers need not tell the cases apart.
MathNode parseMath(std::string_view formula)
{
    MathCursor cursor(formula);
    return MathNode::makeGroup(parseMathList(cursor));
}

// Relies on the child counts the parser sets up: two for a fraction, one for a root or scripts. A
// node built by hand with fewer would be read out of bounds.
std::string mathText(const MathNode& node)
{
    switch (node.kind) {
    case MathNode::Kind::text: return node.text;
    case MathNode::Kind::fraction: return atomText(node.children[0]) + "/" + atomText(node.children[1]);
    case MathNode::Kind::root: {
        if (!node.index) return "√" + atomText(node.children[0]);
        const std::string index = mathText(*node.index);
        // Unicode has ready signs for the third and fourth root. Other indices are written in
        // front of the root sign, as in n√x.
        if (index == "3") return "∛" + atomText(node.children[0]);
        if (index == "4") return "∜" + atomText(node.children[0]);
        return index + "√" + atomText(node.children[0]);
    }
    case MathNode::Kind::scripts: {
        std::string text = mathText(node.children[0]);
        // The subscript comes first whatever the order in the formula, so x^2_1 and x_1^2 both
        // give x₁².
        if (node.sub) text += scriptPart(*node.sub, false);
        if (node.sup) text += scriptPart(*node.sup, true);
        return text;
    }
    case MathNode::Kind::group: {
        std::string text;
        for (const auto& child : node.children) text += mathText(child);
        return text;
    }
    }
    return {};
}

std::string mathOMML(const MathNode& node)
{
    switch (node.kind) {
    case MathNode::Kind::text:
        // An empty text writes no run, so the empty base of a lone script leaves an empty m:e
        // element.
        if (node.text.empty()) return {};
        return "<m:r><w:rPr><w:rFonts w:ascii=\"Cambria Math\" w:hAnsi=\"Cambria Math\"/></w:rPr><m:t xml:space=\"preserve\">" +
               xmlEscaped(node.text) + "</m:t></m:r>";
    case MathNode::Kind::fraction:
        return "<m:f><m:num>" + mathOMML(node.children[0]) + "</m:num><m:den>" + mathOMML(node.children[1]) + "</m:den></m:f>";
    case MathNode::Kind::root:
        if (node.index)
            return "<m:rad><m:deg>" + mathOMML(*node.index) + "</m:deg><m:e>" + mathOMML(node.children[0]) + "</m:e></m:rad>";
        // A root without an index still writes its degree element, hidden by degHide, so that no
        // empty placeholder shows above the sign.
        return "<m:rad><m:radPr><m:degHide m:val=\"1\"/></m:radPr><m:deg/><m:e>" + mathOMML(node.children[0]) + "</m:e></m:rad>";
    case MathNode::Kind::scripts: {
        const std::string base = "<m:e>" + mathOMML(node.children[0]) + "</m:e>";
        // Office Math has a separate element for a base with both scripts; nesting one script in
        // the other would not stack them.
        if (node.sup && node.sub)
            return "<m:sSubSup>" + base + "<m:sub>" + mathOMML(*node.sub) + "</m:sub><m:sup>" + mathOMML(*node.sup) +
                   "</m:sup></m:sSubSup>";
        if (node.sup) return "<m:sSup>" + base + "<m:sup>" + mathOMML(*node.sup) + "</m:sup></m:sSup>";
        return "<m:sSub>" + base + "<m:sub>" + (node.sub ? mathOMML(*node.sub) : std::string()) + "</m:sub></m:sSub>";
    }
    case MathNode::Kind::group: {
        std::string xml;
        for (const auto& child : node.children) xml += mathOMML(child);
        return xml;
    }
    }
    return {};
}

} // namespace ToolsOffice
