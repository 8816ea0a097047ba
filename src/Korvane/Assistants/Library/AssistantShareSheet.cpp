// How the sharing sheet builds its rows from the share model, follows its state and saves the choice.

#include "Korvane/Assistants/Library/AssistantShareSheet.h"

#include "Korvane/Assistants/Library/AssistantSheetParts.h"
#include "Korvane/Localisation/L10n.h"
#include "Korvane/Widgets/GrowingTextField.h"
#include "Korvane/Widgets/SheetBody.h"
#include "Korvane/Widgets/SheetFooter.h"

#include <QCheckBox>
#include <QEvent>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace Korvane {

using namespace AssistantSheetParts;

namespace {

// Keeps `indicator` centred over `under`, outside its layout, as `under` changes size.
class CentredOver final : public QObject {
public:
    // The filter is a child of `under`, so it needs no owner elsewhere and goes when `under` goes;
    // constructing it is enough to put it to work.
    CentredOver(QWidget* under, QWidget* indicator) : QObject(under), indicator_(indicator) { under->installEventFilter(this); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Resize || event->type() == QEvent::Show) {
            const auto* under = static_cast<QWidget*>(watched);
            // sizeHint() takes no account of a fixed width, but setFixedWidth() also sets the
            // minimum, so expandedTo() makes the size at least that wide. A size 120 wide over a
            // widget 520 wide starts at x = (520 - 120) / 2 = 200.
            const auto size = indicator_->sizeHint().expandedTo(indicator_->minimumSize());
            indicator_->setGeometry(QRect(QPoint((under->width() - size.width()) / 2, (under->height() - size.height()) / 2), size));
            indicator_->raise();
        }
        return QObject::eventFilter(watched, event);
    }

private:
    QWidget* indicator_;
};

} // namespace

