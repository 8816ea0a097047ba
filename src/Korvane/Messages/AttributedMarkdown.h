// An answer rendered as one attributed string, for copying as rich text.

#pragma once

#include <QList>
#include <QString>

namespace Korvane {

// One run of an answer rendered as a single attributed string: a light rendering with one font
// per run, list prefixes, kept links and exactly one line break between blocks.
struct AttributedRun {
    QString text;
    double pointSize = 13;
    bool bold = false;
    bool italic = false;
    bool monospaced = false;
    QString link;

    friend bool operator==(const AttributedRun&, const AttributedRun&) = default;
};

struct AttributedMarkdown {
    static constexpr double baseSize = 13;

    QList<AttributedRun> runs;

    QString plainText() const;
    // An HTML document of the runs; every text and address is escaped.
    QString html() const;
    // An RTF document of the runs (text beyond ASCII as \u escapes, links as HYPERLINK fields).
    QByteArray rtf() const;
};

// The answer as one attributed string; its characters (prefixes, line breaks) are what callers
// measure passages in.
AttributedMarkdown markdownAttributedText(QStringView markdown);

} // namespace Korvane
