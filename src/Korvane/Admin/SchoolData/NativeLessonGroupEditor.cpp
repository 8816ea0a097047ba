// How the lesson group editor sheet is built, loads the school's people, and saves or deletes the group.

#include "Korvane/Admin/SchoolData/NativeLessonGroupEditor.h"

#include "Korvane/Admin/People/GroupStore.h"
#include "Korvane/Admin/SchoolData/LessonGroupStore.h"
#include "Korvane/Backend/ModelThreads.h"
#include "Korvane/Localisation/L10n.h"
#include "Korvane/Localisation/Utf8Text.h"
#include "Korvane/Records/KnowledgeRecords.h"
#include "Korvane/Widgets/Appearance.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include <algorithm>
#include <set>

namespace Korvane::Admin {

namespace {

// A group, a staff member or a pupil by its "naam", else its id.
std::string displayName(const AdminManagedRecord& record)
{
    return recordName(record.data, record.id);
}

// Blocks in a nested event loop until the box is answered, and returns true only when the accept
// button itself was clicked. Cancel and Escape both give false, so a caller may treat false as "do
// nothing". `destructive` changes the button role and the icon, not the result.
bool askConfirmation(QWidget* parent, const QString& title, const QString& text, const QString& accept,
                     const QString& cancel, bool destructive)
{
    QMessageBox box(parent);
    box.setWindowTitle(title);
    box.setText(title);
    box.setInformativeText(text);
    // The title can be a group's name typed by a user, so the box's text must show as written,
    // never as markup.
    box.setTextFormat(Qt::PlainText);
    auto* yes = box.addButton(accept, destructive ? QMessageBox::DestructiveRole : QMessageBox::AcceptRole);
    box.addButton(cancel, QMessageBox::RejectRole);
    box.setIcon(destructive ? QMessageBox::Warning : QMessageBox::Question);
    box.exec();
    return box.clickedButton() == yes;
}

} // namespace

// Builds every widget but fills none: the stored values arrive in prepare(), when the sheet is
// first shown. From then on form_ is the truth and the widgets write into it through their change
// signals; fillPeople() and updateState() redraw from it. save() and remove() both end in run(),
// which hands the work to the model.
NativeLessonGroupEditor::NativeLessonGroupEditor(NativeAdminModel& model, AdminManagedRecord group,
                                                 std::int64_t nextOrder, L10n& l10n, QWidget* parent)
    : QDialog(parent), model_(&model), group_(std::move(group)), nextOrder_(nextOrder), l10n_(l10n)
{
    setObjectName(QStringLiteral("adminLessonGroupEditor"));
    setWindowModality(Qt::WindowModal);
    setMinimumSize(520, 600);
    // Empty data marks a group that does not exist yet. It decides the title, whether the purpose
    // picker or the login code box is built, and whether a Delete button can appear.
    const bool creating = group_.data.empty();
    const auto title = creating ? qt(l10n_.text("BEWERK_LESGROEP_DIALOG.TITLE_NEW")) : qt(displayName(group_));
    setWindowTitle(title);
    auto* layout = new QVBoxLayout(this);
    auto* heading = new QLabel(title, this);
    heading->setTextFormat(Qt::PlainText);
    auto font = heading->font();
    font.setBold(true);
    font.setPointSizeF(font.pointSizeF() * 1.2);
    heading->setFont(font);
    layout->addWidget(heading);

    const bool synced = isSynced();
    auto* fields = new QFormLayout;
    name_ = new QLineEdit(this);
    name_->setObjectName(QStringLiteral("lessonGroupName"));
    name_->setEnabled(!synced);
    year_ = new QLineEdit(this);
    year_->setObjectName(QStringLiteral("lessonGroupYear"));
    year_->setEnabled(!synced);
    order_ = new QSpinBox(this);
    order_->setObjectName(QStringLiteral("lessonGroupOrder"));
    order_->setRange(0, static_cast<int>(LessonGroupLimits::maxOrder));
    order_->setPrefix(qt(l10n_.text("BEWERK_LESGROEP_DIALOG.FORM.ORDER_LABEL")) + QStringLiteral(": "));
    visible_ = new QCheckBox(this);
    visible_->setObjectName(QStringLiteral("lessonGroupVisible"));
    fields->addRow(qt(l10n_.text("ADMIN.NAME")), name_);
    fields->addRow(qt(l10n_.text("ADMIN.SCHOOL_YEAR")), year_);
    fields->addRow(QString(), order_);
    fields->addRow(qt(l10n_.text("ADMIN.VISIBLE")), visible_);
    // Either purpose_ or loginCode_ is built, so the other stays null for the sheet's whole life.
    // Code that touches either one must test it first.
    if (creating) {
        purpose_ = new QComboBox(this);
        purpose_->setObjectName(QStringLiteral("lessonGroupPurpose"));
        purpose_->addItem(QStringLiteral("—"));
        purpose_->addItem(qt(l10n_.text("BEWERK_LESGROEP_DIALOG.PURPOSE.STUDENTS")));
        purpose_->addItem(qt(l10n_.text("BEWERK_LESGROEP_DIALOG.PURPOSE.LOGIN_CODE")));
        fields->addRow(qt(l10n_.text("BEWERK_LESGROEP_DIALOG.PURPOSE.LABEL")), purpose_);
        connect(purpose_, &QComboBox::currentIndexChanged, this, [this](int index) {
            // The index follows the order of the addItem calls above: 0 is the dash, 1 pupils, 2
            // login code. Index 2 gives loginCode, index 1 gives students, and 0, or -1 for no
            // selection, gives unchosen. A new entry must be added in both places.
            form_.choosePurpose(index == 2   ? LessonGroupForm::Purpose::loginCode
                                : index == 1 ? LessonGroupForm::Purpose::students
                                             : LessonGroupForm::Purpose::unchosen);
            // The purpose decides whether the pupil section shows, so a full refill is needed here
            // and not just updateState().
            fillPeople();
        });
    } else {
        loginCode_ = new QCheckBox(qt(l10n_.text("BEWERK_LESGROEP_DIALOG.FORM.LOGIN_CODE")), this);
        loginCode_->setObjectName(QStringLiteral("lessonGroupLoginCode"));
        fields->addRow(QString(), loginCode_);
        connect(loginCode_, &QCheckBox::toggled, this, [this](bool on) {
            form_.loginCode = on;
            updateState();
        });
    }
    layout->addLayout(fields);
    if (synced) {
        // The source can be dereferenced without a test because a group counts as synchronised
        // only when its "oorsprong" holds one of the two known values.
        auto* note = new QLabel(
            qt(l10n_.text("BEWERK_LESGROEP_DIALOG.SYNCED",
                          {{"source", *recordTextAt(group_.data, "oorsprong") == "eduv" ? "Edu-V" : "Somtoday"}})),
            this);
        note->setObjectName(QStringLiteral("lessonGroupSynced"));
        note->setWordWrap(true);
        note->setForegroundRole(QPalette::PlaceholderText);
        layout->addWidget(note);
    }

    peopleState_ = new QLabel(this);
    peopleState_->setObjectName(QStringLiteral("lessonGroupPeopleState"));
    peopleState_->setWordWrap(true);
    peopleState_->setTextFormat(Qt::PlainText);
    retry_ = new QPushButton(qt(l10n_.text("DOCUMENT_PREVIEW.RETRY")), this);
    connect(retry_, &QPushButton::clicked, this, &NativeLessonGroupEditor::loadPeople);
    peopleProgress_ = loadingBar(this, QStringLiteral("lessonGroupPeopleProgress"));
    layout->addWidget(peopleProgress_);
    layout->addWidget(peopleState_);
    layout->addWidget(retry_);

    members_ = new QWidget(this);
    auto* memberLayout = new QVBoxLayout(members_);
    memberLayout->setContentsMargins(0, 0, 0, 0);
    auto* teachersTitle = new QLabel(qt(l10n_.text("BEWERK_LESGROEP_DIALOG.MEMBERS.TEACHERS")), members_);
    teachersTitle->setStyleSheet(QStringLiteral("font-weight: bold;"));
    teachers_ = new QListWidget(members_);
    teachers_->setObjectName(QStringLiteral("lessonGroupTeachers"));
    memberLayout->addWidget(teachersTitle);
    memberLayout->addWidget(teachers_, 1);
    pupilSection_ = new QWidget(members_);
    auto* pupilLayout = new QVBoxLayout(pupilSection_);
    pupilLayout->setContentsMargins(0, 0, 0, 0);
    pupilsTitle_ = new QLabel(pupilSection_);
    pupilsTitle_->setObjectName(QStringLiteral("lessonGroupPupilsTitle"));
    pupilsTitle_->setStyleSheet(QStringLiteral("font-weight: bold;"));
    search_ = new QLineEdit(pupilSection_);
    search_->setObjectName(QStringLiteral("lessonGroupPupilSearch"));
    search_->setPlaceholderText(qt(l10n_.text("COMMON.SEARCH")));
    search_->setClearButtonEnabled(true);
    pupils_ = new QListWidget(pupilSection_);
    pupils_->setObjectName(QStringLiteral("lessonGroupPupils"));
    pupilLayout->addWidget(pupilsTitle_);
    pupilLayout->addWidget(search_);
    pupilLayout->addWidget(pupils_, 1);
    memberLayout->addWidget(pupilSection_, 2);
    layout->addWidget(members_, 1);
    // Searching rebuilds the lists from the people already loaded; it does not ask the backend
    // again.
    connect(search_, &QLineEdit::textChanged, this, &NativeLessonGroupEditor::fillPeople);
    // Ticks are kept as ids in the form's sets, not in the list items, because the items are
    // thrown away at each refill. A pupil ticked under one search therefore stays chosen when the
    // next search hides the row. Both lists share this code, each with its own set.
    const auto toggled = [this](QListWidgetItem* item, std::set<std::string>& chosen) {
        const auto id = item->data(Qt::UserRole).toString().toStdString();
        if (item->checkState() == Qt::Checked)
            chosen.insert(id);
        else
            chosen.erase(id);
        updateState();
    };
    connect(teachers_, &QListWidget::itemChanged, this,
            [this, toggled](QListWidgetItem* item) { toggled(item, form_.teachers); });
    connect(pupils_, &QListWidget::itemChanged, this,
            [this, toggled](QListWidgetItem* item) { toggled(item, form_.students); });
    // For a synchronised group members_ stays hidden and its stretch takes no room, so this spacer
    // takes the spare height and keeps the fields together at the top.
    if (synced) layout->addStretch();

    error_ = new QLabel(this);
    error_->setObjectName(QStringLiteral("lessonGroupError"));
    error_->setWordWrap(true);
    error_->setTextFormat(Qt::PlainText);
    Appearance::showInTone(error_, Appearance::Tone::error);
    layout->addWidget(error_);

    auto* buttons = new QDialogButtonBox(this);
    // The right to delete is checked once, while the sheet is built. Without it, or for a new
    // group, delete_ stays null, which is why updateState() tests it.
    if (!creating &&
        lessonGroupAllows(model.ownLessonMode(), model.session().permissions, model.uid(), "delete", &group_.data)) {
        delete_ = buttons->addButton(qt(l10n_.text("COMMON.DELETE")), QDialogButtonBox::DestructiveRole);
        delete_->setObjectName(QStringLiteral("lessonGroupDelete"));
        connect(delete_, &QPushButton::clicked, this, [this] {
            if (askConfirmation(this, qt(l10n_.text("LESGROEPEN.ACTIONS.DELETE_LOGIN_CODE")), qt(displayName(group_)),
                                qt(l10n_.text("COMMON.DELETE")), qt(l10n_.text("COMMON.CANCEL")), true))
                remove();
        });
    }
    // The buttons are wired through their own clicked signals, and the box's accepted and rejected
    // signals are left unconnected. The roles only affect how the platform arranges the buttons.
    close_ = buttons->addButton(qt(l10n_.text("COMMON.CLOSE")), QDialogButtonBox::RejectRole);
    close_->setObjectName(QStringLiteral("lessonGroupClose"));
    save_ = buttons->addButton(qt(l10n_.text("COMMON.SAVE")), QDialogButtonBox::AcceptRole);
    save_->setObjectName(QStringLiteral("lessonGroupSave"));
    save_->setDefault(true);
    connect(close_, &QPushButton::clicked, this, &NativeLessonGroupEditor::reject);
    connect(save_, &QPushButton::clicked, this, [this] {
        // The trimmed name serves only as the question's title; form_.name keeps the text as
        // typed. If the field holds just "  ", the trimmed text is empty and the question shows
        // the stored name instead, or the id when there is none.
        auto title = name_->text().trimmed();
        if (title.isEmpty()) title = qt(displayName(group_));
        if (askConfirmation(this, title, QString(), qt(l10n_.text("COMMON.SAVE")), qt(l10n_.text("COMMON.CANCEL")),
                            false))
            save();
    });
    layout->addWidget(buttons);

    connect(name_, &QLineEdit::textChanged, this, [this](const QString& text) {
        form_.name = text.toStdString();
        updateState();
    });
    connect(year_, &QLineEdit::textChanged, this, [this](const QString& text) {
        form_.year = text.toStdString();
        updateState();
    });
    connect(order_, &QSpinBox::valueChanged, this, [this](int value) {
        form_.order = value;
        updateState();
    });
    connect(visible_, &QCheckBox::toggled, this, [this](bool on) {
        form_.status = on ? "publish" : "draft";
        updateState();
    });
    // Busy and error belong to the whole console, so the sheet also locks, or shows an error, for
    // work that it did not start itself.
    connect(&model, &NativeAdminModel::busyChanged, this, &NativeLessonGroupEditor::updateState);
    connect(&model, &NativeAdminModel::errorChanged, this, &NativeLessonGroupEditor::updateState);
}

bool NativeLessonGroupEditor::isSynced() const
{
    return isSynchronisedLessonGroup(group_.data);
}

// A window can be shown more than once, for instance after being minimised. prepared_ is set
// before prepare() runs, so a later show event cannot overwrite what the user has typed with the
// stored values.
void NativeLessonGroupEditor::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    if (prepared_) return;
    prepared_ = true;
    prepare();
}

