// The view of one comment of a task: its author and time, its text, tinted when it is one's own.

#pragma once

#include "Korvane/Tasks/TakenPolicy.h"

#include <QFrame>
#include <QLocale>

class QLabel;

namespace Korvane {

class TakenCommentRow : public QFrame {
public:
    TakenCommentRow(TakenComment comment, const QLocale& locale, QWidget* parent = nullptr);

    const TakenComment& comment() const { return comment_; }
    QLabel* header() const { return header_; }

    // The local time in the locale's own order of day, abbreviated month and year, then its hour and
    // minute; empty unless `createdAt` is a full internet date-time with fractional seconds.
    static QString timeStamp(const std::string& createdAt, const QLocale& locale);

private:
    TakenComment comment_;
    QLabel* header_ = nullptr;
};

} // namespace Korvane
