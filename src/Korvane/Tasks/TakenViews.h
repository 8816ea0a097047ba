// The tasks screens' shared views: the wrapping layout, label chips, task lines, proposal cards, choice rows.

#pragma once

#include "Korvane/Tasks/NativeTakenModel.h"

#include <QFrame>
#include <QLabel>
#include <QLayout>
#include <QStyledItemDelegate>

#include <chrono>
#include <vector>

class QListWidget;
class QPushButton;

namespace Korvane {

class L10n;

// Places its items left to right and wraps them into rows when the width runs out; an item
// wider than the row gets a row of its own, narrowed to it.
class TakenFlow : public QLayout {
public:
    explicit TakenFlow(int spacing, QWidget* parent = nullptr);
    ~TakenFlow() override;

    void addItem(QLayoutItem* item) override;
    int count() const override { return static_cast<int>(items_.size()); }
    QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;
    QSize sizeHint() const override;
    QSize minimumSize() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    void setGeometry(const QRect& rect) override;

private:
    // Lays out within `width` from `origin`; places the items when `place`. Returns the used size.
    QSize arrange(const QRect& area, bool place) const;

    std::vector<QLayoutItem*> items_;
    int spacing_;
};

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
QWidget* takenTaskTitle(const TakenTask& task, L10n& l10n, QWidget* parent);
// The labels and facts under a task (due day, red when overdue; checklist progress; comments);
// none when nothing applies.
QWidget* takenTaskMeta(const TakenTask& task, const std::vector<TakenLabel>& labels, std::chrono::system_clock::time_point now,
                       const TakenCalendar& calendar, L10n& l10n, QWidget* parent);
// A day text as the language writes a day with its abbreviated month; the text itself when unreadable.
QString takenDayLabel(const std::string& dayText, L10n& l10n);

// A proposal for one board: its items, each to add on its own, and add all or reject. Disabled
// while the model is busy or loading; the model reloads the overview after a success.
class TakenProposalCard : public QFrame {
    Q_OBJECT

public:
    TakenProposalCard(NativeTakenModel& model, TakenProposal proposal, L10n& l10n, QWidget* parent = nullptr);
    QPushButton* addAllButton() const { return addAll_; }
    QPushButton* rejectButton() const { return reject_; }
    const std::vector<QPushButton*>& addButtons() const { return add_; }

private:
    QPushButton* addAll_ = nullptr;
    QPushButton* reject_ = nullptr;
    std::vector<QPushButton*> add_;
};

// The open proposals of the overview under their header and introduction, one card each; shows
// nothing, not even its header, when there are none.
class TakenProposalsSection : public QWidget {
    Q_OBJECT

public:
    TakenProposalsSection(NativeTakenModel& model, L10n& l10n, QWidget* parent = nullptr);
};


// A choice in a list: its colour dot where it has one, its title, and a checkmark at the trailing
// edge while chosen; at least 32 high, and a click anywhere on it flips the choice.
class TakenChoiceRow : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;

protected:
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option, const QModelIndex& index) override;
};

// A list drawn with choice rows, its height fitted to at most `rows` of them.
QListWidget* takenChoiceList(QWidget* parent);
void takenFitChoiceList(QListWidget* list, int rows);

// A confirming button shows a spinning indicator instead of its text while its work runs.
void takenShowBusy(QPushButton* button, bool busy, const QString& label);

} // namespace Korvane