void NativeLessonGroupEditor::prepare()
{
    // The form must be complete before loadPeople() at the end, since the refill it starts reads
    // the chosen teachers, pupils and purpose from it.
    form_ =
        LessonGroupForm::of(group_, nextOrder_, currentSchoolYear(), model_ ? model_->ownTeacherID() : std::string());
    // The fields show the stored values without writing them back: a stored order outside the range
    // shows clamped but keeps Save off until it is changed.
    const QSignalBlocker nameBlocked(name_), yearBlocked(year_), orderBlocked(order_), visibleBlocked(visible_);
    name_->setText(qt(form_.name));
    year_->setText(qt(form_.year));
    // With a stored order of -3 the field shows 0 while form_.order stays -3, because the signal
    // is blocked. Choosing 1 then fires valueChanged and writes 1 into the form.
    order_->setValue(static_cast<int>(std::clamp<std::int64_t>(form_.order, 0, LessonGroupLimits::maxOrder)));
    // Any status other than "publish" shows as unticked, and the form keeps that status until the
    // box is toggled.
    visible_->setChecked(form_.status == "publish");
    if (loginCode_) {
        const QSignalBlocker loginCodeBlocked(loginCode_);
        loginCode_->setChecked(form_.loginCode);
    }
    loadPeople();
}

