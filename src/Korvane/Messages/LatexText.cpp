// The symbols and rules that write a formula in plain characters.

#include "Korvane/Messages/LatexText.h"

#include <QRegularExpression>

#include <array>

namespace Korvane {

namespace {

// Rewrites a formula as plain characters by running a fixed series of replacements over its LaTeX
// source. The patterns and the symbol table are built once and shared by all calls. The order of
// the steps matters, because several of them rely on what an earlier one has removed.
struct Symbol {
    const char* command;
    const char16_t* character;
};

constexpr std::array<Symbol, 29> symbols{{
    {"cdot", u"·"},  {"times", u"×"},    {"div", u"÷"},   {"pm", u"±"},      {"leq", u"≤"},
    {"le", u"≤"},    {"geq", u"≥"},      {"ge", u"≥"},    {"neq", u"≠"},     {"approx", u"≈"},
    {"infty", u"∞"}, {"degree", u"°"},   {"circ", u"∘"},  {"rightarrow", u"→"}, {"to", u"→"},
    {"Rightarrow", u"⇒"}, {"pi", u"π"},  {"alpha", u"α"}, {"beta", u"β"},    {"gamma", u"γ"},
    {"delta", u"δ"}, {"Delta", u"Δ"},    {"theta", u"θ"}, {"lambda", u"λ"},  {"mu", u"μ"},
    {"sigma", u"σ"}, {"Sigma", u"Σ"},    {"omega", u"ω"}, {"Omega", u"Ω"},
}};

// The argument patterns accept no braces inside an argument, so they match only the innermost
// command. The lookahead `(?![a-zA-Z])` keeps a short command from matching the start of a longer
// one: `\le` leaves `\leq` alone, whatever the order of the table.
struct Rules {
    QRegularExpression fraction{QStringLiteral(R"(\\[dt]?frac\{([^{}]*)\}\{([^{}]*)\})")};
    QRegularExpression degrees{QStringLiteral(R"(\^\{?\\circ\}?)")};
    QRegularExpression root{QStringLiteral(R"(\\sqrt\{([^{}]*)\})")};
    QRegularExpression textCommand{QStringLiteral(R"(\\(?:text|mathrm|mathbf|operatorname)\{([^{}]*)\})")};
    QRegularExpression spacing{QStringLiteral(R"(\\(?:left|right|displaystyle|quad|qquad)(?![a-zA-Z])|\\[,;!])")};
    // An escaped special character ("\%", "\_", "\{") stands for itself.
    QRegularExpression escaped{QStringLiteral(R"(\\([{}%&#_$]))")};
    QRegularExpression braces{QStringLiteral("[{}]")};
    std::array<QRegularExpression, symbols.size()> symbolPatterns;

    Rules()
    {
        for (size_t i = 0; i < symbols.size(); ++i)
            symbolPatterns[i] = QRegularExpression(QStringLiteral("\\\\") + QLatin1String(symbols[i].command)
                                                   + QStringLiteral("(?![a-zA-Z])"));
    }
};

const Rules& rules()
{
    static const Rules shared;
    return shared;
}

} // namespace

QString latexToText(const MathSegment& segment)
{
    if (!segment.isMath)
        return segment.value;
    const Rules& r = rules();
    QString text = segment.value;
    // Works from the inside out: `\frac{\frac{a}{b}}{c}` becomes `\frac{a/b}{c}`, then `a/b/c`.
    // Each round removes a command with its braces, so the loop ends.
    for (;;) {
        const QRegularExpressionMatch match = r.fraction.match(text);
        if (!match.hasMatch())
            break;
        text.replace(match.capturedStart(), match.capturedLength(), match.captured(1) + u'/' + match.captured(2));
    }
    // Must run before the symbols, which would turn the `\circ` of `90^\circ` into "∘" and leave
    // the "^" standing.
    text.replace(r.degrees, QStringLiteral("°"));
    // Fractions are gone by now, so `\sqrt{\frac{1}{2}}` has become `\sqrt{1/2}` and can match.
    text.replace(r.root, QStringLiteral("√(\\1)"));
    text.replace(r.textCommand, QStringLiteral("\\1"));
    for (size_t i = 0; i < symbols.size(); ++i)
        text.replace(r.symbolPatterns[i], QString::fromUtf16(symbols[i].character));
    text.replace(r.spacing, QStringLiteral(" "));
    // Must run before the braces are dropped, or `\{` would leave its backslash behind.
    text.replace(r.escaped, QStringLiteral("\\1"));
    text.replace(r.braces, QString());
    return text;
}

QString markdownPlainText(QStringView text)
{
    QString result;
    for (const MathSegment& segment : mathSegments(text))
        result += latexToText(segment);
    return result;
}

} // namespace Korvane
