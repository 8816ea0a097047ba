// Cutting a text into plain text and formulas by their delimiters.

#include "Korvane/Messages/MathSegment.h"

#include <array>

namespace Korvane {

namespace {

// Scans a text once from left to right and cuts it into plain pieces and formulas. Plain
// characters gather in a buffer, which is emitted just before a formula is added and at the end,
// so neighbouring plain text stays in one segment. An opener without a usable closer counts as
// plain text.
struct Delimiter {
    QStringView opener;
    QStringView closer;
    bool display;
};

// Tried in order: $$ has to come before $, which would match its first character.
constexpr std::array<Delimiter, 4> delimiters{{
    {u"$$", u"$$", true},
    {u"\\[", u"\\]", true},
    {u"\\(", u"\\)", false},
    {u"$", u"$", false},
}};

} // namespace

QList<MathSegment> mathSegments(QStringView text)
{
    QList<MathSegment> segments;
    QString buffer;
    auto emitBuffer = [&] {
        if (!buffer.isEmpty())
            segments.append({buffer, false, false, std::nullopt});
        buffer.clear();
    };

    qsizetype p = 0;
    while (p < text.size()) {
        if (text[p] == u'`') {
            qsizetype n = 0;
            while (p + n < text.size() && text[p + n] == u'`')
                ++n;
            const qsizetype close = text.indexOf(QString(n, u'`'), p + n);
            // An unclosed run of backticks falls through as plain text, so formulas behind it
            // still count.
            if (close >= 0) {
                buffer.append(text.sliced(p, close + n - p));
                p = close + n;
                continue;
            }
        }
        if (text.sliced(p).startsWith(u"\\$")) {
            buffer.append(u"\\$");
            p += 2;
            continue;
        }
        const Delimiter* row = nullptr;
        for (const Delimiter& d : delimiters) {
            if (text.sliced(p).startsWith(d.opener)) {
                row = &d;
                break;
            }
        }
        if (row) {
            const qsizetype contentStart = p + row->opener.size();
            const qsizetype close = text.indexOf(row->closer, contentStart);
            // Rules out a missing closer (-1) and an empty formula. In a $x$ b the opener is at 2,
            // the content starts at 3, the closer is at 4 and scanning goes on at 5.
            if (close > contentStart) {
                const QStringView content = text.sliced(contentStart, close - contentStart);
                // An inline formula has to stay on one line; a display formula may span several.
                if (row->display || !content.contains(u'\n')) {
                    emitBuffer();
                    const qsizetype end = close + row->closer.size();
                    segments.append({content.toString(), true, row->display, text.sliced(p, end - p).toString()});
                    p = end;
                    continue;
                }
            }
        }
        buffer.append(text[p]);
        ++p;
    }
    emitBuffer();
    return segments;
}

} // namespace Korvane
