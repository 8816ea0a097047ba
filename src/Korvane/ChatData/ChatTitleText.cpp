// The text rules behind a chat's title and its search text.

#include "Korvane/ChatData/ChatTitleText.h"
#include "Korvane/Localisation/Utf8Text.h"

#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <QTextBoundaryFinder>

#include <set>
#include <utility>
#include <vector>

namespace Korvane {
namespace {

// Spaces and tabs only: line breaks inside are collapsed before, never trimmed here.
QString trimBlanks(QString text)
{
    qsizetype start = 0;
    while (start < text.size() && (text[start] == u' ' || text[start] == u'\t')) ++start;
    qsizetype end = text.size();
    while (end > start && (text[end - 1] == u' ' || text[end - 1] == u'\t')) --end;
    return text.mid(start, end - start);
}

QString collapseWhiteSpace(QString text)
{
    // With Unicode properties on, the pattern also matches white space outside ASCII, such as
    // no-break spaces. Each run becomes one plain blank, which is the blank that trimBlanks and
    // the word split look for.
    static const QRegularExpression runs(QStringLiteral("\\s+"), QRegularExpression::UseUnicodePropertiesOption);
    return text.replace(runs, QStringLiteral(" "));
}

// Whether the text holds at least two characters as a reader sees them: a decomposed Hangul
// syllable or a letter outside the basic plane is one.
bool hasTwoCharacters(const QString& text)
{
    // Fewer than two code units cannot hold two characters, which spares the boundary search.
    if (text.size() < 2) return false;
    QTextBoundaryFinder clusters(QTextBoundaryFinder::Grapheme, text);
    // Each step moves to the next cluster boundary and gives -1 once there is none, so both
    // succeed only with two clusters. An "e" followed by a combining accent has two code units but
    // passes only the first step.
    return clusters.toNextBoundary() > 0 && clusters.toNextBoundary() > 0;
}

} // namespace

// Works in order: match the id prefix, drop the last extension, turn separators into blanks, raise
// the first character. "123e4567-e89b-12d3-a456-426614174000_my-report_v2.pdf" gives "My report
// v2". A name that does not match comes back unchanged.
std::string ChatTitleText::titleFromStoredFileName(std::string_view name)
{
    static const QRegularExpression stored(
        QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-[1-5][0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}_(.+)$"),
        QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression extension(QStringLiteral("\\.[a-z0-9]{1,10}$"),
                                              QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression separators(QStringLiteral("[_-]+"));
    const auto match = stored.match(qt(name));
    if (!match.hasMatch()) return std::string(name);
    QString words = match.captured(1);
    words.remove(extension);
    words.replace(separators, QStringLiteral(" "));
    words = trimBlanks(collapseWhiteSpace(words));
    // A name made of separators alone leaves no words, so the full stored name is kept in place of
    // an empty title.
    if (words.isEmpty()) return std::string(name);
    // The first character as a reader sees it, which may take two code units or carry accents.
    QTextBoundaryFinder clusters(QTextBoundaryFinder::Grapheme, words);
    const qsizetype first = clusters.toNextBoundary();
    return utf8(words.left(first).toUpper() + words.mid(first));
}

// Strips outer quotes, then tries the stored file name rule, then clears markup. The quotes must
// go first because the file name pattern is anchored at the start of the text.
std::string ChatTitleText::cleanedChatTitle(std::string_view title)
{
    static const QRegularExpression quotes(
        QStringLiteral("^\\s*[\"'\u201C\u201D\u2018\u2019]+|[\"'\u201C\u201D\u2018\u2019]+\\s*$"),
        QRegularExpression::UseUnicodePropertiesOption);
    static const QRegularExpression markup(QStringLiteral("[`*_#>{}\\[\\]]"));
    QString text = qt(title);
    text.remove(quotes);
    text = trimBlanks(text);
    text = qt(titleFromStoredFileName(utf8(text)));
    // Has to follow the file name step: the markup set contains the underscore that separates id
    // and name, and without it the pattern could not match. Markup becomes a blank so that "a*b"
    // gives "a b" and the words do not merge.
    text.replace(markup, QStringLiteral(" "));
    return utf8(trimBlanks(collapseWhiteSpace(text)));
}

std::string ChatTitleText::truncatedTitle(std::string_view input, int limit)
{
    // Characters are grapheme clusters: a flag, a family emoji or a letter with its accents
    // counts once and is never split.
    const QString text = qt(input);
    QTextBoundaryFinder clusters(QTextBoundaryFinder::Grapheme, text);
    std::vector<qsizetype> ends; // ends[i]: where the first i + 1 characters end
    while (clusters.toNextBoundary() > 0) ends.push_back(clusters.position());
    if (limit <= 0) return {};
    // Text that fits is returned exactly as it came, without trimming.
    if (std::cmp_less_equal(ends.size(), limit)) return std::string(input);
    // Takes limit + 1 characters so that a word ending exactly at the limit survives. For "hello
    // world again" and limit 11 the head is "hello world " and the cut gives "hello world". The
    // index exists because there are more than limit characters here.
    const QString head = text.left(ends[static_cast<std::size_t>(limit)]);
    const qsizetype space = head.lastIndexOf(u' ');
    // The blank's position is in code units and the limit in characters, so the characters that
    // end before the blank are counted.
    qsizetype before = 0;
    while (space >= 0 && std::cmp_less(before, ends.size()) && ends[static_cast<std::size_t>(before)] <= space) ++before;
    // For "hello world again" and limit 10, five characters precede the blank and 5 >= 5, so the
    // result is "hello". With only two before it the text would be cut hard after ten characters,
    // because a very short title says little.
    const QString cut = space >= 0 && before >= limit / 2 ? head.left(space) : text.left(ends[static_cast<std::size_t>(limit - 1)]);
    return utf8(trimBlanks(cut));
}

std::string ChatTitleText::fallbackChatTitle(std::string_view input)
{
    static const QRegularExpression address(QStringLiteral("https?://\\S+"), QRegularExpression::CaseInsensitiveOption);
    QString text = qt(cleanedChatTitle(input));
    text.replace(address, QStringLiteral(" "));
    // Shortening comes last, so that an address removed above does not use up part of the limit.
    const auto title = truncatedTitle(utf8(trimBlanks(collapseWhiteSpace(text))), titleLimit);
    return title.empty() ? std::string("Chat") : title;
}

std::string ChatTitleText::normalizedSearchText(std::string_view input)
{
    static const QRegularExpression markup(QStringLiteral("[`*_#\\[\\](){}>~|]"));
    static const QRegularExpression scheme(QStringLiteral("https?://"));
    // Decomposing splits an accented letter into its base and combining marks. The loop below
    // drops the marks from U+0300 to U+036F, so "Café" becomes "cafe".
    QString decomposed = qt(input).toLower().normalized(QString::NormalizationForm_D);
    QString text;
    text.reserve(decomposed.size());
    for (const QChar c : decomposed)
        if (c.unicode() < 0x0300 || c.unicode() > 0x036F) text.append(c);
    text.replace(markup, QStringLiteral(" "));
    // Must run before the loop that blanks punctuation, which would otherwise leave "https" behind
    // as a word. The text is already lower case, so the pattern needs no case option.
    text.replace(scheme, QStringLiteral(" "));
    // Surrogate pairs are judged as whole scalars.
    QString kept;
    kept.reserve(text.size());
    for (qsizetype index = 0; index < text.size(); ++index) {
        char32_t scalar = text[index].unicode();
        qsizetype width = 1;
        if (text[index].isHighSurrogate() && index + 1 < text.size() && text[index + 1].isLowSurrogate()) {
            scalar = QChar::surrogateToUcs4(text[index], text[index + 1]);
            width = 2;
        }
        // Anything that is neither letter nor number becomes a blank, so punctuation separates
        // words: "a.b" gives "a b". A surrogate without its partner ends up as a blank too.
        if (QChar::isLetterOrNumber(scalar)) kept.append(text.mid(index, width));
        else kept.append(u' ');
        index += width - 1;
    }
    return utf8(trimBlanks(collapseWhiteSpace(kept)));
}

std::string ChatTitleText::chatSearchText(const std::optional<std::string>& first, std::string_view second,
                                          std::string_view third, std::string_view fourth)
{
    // Shared by all four texts, so a word from the first is not repeated by a later one. When the
    // word limit is reached, the earlier texts have had priority.
    std::set<QString> seen;
    QStringList kept;
    // Kept in a named string because the loop holds only a view of it, which must not outlive the
    // text.
    const std::string firstText = first.value_or("");
    for (const std::string_view text : {std::string_view(firstText), second, third, fourth}) {
        const auto words = qt(normalizedSearchText(text)).split(u' ', Qt::SkipEmptyParts);
        for (const auto& word : words) {
            if (kept.size() >= static_cast<qsizetype>(searchWordLimit)) return utf8(kept.join(u' '));
            // The length test comes first, so words that are too short never enter the set.
            if (!hasTwoCharacters(word) || !seen.insert(word).second) continue;
            kept.append(word);
        }
    }
    return utf8(kept.join(u' '));
}

} // namespace Korvane
