// How the cloud project editor sheet lays out its form and sharing page and saves.

#include "Korvane/Projects/NativeProjectEditor.h"

#include "Korvane/Localisation/L10n.h"
#include "Korvane/Widgets/Appearance.h"
#include "Korvane/Widgets/CaptionLabel.h"
#include "Korvane/Widgets/SectionHeader.h"
#include "Korvane/Widgets/SymbolIcon.h"
#include "Korvane/Workspace/NativeProjectsModel.h"

#include "DesktopCore/TextMeasures.h"

#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QStringList>
#include <QToolButton>
#include <QUuid>
#include <QVBoxLayout>

#include <algorithm>

#include "CloudProjectsParts.h"

namespace Korvane {
namespace {

constexpr int rowHeight = 32;

// Takes its font from the secondary label's own font, so the caption keeps that label's family and
// only its style changes.
QLabel* caption(const QString& text, QWidget* parent)
{
    auto* label = secondary(text, parent);
    label->setFont(captionFont(label->font()));
    return label;
}

} // namespace

// Builds both pages once, then connects the fields and draws the changing state with a first
// refresh. initial_ stays as the yardstick for unsaved edits, while draft_ follows every field.
// newID_ is made once per editor, so saving again after a failure passes the same id and not a
// fresh one.
NativeProjectEditor::NativeProjectEditor(NativeProjectsModel& model, std::optional<Project> project, L10n& l10n, QWidget* parent)
    : QDialog(parent)
    , model_(model)
    , project_(std::move(project))
    , l10n_(l10n)
    , initial_(ProjectDraft::fromProject(project_))
    , draft_(initial_)
    , newID_(QUuid::createUuid().toString(QUuid::WithoutBraces).toLower().toStdString())
{
    setObjectName(QStringLiteral("nativeProjectEditor"));
    resize(560, 600);
    setMinimumSize(520, 520);
    setWindowTitle(local(project_ ? "DESKTOP_PROJECTS.DIALOG.EDIT_TITLE" : "DESKTOP_PROJECTS.DIALOG.CREATE_TITLE"));
    // The share summary finds its names in these two lists, so an existing project's members can
    // be named before the people page has been opened.
    if (project_) {
        persons_ = project_->persons;
        groups_ = project_->groups;
    }
    auto* layout = new QVBoxLayout(this);
    pages_ = new QStackedWidget(this);
    layout->addWidget(pages_, 1);

    // The form: name, instructions, sharing and rhythm, each with its footer.
    auto* scroll = new QScrollArea(pages_);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    form_ = new QWidget(scroll);
    scroll->setWidget(form_);
    // The form must be added before the sharing page: showsPeople, showPeople and showForm rely on
    // the form being index 0 and the sharing page index 1.
    pages_->addWidget(scroll);
    auto* sections = new QVBoxLayout(form_);
    sections->addWidget(sectionHeader(windowTitle(), form_));
    error_ = errorLabel(form_);
    error_->setObjectName(QStringLiteral("nativeProjectEditorError"));
    sections->addWidget(error_);
    auto* nameRow = new QFormLayout;
    name_ = new QLineEdit(qt(draft_.name), form_);
    name_->setObjectName(QStringLiteral("projects.name"));
    nameRow->addRow(local("DESKTOP_PROJECTS.DIALOG.NAME"), name_);
    sections->addLayout(nameRow);
    sections->addSpacing(8);
    sections->addWidget(sectionHeader(local("DESKTOP_PROJECTS.DIALOG.INSTRUCTIONS"), form_));
    instructions_ = new QPlainTextEdit(qt(draft_.instructions), form_);
    instructions_->setObjectName(QStringLiteral("projects.instructions"));
    instructions_->setAccessibleName(local("DESKTOP_PROJECTS.DIALOG.INSTRUCTIONS"));
    instructions_->setMinimumHeight(200);
    // The stretch of 1 gives the instructions the spare height when the dialog grows.
    sections->addWidget(instructions_, 1);
    counter_ = caption(QString(), form_);
    counter_->setObjectName(QStringLiteral("projects.instructionsCounter"));
    counter_->setWordWrap(false);
    counter_->setAlignment(Qt::AlignTrailing);
    sections->addWidget(counter_);
    sections->addWidget(secondary(local("DESKTOP_PROJECTS.DIALOG.INSTRUCTIONS_HINT"), form_));
    // Asked once, while building. Without sharing there is no row and no summary label, which is
    // why refresh tests shareSummary_ before using it.
    if (model_.canShare()) {
        sections->addSpacing(8);
        shareRow_ = new QPushButton(form_);
        shareRow_->setObjectName(QStringLiteral("projects.share"));
        shareRow_->setFlat(true);
        shareRow_->setMinimumHeight(rowHeight);
        shareRow_->setAccessibleName(local("PROJECTS.SHARE.LABEL"));
        auto* row = new QHBoxLayout(shareRow_);
        row->setContentsMargins(6, 4, 6, 4);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(2);
        texts->addWidget(new QLabel(local("PROJECTS.SHARE.LABEL"), shareRow_));
        shareSummary_ = caption(QString(), shareRow_);
        shareSummary_->setObjectName(QStringLiteral("projects.shareSummary"));
        texts->addWidget(shareSummary_);
        row->addLayout(texts, 1);
        auto* chevron = new QLabel(shareRow_);
        showSymbol(chevron, layoutDirection() == Qt::RightToLeft ? "chevron.left" : "chevron.right", 12, QPalette::PlaceholderText);
        row->addWidget(chevron);
        // Mouse events pass through the labels to the button, so the whole row presses as one.
        // This must come after the last label is made, because findChildren sees only those that
        // exist by now.
        for (auto* child : shareRow_->findChildren<QLabel*>()) child->setAttribute(Qt::WA_TransparentForMouseEvents);
        connect(shareRow_, &QPushButton::clicked, this, &NativeProjectEditor::showPeople);
        sections->addWidget(shareRow_);
        sections->addWidget(secondary(local("PROJECTS.SHARE.HINT"), form_));
    }
    sections->addSpacing(8);
    auto* rhythmRow = new QFormLayout;
    rhythm_ = new QComboBox(form_);
    rhythm_->setObjectName(QStringLiteral("projects.rhythm"));
    // The number of days travels as the item's data, apart from its translated text. A draft of 14
    // matches on the fourth pass, when count() is 4, and selects index 3. The change handler is
    // connected further down, so this selection does not write to the draft.
    for (const int days : {0, 1, 7, 14, 30}) {
        rhythm_->addItem(local("PROJECTS.RHYTHM.DAYS_" + std::to_string(days)), days);
        if (days == draft_.rhythmDays) rhythm_->setCurrentIndex(rhythm_->count() - 1);
    }
    rhythmRow->addRow(local("PROJECTS.RHYTHM.LABEL"), rhythm_);
    sections->addLayout(rhythmRow);
    sections->addWidget(secondary(local("PROJECTS.RHYTHM.HINT"), form_));

    // The sharing page, pushed from the share row: a back button above a fresh picker per push.
    peoplePage_ = new QWidget(pages_);
    pages_->addWidget(peoplePage_);
    auto* people = new QVBoxLayout(peoplePage_);
    auto* top = new QHBoxLayout;
    auto* back = new QToolButton(peoplePage_);
    back->setObjectName(QStringLiteral("projects.peopleBack"));
    back->setIcon(symbolIcon(layoutDirection() == Qt::RightToLeft ? "chevron.forward" : "chevron.backward"));
    back->setText(windowTitle());
    back->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    back->setAutoRaise(true);
    connect(back, &QToolButton::clicked, this, &NativeProjectEditor::showForm);
    top->addWidget(back);
    top->addStretch(1);
    people->addLayout(top);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    cancel_ = new QPushButton(qt(l10n_.text("COMMON.CANCEL")), this);
    cancel_->setObjectName(QStringLiteral("projects.cancel"));
    // Calls the base class directly, past the reject override, so Cancel closes even with unsaved
    // edits or from the sharing page. The error lives in the model and would outlast this dialog,
    // hence the reset first.
    connect(cancel_, &QPushButton::clicked, this, [this] {
        model_.setError(std::nullopt);
        QDialog::reject();
    });
    save_ = new QPushButton(qt(l10n_.text("COMMON.SAVE")), this);
    save_->setObjectName(QStringLiteral("projects.save"));
    save_->setDefault(true);
    // While the model is busy the button's label is a progress indicator.
    saving_ = new QProgressBar(save_);
    // Equal bounds of zero make the bar an endless busy indicator, as no progress figure is known.
    saving_->setRange(0, 0);
    saving_->setTextVisible(false);
    saving_->hide();
    auto* savingRow = new QHBoxLayout(save_);
    savingRow->setContentsMargins(10, 8, 10, 8);
    savingRow->addWidget(saving_);
    connect(save_, &QPushButton::clicked, this, &NativeProjectEditor::save);
    buttons->addWidget(cancel_);
    buttons->addWidget(save_);
    layout->addLayout(buttons);

    // The edit handlers are connected only after the fields hold the draft's values, so filling
    // them does not run refresh on a half-built dialog.
    connect(name_, &QLineEdit::textChanged, this, [this](const QString& text) {
        draft_.name = text.toStdString();
        refresh();
    });
    connect(instructions_, &QPlainTextEdit::textChanged, this, [this] {
        draft_.instructions = instructions_->toPlainText().toStdString();
        refresh();
    });
    connect(rhythm_, &QComboBox::currentIndexChanged, this, [this] { draft_.rhythmDays = rhythm_->currentData().toInt(); });
    // The busy state and the error text both come from the model, so its changes redraw the editor
    // as typing does.
    connect(&model_, &NativeProjectsModel::changed, this, &NativeProjectEditor::refresh);
    refresh();
}

bool NativeProjectEditor::showsPeople() const { return pages_->currentIndex() == 1; }

void NativeProjectEditor::showPeople()
{
    // Each push starts with an empty search and no error, and loads the colleagues again.
    delete picker_;
    picker_ = new ProjectPersonPicker(persons_, groups_, draft_.personIds, draft_.groupIds,
                                      [guard = QPointer<NativeProjectEditor>(this)](auto done) {
                                          if (guard) guard->model_.loadColleagues(std::move(done));
                                      },
                                      peoplePage_);
    peoplePage_->layout()->addWidget(picker_);
    connect(picker_, &ProjectPersonPicker::changed, this, &NativeProjectEditor::refresh);
    pages_->setCurrentIndex(1);
    picker_->loadPeople();
    picker_->searchField()->setFocus();
}

void NativeProjectEditor::showForm()
{
    pages_->setCurrentIndex(0);
    // Deletion waits for the event loop because Escape typed in the picker's search field can lead
    // here, while that field's key event is still being handled. Clearing the pointer makes a
    // second call harmless.
    if (picker_) picker_->deleteLater();
    picker_ = nullptr;
    refresh();
}

// Redraws everything that depends on the draft or the model. It only reads them, so it can run
// after any change and as often as needed.
void NativeProjectEditor::refresh()
{
    const bool busy = model_.busy();
    // The draft holds UTF-8, but the limit counts UTF-16 units: a letter followed by an emoji
    // outside the basic plane is 5 bytes and counts as 3. Text exactly at the limit is not marked;
    // one unit more is.
    const auto units = DesktopCore::utf16Length(draft_.instructions);
    counter_->setText(QStringLiteral("%1/%2").arg(units).arg(ProjectDraft::instructionsLimit));
    showOverLimit(counter_, units > ProjectDraft::instructionsLimit);
    if (shareSummary_) {
        // The chosen groups, then the chosen people, each in the order of its list, by their names.
        QStringList names;
        // Walks the known groups and not the chosen ids, so an id without an entry here adds no
        // name.
        for (const auto& group : groups_)
            if (std::ranges::find(draft_.groupIds, group.id) != draft_.groupIds.end()) names << qt(group.name);
        for (const auto& person : persons_)
            if (std::ranges::find(draft_.personIds, person.id) != draft_.personIds.end()) names << qt(person.name);
        shareSummary_->setText(names.join(QStringLiteral(", ")));
        shareSummary_->setVisible(!draft_.personIds.empty() || !draft_.groupIds.empty());
    }
    // Disabling the stack locks both pages at once, so the fields cannot change the draft while a
    // model operation runs.
    pages_->setEnabled(!busy);
    cancel_->setEnabled(!busy);
    save_->setEnabled(!busy && draft_.isValid());
    save_->setText(busy ? QString() : qt(l10n_.text("COMMON.SAVE")));
    saving_->setVisible(busy);
    error_->setVisible(model_.error().has_value());
    error_->setText(qt(model_.error().value_or("")));
}

// Escape and the window's close button both arrive here. The sharing page is tested first, so
// leaving it works even with unsaved edits. Edits are judged by value: changing the name "Plan" to
// "Plans" keeps the dialog open, and typing "Plan" again lets Escape close it.
void NativeProjectEditor::reject()
{
    // Escape on the people page goes back to the form, as its back button does.
    if (showsPeople()) return showForm();
    // Nothing typed is lost by a stray Escape, and a save under way is not left behind.
    if (model_.busy() || draft_ != initial_) return;
    QDialog::reject();
}

// An existing project passes its own id, a new one passes none, and newID_ goes along in both
// cases. The dialog closes only when a saved project comes back. Otherwise it stays open with the
// draft intact, and refresh shows whatever error the model holds.
void NativeProjectEditor::save()
{
    if (!draft_.isValid()) return;
    const auto id = project_ ? std::optional(project_->id) : std::nullopt;
    model_.saveProject(id, newID_, draft_, !groups_.empty(), [guard = QPointer<NativeProjectEditor>(this)](std::optional<Project> saved) {
        // The editor may be destroyed before the answer comes, so the guard is tested first.
        // accept does not go through reject, so the edited draft does not hold the dialog open.
        if (guard && saved) guard->accept();
    });
}

} // namespace Korvane
