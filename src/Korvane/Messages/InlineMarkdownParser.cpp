// How one block's inline Markdown and formulas are parsed into styled pieces.

#include "Korvane/Messages/InlineMarkdownParser.h"

#include "Korvane/Messages/MarkdownLinks.h"

#include <md4c.h>

#include <QHash>
#include <QStringList>

#include <optional>

namespace Korvane {

namespace {

// Cuts the formulas out of a block's text, lets md4c read the rest, and returns pieces that carry
// their styles, link or formula. Each formula is swapped for one private-use character, counted up
// from this one, which has no meaning in Markdown; it is put back once the styles are known. The
// md4c callbacks fill a Collector that they receive as user data. The text is first read as one
// document; if that cannot give back every line break, it is read again line by line into a new
// Collector.
constexpr char16_t firstPlaceholder = 0xE000;

// What the callbacks gather: the pieces so far, and the style bits and links that the next text
// will carry. Both readings clear styles and links after a parse, before they add blanks of their
// own, so that no span reaches into those.
struct Collector {
    QList<InlinePiece> pieces;
    int styles = 0;
    QList<QString> links; // a stack: link text may hold an image
    int depthOfCode = 0;
    // The parser drops the spaces around a line break; they are written back, as the text has them.
    QStringList breaks;
    // Index of the next break to write. It counts on even past the end of `breaks`, so that
    // parseWhole can compare the breaks md4c reported with those in the text.
    qsizetype breaksWritten = 0;

