// The lines a task shows in a list or on a board: its title, its label chips and its facts.

#pragma once

#include "Korvane/Tasks/NativeTakenModel.h"

#include <QColor>
#include <QLabel>
#include <QString>
#include <QWidget>

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

class QPaintEvent;

namespace Korvane {

class L10n;

// One label: its title on a capsule of its colour, in black or white by the colour's luminance.
class TakenLabelChip : public QLabel {
    Q_OBJECT

public:
    explicit TakenLabelChip(const TakenLabel& label, QWidget* parent = nullptr);
    QColor fill() const { return fill_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor fill_;
};

// A colour text as an opaque colour; unreadable digits count as 0.
QColor takenColor(std::string_view color);

// The title line of a task: a red mark for a high priority, the title (struck through in a muted
// colour when done) and a "new" tag.
class TakenTaskTitle : public QWidget {
    Q_OBJECT

public:
    TakenTaskTitle(const TakenTask& task, L10n& l10n, QWidget* parent = nullptr);
};

// The labels and facts under a task (due day, red when overdue; checklist progress; comments);
// hidden, and empty, when nothing applies.
class TakenTaskMeta : public QWidget {
    Q_OBJECT

public:
    TakenTaskMeta(const TakenTask& task, const std::vector<TakenLabel>& labels, std::chrono::system_clock::time_point now,
                  const TakenCalendar& calendar, L10n& l10n, QWidget* parent = nullptr);
    bool isEmpty() const { return empty_; }

private:
    bool empty_ = true;
};

// A day text as the language writes a day with its abbreviated month; the text itself when unreadable.
QString takenDayLabel(const std::string& dayText, L10n& l10n);

} // namespace Korvane