void NativeLessonGroupEditor::loadPeople()
{
    if (!model_) return;
    // Set before the refill, so that fillPeople() shows the progress bar and hides the member
    // lists, the old error and Retry while the read runs.
    loading_ = true;
    loadError_.reset();
    fillPeople();
    // The scope and the school selection are taken here, before the work leaves the main thread,
    // so the background part never touches the model or the widgets. The guard is only passed
    // along and lets the result be dropped if the sheet has been closed meanwhile.
    inBackground([scope = model_->scope(), selection = OrganisationSelection::of(*model_),
                  guard = QPointer<NativeLessonGroupEditor>(this)] {
        // Only people a lesson group may take: the save refuses a draft or switched-off member.
        auto staff = Admin::loadPeople(*scope, "medewerkers", selection);
        // The pupils are not asked for once the staff read has failed. The default result then
        // counts as a success with an empty list, so the error has to be looked for in staff
        // first.
        auto pupils =
            staff ? Admin::loadPeople(*scope, "leerlingen", selection) : AdminResult<std::vector<AdminManagedRecord>>{};
        std::optional<std::string> failure;
        if (!staff)
            failure = userMessage(staff.error());
        else if (!pupils)
            failure = userMessage(pupils.error());
        onMainThread(guard,
                     [staff = std::move(staff), pupils = std::move(pupils), failure](NativeLessonGroupEditor& editor) {
                         // loading_ and loadError_ must both be settled before the refill, which
                         // chooses between the lists and the error by them. The signal comes last,
                         // so a listener finds the lists filled.
                         editor.loading_ = false;
                         editor.loadError_ = failure;
                         if (staff) editor.staff_ = *staff;
                         if (pupils) editor.pupilRecords_ = *pupils;
                         editor.fillPeople();
                         Q_EMIT editor.peopleLoaded();
                     });
    });
}

