// How an answer's Markdown becomes attributed runs, and those runs HTML, RTF or plain text.

#include "Korvane/Messages/AttributedMarkdown.h"

#include "Korvane/Messages/InlineMarkdownParser.h"
#include "Korvane/Messages/MarkdownBlock.h"

#include <algorithm>
#include <vector>

namespace Korvane {

namespace {

double headingSize(int level)
{
    static constexpr double sizes[] = {22, 22, 18, 15, 14, 13, 13};
    return sizes[std::clamp(level, 1, 6)];
}

void appendInline(QList<AttributedRun>& runs, QStringView text, const AttributedRun& base, QString prefix)
{
    // A formula is text to Markdown like any other: its dollars stay, "\(" and "\[" are escaped
    // brackets and "*" may emphasise, so "$a*b*c$" reads "$abc$" as a plain Markdown reading does.
    for (const InlinePiece& piece : InlineMarkdownParser::parse(text, InlineMarkdownParser::Formulas::asText)) {
        AttributedRun run = base;
        run.text = prefix + piece.text;
        prefix.clear();
        if (piece.styles & InlinePiece::code) {
            // A code span replaces the font: regular, upright monospaced at the size it stands in,
            // also inside a heading or emphasis.
            run.bold = false;
            run.italic = false;
            run.monospaced = true;
        } else {
            run.bold = run.bold || (piece.styles & InlinePiece::strong);
            run.italic = run.italic || (piece.styles & InlinePiece::emphasis);
        }
        run.link = piece.link;
        runs.append(run);
    }
    if (!prefix.isEmpty()) {
        AttributedRun run = base;
        run.text = prefix;
        runs.append(run);
    }
}

QString escapedHTML(QStringView text)
{
    QString out;
    out.reserve(text.size() + 16);
    for (QChar c : text) {
        switch (c.unicode()) {
        case u'&': out += u"&amp;"; break;
        case u'<': out += u"&lt;"; break;
        case u'>': out += u"&gt;"; break;
        case u'"': out += u"&quot;"; break;
        case u'\'': out += u"&#39;"; break;
        case u'\n': out += u"<br>\n"; break;
        default: out += c; break;
        }
    }
    return out;
}

void appendRTFText(QByteArray& out, QStringView text)
{
    for (QChar c : text) {
        const char16_t u = c.unicode();
        if (u == u'\\' || u == u'{' || u == u'}') {
            out += '\\';
            out += char(u);
        } else if (u == u'\n') {
            out += "\\par\n";
        } else if (u == u'\t') {
            out += "\\tab ";
        } else if (u >= 0x20 && u < 0x80) {
            out += char(u);
        } else if (u >= 0x20 || u == 0) {
            // Signed 16-bit code units, with "?" for readers without Unicode.
            out += "\\u" + QByteArray::number(int(int16_t(u))) + '?';
        }
    }
}

} // namespace

AttributedMarkdown markdownAttributedText(QStringView markdown)
{
    AttributedMarkdown result;
    bool first = true;
    // The lists the current item stands in, one per nesting level: whether numbered, and the
    // number its next item gets.
    struct OpenList {
        bool ordered = false;
        int next = 1;
    };
    std::vector<OpenList> lists;
    for (const MarkdownBlock& block : MarkdownBlock::parse(markdown.toString())) {
        if (block.kind != MarkdownBlock::Kind::listItem)
            lists.clear();
        if (block.kind == MarkdownBlock::Kind::divider)
            continue;
        if (!first)
            result.runs.append({QStringLiteral("\n"), AttributedMarkdown::baseSize, false, false, false, {}});
        first = false;
        AttributedRun base;
        switch (block.kind) {
        case MarkdownBlock::Kind::heading:
            base.pointSize = headingSize(block.level);
            base.bold = true;
            appendInline(result.runs, block.text, base, {});
            break;
        case MarkdownBlock::Kind::code:
            base.pointSize = AttributedMarkdown::baseSize - 1;
            base.monospaced = true;
            base.text = block.text;
            result.runs.append(base);
            break;
        case MarkdownBlock::Kind::listItem: {
            // A numbered list counts on from its first number; an item inside any numbered list,
            // a bullet too, is numbered within its own list.
            const bool ordered = block.info != u"•";
            const auto level = static_cast<std::size_t>(std::max(0, block.level));
            if (lists.size() > level + 1) lists.resize(level + 1);
            if (lists.size() == level + 1 && lists.back().ordered != ordered) lists.pop_back();
            if (lists.size() < level + 1) {
                lists.resize(level);
                lists.push_back({ordered, ordered ? std::max(0, block.info.chopped(1).toInt()) : 1});
            }
            const int ordinal = lists.back().next++;
            const bool numbered = std::ranges::any_of(lists, &OpenList::ordered);
            const QString marker = numbered ? QString::number(ordinal) + QStringLiteral(". ") : QStringLiteral("• ");
            appendInline(result.runs, block.text, base, marker);
            break;
        }
        case MarkdownBlock::Kind::table: {
            // Every cell is a block of its own, so cells and rows alike are one line break apart.
            bool first = true;
            for (const auto& row : block.rows)
                for (const auto& cell : row) {
                    // An empty cell has no characters, so no block of its own.
                    if (cell.trimmed().isEmpty()) continue;
                    if (!first) result.runs.append({QStringLiteral("\n"), AttributedMarkdown::baseSize, false, false, false, {}});
                    first = false;
                    appendInline(result.runs, cell, base, {});
                }
            break;
        }
        default: appendInline(result.runs, block.text, base, {}); break;
        }
    }
    return result;
}

QString AttributedMarkdown::plainText() const
{
    QString text;
    for (const AttributedRun& run : runs)
        text += run.text;
    return text;
}

QString AttributedMarkdown::html() const
{
    QString out = QStringLiteral("<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"></head><body>\n");
    for (const AttributedRun& run : runs) {
        QString style = QStringLiteral("font-size:%1pt").arg(run.pointSize);
        if (run.bold)
            style += u";font-weight:bold";
        if (run.italic)
            style += u";font-style:italic";
        if (run.monospaced)
            style += u";font-family:monospace;white-space:pre-wrap";
        QString span = QStringLiteral("<span style=\"") + style + QStringLiteral("\">") + escapedHTML(run.text)
                       + QStringLiteral("</span>");
        if (!run.link.isEmpty())
            span = QStringLiteral("<a href=\"") + escapedHTML(run.link) + QStringLiteral("\">") + span + QStringLiteral("</a>");
        out += span;
    }
    out += u"\n</body></html>\n";
    return out;
}

QByteArray AttributedMarkdown::rtf() const
{
    QByteArray out = "{\\rtf1\\ansi\\ansicpg1252\\uc1\\deff0{\\fonttbl{\\f0\\fswiss Helvetica;}{\\f1\\fmodern Courier;}}\n";
    for (const AttributedRun& run : runs) {
        QByteArray group = "{\\f" + QByteArray(run.monospaced ? "1" : "0") + "\\fs" + QByteArray::number(qRound(run.pointSize * 2));
        if (run.bold)
            group += "\\b";
        if (run.italic)
            group += "\\i";
        group += ' ';
        appendRTFText(group, run.text);
        group += '}';
        if (!run.link.isEmpty()) {
            QByteArray address;
            // A quote would end the field instruction; an encoded one keeps the address whole.
            appendRTFText(address, QString(run.link).replace(u'"', QStringLiteral("%22")));
            group = "{\\field{\\*\\fldinst{HYPERLINK \"" + address + "\"}}{\\fldrslt " + group + "}}";
        }
        out += group;
    }
    out += "}\n";
    return out;
}

} // namespace Korvane
