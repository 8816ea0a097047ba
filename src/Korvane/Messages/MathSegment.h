// The plain text and formulas of one inline text.

#pragma once

#include <QList>
#include <QString>

#include <optional>

namespace Korvane {

// A piece of one inline text: plain text, or a formula with the LaTeX between its delimiters.
struct MathSegment {
    QString value;
    bool isMath = false;
    bool display = false;
    std::optional<QString> source; // the formula as written, delimiters included

    friend bool operator==(const MathSegment&, const MathSegment&) = default;
};

// Cuts a text into text and formulas ("$$", "\[", "\(", "$"); code spans and "\$" are never formulas.
QList<MathSegment> mathSegments(QStringView text);

} // namespace Korvane
