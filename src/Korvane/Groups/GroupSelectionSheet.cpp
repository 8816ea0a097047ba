// How the home group choice sheet lists the groups, saves each tick and holds its close while one is saved.

#include "Korvane/Groups/GroupSelectionSheet.h"

#include "Korvane/Localisation/L10n.h"
#include "Korvane/Widgets/Appearance.h"
#include "Korvane/Widgets/CaptionLabel.h"
#include "Korvane/Widgets/PlainText.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QStyle>
#include <QVBoxLayout>

namespace Korvane {

// Lists the groups the user can choose from, with a box for each, and saves every tick at once, so
// there is no separate save button. Showing the sheet asks the model to load; its changed signal
// leads to refresh, which rebuilds the rows when the list differs and then sets all states from
// the model. A click passes the wish to the model and puts the box back until the model confirms
// it. While a save runs, the boxes and the ways to close are held, by refresh for the button and
// by reject and closeEvent for the rest.
GroupSelectionSheet::GroupSelectionSheet(GroupsModel& model, L10n& l10n, QWidget* parent)
    : QDialog(parent), model_(model), l10n_(l10n)
{
    setObjectName("groupSelection");
    setWindowTitle(QString::fromStdString(l10n_.text("SHARED.NAVIGATION.SELECTEER_GROEPEN")));
    setFixedSize(460, 480);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* form = new QWidget(this);
    auto* formLayout = new QVBoxLayout(form);
    formLayout->setContentsMargins(20, 16, 20, 16);
    auto* header = new QLabel(QString::fromStdString(l10n_.text("SHARED.NAVIGATION.SELECTEER_GROEPEN")), form);
    auto headerFont = header->font();
    headerFont.setBold(true);
    header->setFont(headerFont);
    formLayout->addWidget(header);
    loading_ = new QProgressBar(form);
    loading_->setObjectName("groupSelectionLoading");
    // Minimum and maximum both 0 make the bar a moving one without a percentage, as the progress
    // is not known. The saving bar below does the same.
    loading_->setRange(0, 0);
    loading_->setTextVisible(false);
    loading_->setFixedSize(120, 8);
    loading_->hide();
    // Centred in the section's width, above the rows.
    formLayout->addWidget(loading_, 0, Qt::AlignHCenter);
    auto* scroll = new QScrollArea(form);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::StyledPanel);
    auto* rows = new QWidget(scroll);
    rows_ = new QVBoxLayout(rows);
    // The stretch stays the last item and keeps a short list at the top; refresh inserts its rows
    // before it.
    rows_->addStretch(1);
    scroll->setWidget(rows);
    formLayout->addWidget(scroll, 1);
    empty_ = new QLabel(QString::fromStdString(l10n_.text("SHARED.SELECT_GROUPS.NO_GROUPS") + " " +
                                               l10n_.text("SHARED.SELECT_GROUPS.ASK_ADMIN")),
                        form);
    empty_->setWordWrap(true);
    empty_->setForegroundRole(QPalette::PlaceholderText);
    empty_->hide();
    formLayout->addWidget(empty_);
    auto* footer = new QLabel(QString::fromStdString(l10n_.text("SHARED.SELECT_GROUPS.SELECT_INSTRUCTION")), form);
    footer->setWordWrap(true);
    footer->setForegroundRole(QPalette::PlaceholderText);
    formLayout->addWidget(footer);
    error_ = new QLabel(form);
    error_->setWordWrap(true);
    Appearance::showInTone(error_, Appearance::Tone::error);
    error_->hide();
    formLayout->addWidget(error_);
    layout->addWidget(form, 1);
    auto* divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    layout->addWidget(divider);
    auto* bar = new QHBoxLayout;
    bar->setContentsMargins(14, 14, 14, 14);
    saving_ = new QProgressBar(this);
    saving_->setObjectName("groupSelectionSaving");
    saving_->setRange(0, 0);
    saving_->setTextVisible(false);
    saving_->setFixedSize(60, 6);
    saving_->hide();
    bar->addWidget(saving_);
    bar->addStretch(1);
    close_ = new QPushButton(QString::fromStdString(l10n_.text("COMMON.CLOSE")), this);
    close_->setDefault(true);
    // accept has no busy test of its own, unlike reject; here it is the disabled button that holds
    // it back during a save.
    connect(close_, &QPushButton::clicked, this, &QDialog::accept);
    bar->addWidget(close_);
    layout->addLayout(bar);
    connect(&model_, &GroupsModel::changed, this, &GroupSelectionSheet::refresh);
    refresh();
}