    void append(const QString& text)
    {
        if (text.isEmpty())
            return;
        // The innermost destination wins: in "[![a](i.png) b](u)" the "a" carries "i.png", and "
        // b" carries "u" again.
        const QString link = links.isEmpty() ? QString() : links.last();
        // md4c hands over an entity apart from its neighbours: "a &amp; b" arrives in three calls
        // and is joined here into the one piece "a & b".
        if (!pieces.isEmpty() && pieces.last().styles == styles && pieces.last().link == link
            && !pieces.last().formula) {
            pieces.last().text.append(text);
            return;
        }
        pieces.append({text, styles, link, std::nullopt});
    }
};

QString decodedEntity(QStringView entity)
{
    static const QHash<QString, QString> named{
        {QStringLiteral("&amp;"), QStringLiteral("&")},   {QStringLiteral("&lt;"), QStringLiteral("<")},
        {QStringLiteral("&gt;"), QStringLiteral(">")},    {QStringLiteral("&quot;"), QStringLiteral("\"")},
        {QStringLiteral("&apos;"), QStringLiteral("'")},  {QStringLiteral("&nbsp;"), QString(QChar(0xA0))},
        {QStringLiteral("&copy;"), QStringLiteral("©")},  {QStringLiteral("&euro;"), QStringLiteral("€")},
        {QStringLiteral("&hellip;"), QStringLiteral("…")}, {QStringLiteral("&mdash;"), QStringLiteral("—")},
        {QStringLiteral("&ndash;"), QStringLiteral("–")},
    };
    if (entity.startsWith(u"&#") && entity.endsWith(u';')) {
        const bool hex = entity.size() > 3 && (entity[2] == u'x' || entity[2] == u'X');
        bool ok = false;
        // Drops "&#" or "&#x" in front and ";" behind: "&#x41;" has 6 characters, so the 2 from
        // index 3 are "41", which is "A" in base 16.
        const uint code = entity.sliced(hex ? 3 : 2, entity.size() - (hex ? 4 : 3)).toUInt(&ok, hex ? 16 : 10);
        // Zero, surrogate halves and numbers beyond the last Unicode code point are no characters,
        // so the replacement character stands in for them.
        if (!ok || code == 0 || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
            return QString(QChar(0xFFFD));
        const char32_t c = code;
        return QString::fromUcs4(&c, 1);
    }
    // A name that is not in the table comes back as written.
    return named.value(entity.toString(), entity.toString());
}

QString attributeText(const MD_ATTRIBUTE& attribute)
{
    QString result;
    // md4c closes the list of offsets with one equal to the attribute's size. That ends the loop
    // and makes `i + 1` readable for the last substring.
    for (int i = 0; attribute.substr_offsets[i] < attribute.size; ++i) {
        const MD_OFFSET begin = attribute.substr_offsets[i];
        const MD_OFFSET end = attribute.substr_offsets[i + 1];
        const QString piece = QString::fromUtf8(attribute.text + begin, qsizetype(end - begin));
        switch (attribute.substr_types[i]) {
        case MD_TEXT_ENTITY: result += decodedEntity(piece); break;
        case MD_TEXT_NULLCHAR: result += QChar(0xFFFD); break;
        default: result += piece; break;
        }
    }
    return result;
}

// Sets a style bit or pushes a destination, which holds for all text until leaveSpan takes it
// back. Returning 0 lets md4c go on; any other value would abort the parse.
int enterSpan(MD_SPANTYPE type, void* detail, void* user)
{
    auto& c = *static_cast<Collector*>(user);
    switch (type) {
    case MD_SPAN_EM: c.styles |= InlinePiece::emphasis; break;
    case MD_SPAN_STRONG: c.styles |= InlinePiece::strong; break;
    case MD_SPAN_CODE: c.styles |= InlinePiece::code; break;
    case MD_SPAN_DEL: c.styles |= InlinePiece::strike; break;
    case MD_SPAN_A: c.links.append(attributeText(static_cast<MD_SPAN_A_DETAIL*>(detail)->href)); break;
    case MD_SPAN_IMG: c.links.append(attributeText(static_cast<MD_SPAN_IMG_DETAIL*>(detail)->src)); break;
    default: break;
    }
    return 0;
}

int leaveSpan(MD_SPANTYPE type, void*, void* user)
{
    auto& c = *static_cast<Collector*>(user);
    switch (type) {
    case MD_SPAN_EM: c.styles &= ~InlinePiece::emphasis; break;
    case MD_SPAN_STRONG: c.styles &= ~InlinePiece::strong; break;
    case MD_SPAN_CODE: c.styles &= ~InlinePiece::code; break;
    case MD_SPAN_DEL: c.styles &= ~InlinePiece::strike; break;
    case MD_SPAN_A:
    case MD_SPAN_IMG:
        if (!c.links.isEmpty())
            c.links.removeLast();
        break;
    default: break;
    }
    return 0;
}

int onText(MD_TEXTTYPE type, const MD_CHAR* text, MD_SIZE size, void* user)
{
    auto& c = *static_cast<Collector*>(user);
    const QString piece = QString::fromUtf8(text, qsizetype(size));
    switch (type) {
    case MD_TEXT_ENTITY: c.append(decodedEntity(piece)); break;
    case MD_TEXT_NULLCHAR: c.append(QString(QChar(0xFFFD))); break;
    case MD_TEXT_BR:
    case MD_TEXT_SOFTBR:
        // Writes the break as the text had it, with its blanks and its own newline character,
        // since md4c was given a bare "\n" in its place.
        c.append(c.breaksWritten < c.breaks.size() ? c.breaks[c.breaksWritten] : QStringLiteral("\n"));
        ++c.breaksWritten;
        break;
    default: c.append(piece); break;
    }
    return 0;
}

int noBlock(MD_BLOCKTYPE, void*, void*) { return 0; }

bool isASCIIDigit(QChar c) { return c >= u'0' && c <= u'9'; }

// Whether md4c would read the (left-trimmed) line as the start of a block rather than as text.
bool startsBlock(QStringView line)
{
    if (line.isEmpty())
        return false;
    const QChar first = line[0];
    // An "=" line counts because, in a parse of the whole text, it would turn the line above it
    // into a heading.
    if (first == u'#' || first == u'>' || first == u'=' || line.startsWith(u"```") || line.startsWith(u"~~~"))
        return true;
    if ((first == u'-' || first == u'+' || first == u'*') && (line.size() == 1 || line[1] == u' ' || line[1] == u'\t'))
        return true;
    // Three or more equal marks with nothing but blanks between them are a divider, such as "* *
    // *". A line like "**bold**" holds other characters and keeps its emphasis.
    if (first == u'-' || first == u'*' || first == u'_') {
        int marks = 0;
        bool onlyMarks = true;
        for (QChar c : line) {
            if (c == first)
                ++marks;
            else if (c != u' ' && c != u'\t')
                onlyMarks = false;
        }
        if (onlyMarks && marks >= 3)
            return true;
    }
    if (isASCIIDigit(first)) {
        qsizetype d = 0;
        while (d < line.size() && isASCIIDigit(line[d]))
            ++d;
        // This also catches "3.14", which does no harm: the escape added for it is not shown.
        if (d < line.size() && (line[d] == u'.' || line[d] == u')'))
            return true;
    }
    // md4c would take "[x]: y" as a link reference definition and give no text for it.
    if (first == u'[') {
        const qsizetype close = line.indexOf(u"]:");
        return close > 0;
    }
    if (first == u'<')
        return true;
    return false;
}

// Escapes the character that would make md4c start a block; the escape itself is not shown.
QString escapedLineStart(QStringView line)
{
    if (!startsBlock(line))
        return line.toString();
    // A backslash before a digit is no escape and would be shown, so it goes before the mark after
    // the number: "1. x" becomes "1\. x".
    if (isASCIIDigit(line[0])) {
        qsizetype d = 0;
        while (isASCIIDigit(line[d]))
            ++d;
        return line.first(d).toString() + u'\\' + line.sliced(d).toString();
    }
    return u'\\' + line.toString();
}

// Adds one line, given without its break. The blanks at either end are appended unparsed, because
// md4c would drop them; a line of blanks alone is written by the first append. Returns false when
// md4c fails.
bool parseLine(QStringView line, Collector& collector)
{
    qsizetype begin = 0;
    qsizetype end = line.size();
    while (begin < end && (line[begin] == u' ' || line[begin] == u'\t'))
        ++begin;
    while (end > begin && (line[end - 1] == u' ' || line[end - 1] == u'\t'))
        --end;
    collector.append(line.first(begin).toString());
    if (end > begin) {
        const QByteArray utf8 = escapedLineStart(line.sliced(begin, end - begin)).toUtf8();
        MD_PARSER parser{};
        parser.flags = MD_FLAG_NOHTML | MD_FLAG_NOINDENTEDCODEBLOCKS | MD_FLAG_STRIKETHROUGH;
        parser.enter_block = noBlock;
        parser.leave_block = noBlock;
        parser.enter_span = enterSpan;
        parser.leave_span = leaveSpan;
        parser.text = onText;
        collector.styles = 0;
        collector.links.clear();
        if (md_parse(utf8.constData(), MD_SIZE(utf8.size()), &parser, &collector) != 0)
            return false;
    }
    collector.styles = 0;
    collector.links.clear();
    collector.append(line.sliced(end).toString());
    return true;
}

// The whole text as one inline document, so emphasis and links may run across line breaks. Each
// line's own spaces at either end are kept aside and written back around its break. None when a
// line is blank (it would end a paragraph) or the breaks seen differ from the text's.
std::optional<Collector> parseWhole(const QString& text)
{
    // A single line is left to parseLine, which needs no breaks restored.
    if (!text.contains(u'\n') && !text.contains(u'\r')) return std::nullopt;
    QStringList cores;
    Collector collector;
    QString pendingTrail;
    qsizetype start = 0;
    QString leading;
    for (qsizetype i = 0; i <= text.size(); ++i) {
        if (i < text.size() && text[i] != u'\n' && text[i] != u'\r') continue;
        const QStringView line = QStringView(text).sliced(start, i - start);
        qsizetype begin = 0, end = line.size();
        while (begin < end && (line[begin] == u' ' || line[begin] == u'\t')) ++begin;
        while (end > begin && (line[end - 1] == u' ' || line[end - 1] == u'\t')) --end;
        // "\r\n" ends up here too: the "\r" and the "\n" each end a line, with an empty one
        // between them.
        if (begin == end) return std::nullopt;
        cores.append(escapedLineStart(line.sliced(begin, end - begin)));
        if (start == 0)
            leading = line.first(begin).toString();
        else
            collector.breaks.last() += line.first(begin).toString();
        // A stored break runs from the end of one core to the start of the next: "a \n  b" gives
        // the cores "a" and "b" and the break " \n  ", whose last two spaces are added on the next
        // round.
        if (i < text.size()) collector.breaks.append(line.sliced(end).toString() + text[i]);
        else pendingTrail = line.sliced(end).toString();
        start = i + 1;
    }
    const QByteArray utf8 = cores.join(u'\n').toUtf8();
    MD_PARSER parser{};
    parser.flags = MD_FLAG_NOHTML | MD_FLAG_NOINDENTEDCODEBLOCKS | MD_FLAG_STRIKETHROUGH;
    parser.enter_block = noBlock;
    parser.leave_block = noBlock;
    parser.enter_span = enterSpan;
    parser.leave_span = leaveSpan;
    parser.text = onText;
    collector.append(leading);
    if (md_parse(utf8.constData(), MD_SIZE(utf8.size()), &parser, &collector) != 0) return std::nullopt;
    // A break inside a code span arrives as a space, and a "--" line turns the line above it into
    // a heading. Either way fewer breaks are written than stored, and this reading is given up.
    if (collector.breaksWritten != collector.breaks.size()) return std::nullopt;
    collector.styles = 0;
    collector.links.clear();
    collector.append(pendingTrail);
    return collector;
}

} // namespace

QList<InlinePiece> InlineMarkdownParser::parse(QStringView text, Formulas formulasAre)
{
    QString marked;
    QList<MathSegment> formulas;
    if (formulasAre == Formulas::asText) {
        marked = text.toString();
    } else {
        marked.reserve(text.size());
        for (const MathSegment& segment : mathSegments(text)) {
            // With 6000 formulas the last placeholder is U+F76F, still inside the private-use
            // area, which ends at U+F8FF.
            if (!segment.isMath || formulas.size() >= maximumFormulas) {
                marked += segment.value;
                continue;
            }
            // The placeholder's distance from the first one is the formula's index in `formulas`,
            // so the character must be made before the formula is appended.
            marked += QChar(char16_t(firstPlaceholder + formulas.size()));
            formulas.append(segment);
        }
    }

    const QString bracketed = bracketedRelativeLinks(marked);
    std::optional<Collector> whole = parseWhole(bracketed);
    Collector collector;
    bool parsed = true;
    if (whole) {
        collector = std::move(*whole);
    } else {
        // A text the one-document reading cannot restore exactly (a blank line, a break the
        // parser turns into a space) is read line by line.
        qsizetype start = 0;
        for (qsizetype i = 0; i <= bracketed.size() && parsed; ++i) {
            if (i < bracketed.size() && bracketed[i] != u'\n' && bracketed[i] != u'\r')
                continue;
            parsed = parseLine(QStringView(bracketed).sliced(start, i - start), collector);
            if (i < bracketed.size()) {
                collector.styles = 0;
                collector.append(QString(bracketed[i]));
            }
            start = i + 1;
        }
    }
    // When md4c fails, the text becomes one unstyled piece. It is built from `marked`, which still
    // holds the placeholders, so the formulas are cut out below all the same.
    if (!parsed)
        collector.pieces = {{marked, 0, {}, std::nullopt}};

    // Cut the placeholders out into formula pieces.
    QList<InlinePiece> result;
    for (const InlinePiece& piece : collector.pieces) {
        qsizetype from = 0;
        for (qsizetype i = 0; i < piece.text.size(); ++i) {
            const char16_t c = piece.text[i].unicode();
            // Without formulas this range is empty, so no character is taken for a placeholder.
            if (c < firstPlaceholder || c >= firstPlaceholder + formulas.size())
                continue;
            if (i > from)
                result.append({piece.text.mid(from, i - from), piece.styles, piece.link, std::nullopt});
            const MathSegment& formula = formulas[c - firstPlaceholder];
            // The formula keeps the style and link of the text around it, so one inside bold text
            // is marked bold too.
            result.append({formula.value, piece.styles, piece.link, formula});
            from = i + 1;
        }
        // `from` is 0 only if no placeholder was found, as one at index 0 already moves it to 1.
        if (from == 0)
            result.append(piece);
        else if (from < piece.text.size())
            result.append({piece.text.mid(from), piece.styles, piece.link, std::nullopt});
    }
    return result;
}

} // namespace Korvane