// Rebuilds both lists from the loaded people and the form, and shows one of three states: loading,
// failed with Retry, or the members. For a synchronised group the lists are filled but stay
// hidden. It can run at any time, as it reads no ticks back from the old items.
void NativeLessonGroupEditor::fillPeople()
{
    const bool synced = isSynced();
    peopleProgress_->setVisible(loading_);
    peopleState_->setVisible(!loading_ && loadError_);
    peopleState_->setText(loadError_ ? qt(*loadError_) : QString());
    if (loadError_)
        Appearance::showInTone(peopleState_, Appearance::Tone::error);
    else
        Appearance::showInRole(peopleState_);
    retry_->setVisible(!loading_ && loadError_);
    members_->setVisible(!synced && !loading_ && !loadError_);
    pupilSection_->setVisible(form_.purpose != LessonGroupForm::Purpose::loginCode);
    // Setting a tick on an item in the list emits itemChanged. Unblocked, each row added here
    // would go through the tick handler and run updateState() again.
    const QSignalBlocker teachersBlocked(teachers_);
    const QSignalBlocker pupilsBlocked(pupils_);
    teachers_->clear();
    for (const auto& person : staff_) {
        auto* item = new QListWidgetItem(qt(displayName(person)), teachers_);
        // The id travels with the item because names need not be unique; the tick handler reads it
        // back from the same role.
        item->setData(Qt::UserRole, qt(person.id));
        // The items are deliberately not selectable: only the tick counts.
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
        item->setCheckState(form_.teachers.contains(person.id) ? Qt::Checked : Qt::Unchecked);
    }
    pupils_->clear();
    const auto query = search_->text().toStdString();
    for (const auto& person : pupilRecords_) {
        const auto name = displayName(person);
        // The search narrows the pupils only; the teachers above are always listed in full.
        if (!matchesSearchQuery(query, {name})) continue;
        auto* item = new QListWidgetItem(qt(name), pupils_);
        item->setData(Qt::UserRole, qt(person.id));
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
        item->setCheckState(form_.students.contains(person.id) ? Qt::Checked : Qt::Unchecked);
    }
    updateState();
}