// Searches the rows now shown; null for a group that isn't among them. The pointer is valid until
// refresh next rebuilds the rows.
QCheckBox* GroupSelectionSheet::box(const std::string& groupID) const
{
    for (const auto& [id, box] : boxes_)
        if (id == groupID) return box;
    return nullptr;
}

void GroupSelectionSheet::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    model_.loadSelection();
}

// While a membership is being saved Close is off, and Escape and the window's close button wait too.
void GroupSelectionSheet::reject()
{
    if (!model_.selectionBusy()) QDialog::reject();
}

void GroupSelectionSheet::closeEvent(QCloseEvent* event)
{
    if (model_.selectionBusy()) {
        // Ignoring the event keeps the window open; the user can close it again once the save is
        // over.
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

void GroupSelectionSheet::refresh()
{
    const bool busy = model_.selectionBusy();
    std::vector<std::string> ids;
    for (const auto& group : model_.selectableGroups()) ids.push_back(group.id);
    std::vector<std::string> shown;
    for (const auto& [id, box] : boxes_) shown.push_back(id);
    // Ids are compared in order, so an added, removed or moved group rebuilds the rows. An equal
    // list keeps them, so a change signalled during a click doesn't delete the very box whose slot
    // is running, and the scroll position stays.
    if (ids != shown) {
        // The box's parent is its row, so this deletes the box and the year label too and takes
        // the row out of the layout. The pointers in boxes_ are dangling until it is cleared on
        // the next line.
        for (auto& [id, box] : boxes_) delete box->parentWidget();
        boxes_.clear();
        for (const auto& group : model_.selectableGroups()) {
            // The name beside the box, the school year under it in the caption size and secondary colour.
            auto* row = new QWidget(rows_->parentWidget());
            auto* rowLayout = new QVBoxLayout(row);
            rowLayout->setContentsMargins(0, 0, 0, 0);
            rowLayout->setSpacing(0);
            auto* box = new QCheckBox(plainMenuTitle(QString::fromStdString(group.name)), row);
            rowLayout->addWidget(box);
            if (!group.schoolYear.empty()) {
                auto* year = captionLabel(QString::fromStdString(group.schoolYear), row, 0.85);
                year->setObjectName("groupSchoolYear");
                // Indents the year to where the box's text begins: an indicator of 16 pixels and a
                // spacing of 6 give a margin of 22. Both come from the style, so it fits on each
                // platform.
                year->setContentsMargins(style()->pixelMetric(QStyle::PM_IndicatorWidth) +
                                             style()->pixelMetric(QStyle::PM_CheckBoxLabelSpacing),
                                         0, 0, 0);
                rowLayout->addWidget(year);
            }
            // The last index belongs to the stretch: with two rows the count is 3, and the third
            // row goes in at 2, below the others and above the stretch.
            rows_->insertWidget(rows_->count() - 1, row);
            // The box follows the model: it changes only once the save succeeded.
            connect(box, &QCheckBox::clicked, this, [this, group, box](bool on) {
                // Qt has already flipped the box when clicked arrives. Ticking an empty box gives
                // on as true; the box goes back to empty, the model is asked to select the group,
                // and refresh ticks it once the id is among the selected ones. setChecked doesn't
                // emit clicked, so the slot isn't entered again. The group is captured by value,
                // as the model's list may change later.
                box->setChecked(!on);
                model_.setGroupSelected(group, on);
            });
            boxes_.emplace_back(group.id, box);
        }
    }
    // Runs for kept and new rows alike. With all boxes off while busy, a second tick can't start
    // before the first save has ended.
    for (const auto& [id, box] : boxes_) {
        box->setChecked(model_.selectedGroupIDs().contains(id));
        box->setEnabled(!busy);
    }
    // An empty list during loading says nothing yet, so the text for no groups waits until the
    // load has ended.
    empty_->setVisible(!model_.selectionLoading() && model_.selectableGroups().empty());
    error_->setVisible(model_.error().has_value());
    if (model_.error()) error_->setText(QString::fromStdString(*model_.error()));
    close_->setEnabled(!busy);
    saving_->setVisible(busy);
    loading_->setVisible(model_.selectionLoading());
}

} // namespace Korvane
