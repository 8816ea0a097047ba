// One block of an answer as the chat draws it.

#pragma once

#include "Korvane/Localisation/HorizontalSpace.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace Korvane {

// One block of an answer as the chat draws it. The grammar is small and line-based on purpose:
// answers are read while they stream, and each line is classified on its own.
struct MarkdownBlock {
    enum class Kind { paragraph, heading, code, quote, listItem, table, divider };

    Kind kind = Kind::paragraph;
    int level = 0;       // heading level 1-6, or list nesting level
    QString text;        // paragraph, heading, quote or list text; the body of a code block
    QString info;        // code language tag, or list marker ("•", "1.", "3)")
    QList<QStringList> rows; // table rows, header first

    static MarkdownBlock paragraph(QString text) { return {Kind::paragraph, 0, std::move(text), {}, {}}; }
    static MarkdownBlock heading(int level, QString text) { return {Kind::heading, level, std::move(text), {}, {}}; }
    static MarkdownBlock code(QString language, QString body) { return {Kind::code, 0, std::move(body), std::move(language), {}}; }
    static MarkdownBlock quote(QString text) { return {Kind::quote, 0, std::move(text), {}, {}}; }
    static MarkdownBlock listItem(int level, QString marker, QString text)
    {
        return {Kind::listItem, level, std::move(text), std::move(marker), {}};
    }
    static MarkdownBlock table(QList<QStringList> rows) { return {Kind::table, 0, {}, {}, std::move(rows)}; }
    static MarkdownBlock divider() { return {Kind::divider, 0, {}, {}, {}}; }

    // Whether the block is drawn as flowing text (rather than a code block or a table widget).
    bool isText() const { return kind != Kind::code && kind != Kind::table; }

    static QList<MarkdownBlock> parse(const QString& text);

    friend bool operator==(const MarkdownBlock&, const MarkdownBlock&) = default;
};

// The cells of one table row: outer bars dropped, split at every "|", each cell trimmed.
QStringList tableRowCells(QStringView row);

// A line break of any kind: LF, CR, NEL, the line and the paragraph separator.
bool isNewlineCharacter(QChar c);

} // namespace Korvane