// Derives what is enabled, the pupil count and the error line from the form and the model. It
// changes no form data, so any handler may call it after a change. A model that no longer exists
// counts as busy.
void NativeLessonGroupEditor::updateState()
{
    const bool busy = !model_ || model_->busy();
    // Counts the chosen pupils, not the visible rows: with 12 ticked and a search that shows 3,
    // the title still says 12.
    pupilsTitle_->setText(
        qt(l10n_.text("BEWERK_LESGROEP_DIALOG.MEMBERS.STUDENTS", {{"count", std::to_string(form_.students.size())}})));
    // Saving waits for the people too, so a group is not saved while its member lists are loading
    // or have failed to load.
    const bool ready = !loading_ && !loadError_;
    save_->setEnabled(!busy && ready && form_.canSave());
    if (delete_) delete_->setEnabled(!busy);
    close_->setEnabled(!busy);
    // The whole form waits while the console saves; a synchronised group never edits its name or year.
    const bool synced = isSynced();
    for (auto* field : std::initializer_list<QWidget*>{order_, visible_, members_, purpose_, loginCode_})
        if (field) field->setEnabled(!busy);
    name_->setEnabled(!busy && !synced);
    year_->setEnabled(!busy && !synced);
    retry_->setEnabled(!busy && !loading_);
    error_->setText(model_ && model_->error() ? qt(*model_->error()) : QString());
    error_->setVisible(!error_->text().isEmpty());
}

