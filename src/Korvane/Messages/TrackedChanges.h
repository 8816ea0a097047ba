// The marked differences between two versions of an answer.

#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace Korvane {

// The marked differences between two versions of an answer, word by word.
struct TrackedChanges {
    enum class Mark { kept, removed, inserted };
    struct Run {
        QString text;
        Mark mark = Mark::kept;
        friend bool operator==(const Run&, const Run&) = default;
    };

    // Maximal runs of white space and of everything else, alternating, by user-perceived characters.
    static QStringList diffTokens(const QString& text);
    // The later text with the earlier one's removed tokens before the token that follows them;
    // both are compared as the plain text of their Markdown rendering.
    static QList<Run> runs(const QString& earlierMarkdown, const QString& laterMarkdown);
    // The same for plain texts.
    static QList<Run> runsOfPlainText(const QString& earlier, const QString& later);

    // The version shown: the chosen one, or the latest; never past the end; none without versions.
    static std::optional<int> currentIndex(std::optional<int> chosen, int count);
};

} // namespace Korvane