AssistantShareSheet::AssistantShareSheet(std::unique_ptr<AssistantShareModel> model, bool schoolEdition, L10n& l10n, QWidget* parent)
    : QDialog(parent), model_(std::move(model)), l10n_(l10n), schoolEdition_(schoolEdition)
{
    setObjectName("assistantShareSheet");
    // Closing deletes the sheet, so it has to be made with new, and a callback that may come late
    // must hold it weakly, as save() does.
    setAttribute(Qt::WA_DeleteOnClose);
    setMinimumSize(520, 560);
    // The parameter `model` is empty after the move into model_, so from here on the model is read
    // through the member.
    const bool pupil = model_->studentOnly();
    setWindowTitle(localized(l10n, model_->item().kind == AssistantItem::Kind::lesson ? "LESSONS.SHARING.TITLE" : "ASSISTANTS.SHARE_DIALOG.TITLE"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    const auto body = addSheetBody(outer, this);
    auto* content = body.content;
    auto* sections = body.sections;
    loading_ = new QProgressBar(body.scroll);
    loading_->setObjectName("assistantShareLoading");
    loading_->setRange(0, 0);
    loading_->setTextVisible(false);
    loading_->setFixedWidth(120);
    new CentredOver(body.scroll, loading_);
    // With neither the school edition nor a pupil, groupRows_ and noGroups_ stay null; refresh()
    // tests both before use.
    if (schoolEdition_ || pupil) {
        auto* groups = new QGroupBox(localized(l10n, "DIALOGS.GROUPS"), content);
        groupRows_ = new QVBoxLayout(groups);
        noGroups_ = secondaryText(localized(l10n, "NATIVE.ASSISTANTS.NO_RECIPIENTS"), groups);
        groupRows_->addWidget(noGroups_);
        sections->addWidget(groups);
    }
    // Left out in one case, a pupil sharing a lesson. search_ and colleagueRows_ are then null,
    // and matchesSearch() takes the missing field for an empty search.
    if (!(pupil && model_->item().kind == AssistantItem::Kind::lesson)) {
        auto* colleagues = new QGroupBox(localized(l10n, pupil ? "NATIVE.ASSISTANTS.CLASSMATES" : "DIALOGS.COLLEAGUES"), content);
        colleagueRows_ = new QVBoxLayout(colleagues);
        search_ = new QLineEdit(colleagues);
        search_->setObjectName("assistantShareSearch");
        search_->setPlaceholderText(localized(l10n, "COMMON.SEARCH"));
        search_->setAccessibleName(localized(l10n, "COMMON.SEARCH"));
        colleagueRows_->addWidget(search_);
        sections->addWidget(colleagues);
        connect(search_, &QLineEdit::textChanged, this, &AssistantShareSheet::refresh);
    }
    if (isBoardAdmin() && !pupil && model_->item().kind != AssistantItem::Kind::lesson) {
        boardWide_ = new QCheckBox(localized(l10n, schoolEdition_ ? "DIALOGS.SHARE_BOARD_WIDE_EMPLOYEES" : "DIALOGS.SHARE_ORGANISATION_WIDE_EMPLOYEES"), content);
        boardWide_->setObjectName("assistantShareBoardWide");
        sections->addWidget(boardWide_);
        // The tick goes straight to the model; refresh() brings the model's value back with
        // signals blocked, so the two do not call each other in a circle.
        connect(boardWide_, &QCheckBox::toggled, this, [this](bool on) { model_->setBoardWide(on); });
    }
    if (!pupil) {
        auto* message = new QGroupBox(localized(l10n, "DIALOGS.SHARE_MESSAGE_LABEL"), content);
        auto* rows = new QVBoxLayout(message);
        message_ = new QPlainTextEdit(message);
        message_->setObjectName("assistantShareMessage");
        message_->setPlaceholderText(localized(l10n, "DIALOGS.SHARE_MESSAGE_PLACEHOLDER"));
        message_->setAccessibleName(localized(l10n, "DIALOGS.SHARE_MESSAGE_LABEL"));
        growWithText(message_, 2, 4);
        rows->addWidget(message_);
        sections->addWidget(message);
        // The model gets the whole text at each edit, so it already holds the current message when
        // Save is clicked.
        connect(message_, &QPlainTextEdit::textChanged, this, [this] { model_->message = message_->toPlainText().toStdString(); });
    }
    sections->addStretch(1);
    auto* footer = addSheetFooter(outer, this);
    error_ = errorText(this);
    error_->setObjectName("assistantShareError");
    error_->setWordWrap(true);
    error_->setMaximumHeight(error_->fontMetrics().lineSpacing() * 2 + 2);
    footer->addWidget(error_, 1);
    save_ = addCancelAnd(*this, footer, l10n, "COMMON.SAVE", "assistantShareSave");
    connect(save_, &QPushButton::clicked, this, &AssistantShareSheet::save);
    connect(model_.get(), &AssistantShareModel::changed, this, &AssistantShareSheet::refresh);
    // This comes after the widgets and connections are made: refresh() uses loading_, error_ and
    // save_ without a null test, and a change signalled during the load already finds its
    // listener. The refresh() below sets the first state even if the load signals nothing.
    load();
    refresh();
}

void AssistantShareSheet::load()
{
    model_->load();
}

void AssistantShareSheet::save()
{
    // The sheet may be closed and deleted before the save ends; the QPointer is then null and the
    // result is dropped. A save that fails leaves the sheet open.
    const QPointer<AssistantShareSheet> guard(this);
    model_->save([guard](bool saved) {
        if (guard && saved) guard->accept();
    });
}

bool AssistantShareSheet::matchesSearch(const Target& target) const
{
    const auto search = search_ ? search_->text() : QString();
    if (search.isEmpty()) return true;
    // Name and detail are searched apart: "jan" finds the name "Jan", but "jan wis" does not find
    // "Jan" with the detail "Wiskunde".
    return QString::fromStdString(target.name).contains(search, Qt::CaseInsensitive) ||
           QString::fromStdString(target.detail).contains(search, Qt::CaseInsensitive);
}

QCheckBox* AssistantShareSheet::row(const std::string& path) const
{
    // find() rather than [], which would add an empty entry for an unknown path. The answer is
    // null for every path until refresh() has built the rows.
    const auto found = rows_.find(path);
    return found == rows_.end() ? nullptr : found->second;
}

void AssistantShareSheet::refresh()
{
    const bool loading = model_->loading();
    loading_->setVisible(loading);
    // The rows are made once, at the first refresh that finds no load under way. A refresh before
    // the load has begun could set built_ with the lists still empty, and later candidates would
    // get no rows.
    if (!loading && !built_) {
        built_ = true;
        const auto add = [this](QVBoxLayout* layout, const AssistantShareModel::Target& target) {
            auto label = QString::fromStdString(target.name);
            if (!target.detail.empty()) label += "\n" + QString::fromStdString(target.detail);
            auto* box = new QCheckBox(label, layout->parentWidget());
            box->setObjectName(QString::fromStdString("assistantShareRow:" + target.path));
            layout->addWidget(box);
            rows_[target.path] = box;
            // The path is captured by value, because `target` refers into the model's list and the
            // connection lives as long as the box.
            connect(box, &QCheckBox::toggled, this, [this, path = target.path](bool on) { model_->setChosen(path, on); });
        };
        if (groupRows_)
            for (const auto& target : model_->groups()) add(groupRows_, target);
        if (colleagueRows_)
            for (const auto& target : model_->colleagues()) add(colleagueRows_, target);
    }
    // Held back during the load, when an empty list does not yet mean that there are no groups.
    if (noGroups_) noGroups_->setVisible(!loading && model_->groups().empty());
    for (const auto& [path, box] : rows_) {
        // The model decides which boxes are ticked. Unblocked, setChecked() would emit toggled and
        // send the value back through setChosen() in the midst of a refresh.
        const QSignalBlocker block(box);
        box->setChecked(model_->chosen().contains(path));
    }
    // The search hides colleagues and leaves groups in view. A hidden row keeps its tick, since
    // the choice is held by path in the model.
    if (colleagueRows_)
        for (const auto& target : model_->colleagues())
            if (auto* box = row(target.path)) box->setVisible(matchesSearch(target));
    if (boardWide_) {
        const QSignalBlocker block(boardWide_);
        boardWide_->setChecked(model_->boardWide());
    }
    error_->setText(model_->error() ? QString::fromStdString(*model_->error()) : QString());
    save_->setEnabled(!model_->loading() && !model_->saving());
}

} // namespace Korvane