void NativeLessonGroupEditor::save()
{
    run(false);
}
void NativeLessonGroupEditor::remove()
{
    run(true);
}

// Both operations share this path. The sheet closes only after the model reports success; after a
// failure it stays open with the form untouched, so the user can try again.
void NativeLessonGroupEditor::run(bool remove)
{
    if (!model_) return;
    // save() is public and can be called without the button, so the form is checked again here.
    // Deleting does not depend on what the fields hold.
    if (!remove && !form_.canSave()) return;
    // A teacher in own-lesson mode works on lesson groups by that right alone.
    const bool ownLessonMode = model_->ownLessonMode();
    auto values = remove ? Record{} : form_.changes();
    // The work gets copies of the group and the values, so it needs neither the sheet nor its form
    // while it runs.
    model_->performWithScope(
        [scope = model_->scope(), selection = OrganisationSelection::of(*model_), group = group_, values,
         remove]() -> AdminResult<NativeAdminModel::Apply> {
            if (auto written = saveLessonGroup(*scope, remove, group, values, selection); !written)
                return std::unexpected(written.error());
            return NativeAdminModel::Apply{};
        },
        [guard = QPointer<NativeLessonGroupEditor>(this)](bool done) {
            // The sheet may be gone by the time the answer comes, hence the guard before anything
            // else. accept() does not pass through reject(), so a successful save closes without
            // the closing question.
            if (!guard || !done) return;
            guard->accept();
        },
        {}, ownLessonMode);
}

void NativeLessonGroupEditor::reject()
{
    // Qt sends Escape, and the window's own close button, through reject(), so disabling the Close
    // button alone would not keep the sheet open during a save.
    if (model_ && model_->busy()) return;
    // Closing always asks, changed or not; Escape comes here too.
    if (!askConfirmation(this, qt(l10n_.text("GROUP_PAGE.AI_POLICY.UNSAVED")), QString(),
                         qt(l10n_.text("COMMON.CLOSE")), qt(l10n_.text("COMMON.CANCEL")), true))
        return;
    QDialog::reject();
}

} // namespace Korvane::Admin
