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

bool isLetter(char32_t c) { return U_GET_GC_MASK(static_cast<UChar32>(c)) & U_GC_L_MASK; }

// Reads user-perceived characters: a letter with its combining accent is one character, so it
// stays one atom (a script on it takes it whole). Markup characters count only standing alone.
class Reader {
public:
    explicit Reader(std::vector<std::u32string> chars) : chars_(std::move(chars)) {}

    std::vector<MathNode> parseMathList(std::optional<char32_t> terminator, int depth)
    {
        std::vector<MathNode> nodes;
        while (p_ < chars_.size()) {
            if (terminator && is(*terminator)) {
                ++p_;
                return nodes;
            }
            if (is('^') || is('_')) {
                const bool superscript = is('^');
                ++p_;
                auto argument = std::make_shared<MathNode>(this->parseMathArgument(depth));
                if (nodes.empty()) {
                    MathNode scripts{MathNode::Kind::scripts, {}, {MathNode::makeText("")}, {}, {}, {}};
                    (superscript ? scripts.sup : scripts.sub) = argument;
                    nodes.push_back(std::move(scripts));
                } else if (nodes.back().kind == MathNode::Kind::scripts) {
                    auto& slot = superscript ? nodes.back().sup : nodes.back().sub;
                    if (!slot) slot = argument;
                } else {
                    MathNode scripts{MathNode::Kind::scripts, {}, {std::move(nodes.back())}, {}, {}, {}};
                    (superscript ? scripts.sup : scripts.sub) = argument;
                    nodes.back() = std::move(scripts);
                }
                continue;
            }
            if (auto node = parseMathAtom(depth)) nodes.push_back(std::move(*node));
        }
        return nodes;
    }

private:
    std::vector<std::u32string> chars_;
    std::size_t p_ = 0;

    bool is(char32_t c) const { return p_ < chars_.size() && chars_[p_].size() == 1 && chars_[p_][0] == c; }
    bool isLetterHere() const { return p_ < chars_.size() && isLetter(chars_[p_].front()); }

    void skipSpaces()
    {
        while (is(' ')) ++p_;
    }

    MathNode parseMathArgument(int depth)
    {
        skipSpaces();
        if (auto node = parseMathAtom(depth)) return std::move(*node);
        return MathNode::makeText("");
    }

    MathNode groupOrSingle(std::vector<MathNode> nodes)
    {
        if (nodes.size() == 1) return std::move(nodes.front());
        return MathNode::makeGroup(std::move(nodes));
    }

    std::optional<MathNode> parseMathAtom(int depth)
    {
        if (p_ >= chars_.size()) return std::nullopt;
        if (is('{') && depth < maxDepth) {
            ++p_;
            return groupOrSingle(parseMathList(U'}', depth + 1));
        }
        if (is('\\')) {
            ++p_;
            std::u32string name;
            if (isLetterHere()) {
                while (isLetterHere()) name += chars_[p_++];
            } else if (p_ < chars_.size()) {
                name += chars_[p_++];
            }
            if (depth >= maxDepth) return MathNode::makeText(toUTF8(name));
            if (name == U"frac" || name == U"dfrac" || name == U"tfrac") {
                auto numerator = parseMathArgument(depth + 1);
                auto denominator = parseMathArgument(depth + 1);
                return MathNode{MathNode::Kind::fraction, {}, {std::move(numerator), std::move(denominator)}, {}, {}, {}};
            }
            if (name == U"sqrt") {
                std::shared_ptr<MathNode> index;
                if (is('[')) {
                    ++p_;
                    index = std::make_shared<MathNode>(MathNode::makeGroup(parseMathList(U']', depth + 1)));
                }
                auto radicand = parseMathArgument(depth + 1);
                return MathNode{MathNode::Kind::root, {}, {std::move(radicand)}, index, {}, {}};
            }
            if (name == U"text" || name == U"mathrm" || name == U"textrm" || name == U"mathbf" || name == U"textbf" ||
                name == U"mathit" || name == U"operatorname" || name == U"mbox") {
                skipSpaces();
                if (is('{')) {
                    ++p_;
                    std::u32string raw;
                    int braces = 1;
                    while (p_ < chars_.size()) {
                        const bool opens = is('{');
                        const bool closes = is('}');
                        const std::u32string& k = chars_[p_++];
                        if (opens) ++braces;
                        if (closes && --braces == 0) break;
                        raw += k;
                    }
                    return MathNode::makeText(toUTF8(raw));
                }
                return parseMathArgument(depth + 1);
            }
            if (name == U"left" || name == U"right" || name == U"big" || name == U"Big" || name == U"bigl" ||
                name == U"bigr" || name == U"displaystyle")
                return std::nullopt;
            auto found = symbols().find(name);
            return MathNode::makeText(toUTF8(found != symbols().end() ? found->second : name));
        }
        const std::u32string c = chars_[p_++];
        if (c == U"}") return std::nullopt;
        if (c == U"~") return MathNode::makeText(" ");
        if (c == U"*") return MathNode::makeText("·");
        return MathNode::makeText(toUTF8(c));
    }
};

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

std::vector<MathNode> parseMathList(std::string_view formula)
{
    std::vector<std::u32string> characters;
    for (const auto& character : graphemeClusters(formula)) characters.push_back(toScalars(character));
    return Reader(std::move(characters)).parseMathList(std::nullopt, 0);
}

MathNode parseMath(std::string_view formula) { return MathNode::makeGroup(parseMathList(formula)); }

std::string mathText(const MathNode& node)
{
    switch (node.kind) {
    case MathNode::Kind::text: return node.text;
    case MathNode::Kind::fraction: return atomText(node.children[0]) + "/" + atomText(node.children[1]);
    case MathNode::Kind::root: {
        if (!node.index) return "√" + atomText(node.children[0]);
        const std::string index = mathText(*node.index);
        if (index == "3") return "∛" + atomText(node.children[0]);
        if (index == "4") return "∜" + atomText(node.children[0]);
        return index + "√" + atomText(node.children[0]);
    }
    case MathNode::Kind::scripts: {
        std::string text = mathText(node.children[0]);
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
        if (node.text.empty()) return {};
        return "<m:r><w:rPr><w:rFonts w:ascii=\"Cambria Math\" w:hAnsi=\"Cambria Math\"/></w:rPr><m:t xml:space=\"preserve\">" +
               xmlEscaped(node.text) + "</m:t></m:r>";
    case MathNode::Kind::fraction:
        return "<m:f><m:num>" + mathOMML(node.children[0]) + "</m:num><m:den>" + mathOMML(node.children[1]) + "</m:den></m:f>";
    case MathNode::Kind::root:
        if (node.index)
            return "<m:rad><m:deg>" + mathOMML(*node.index) + "</m:deg><m:e>" + mathOMML(node.children[0]) + "</m:e></m:rad>";
        return "<m:rad><m:radPr><m:degHide m:val=\"1\"/></m:radPr><m:deg/><m:e>" + mathOMML(node.children[0]) + "</m:e></m:rad>";
    case MathNode::Kind::scripts: {
        const std::string base = "<m:e>" + mathOMML(node.children[0]) + "</m:e>";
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
