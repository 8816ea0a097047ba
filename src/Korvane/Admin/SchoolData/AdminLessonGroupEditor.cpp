// How the lesson group editor sheet is built, loads the school's people, and saves or deletes the group.

#include "Korvane/Admin/SchoolData/AdminLessonGroupEditor.h"

#include "Korvane/Admin/People/GroupStore.h"
#include "Korvane/Admin/SchoolData/LessonGroupStore.h"
#include "Korvane/Backend/ModelThreads.h"
#include "Korvane/Localisation/L10n.h"
#include "Korvane/Localisation/Utf8Text.h"
#include "Korvane/Records/KnowledgeRecords.h"
#include "Korvane/Records/NameCollator.h"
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

// A person by the name parts when it has them: staff and pupils imported from a spreadsheet carry no
// "naam", and would be listed by their ids.
std::string displayName(const AdminManagedRecord& record)
{
    const auto first = recordTextAt(record.data, "voornaam");
    const auto last = recordTextAt(record.data, "achternaam");
    // One of the two parts is enough: a record with only "voornaam" gives a name from that part,
    // the absent ones passed as empty strings. A record with only "tussenvoegsel" skips this
    // branch, and so does one where both names are missing.
    if (first || last) {
        const auto* infix = recordTextAt(record.data, "tussenvoegsel");
        auto full = personFullName(first ? *first : "", infix ? *infix : "", last ? *last : "");
        // Name fields that are present but combine to nothing fall through to recordName, so a
        // blank entry never leaves from here.
        if (!full.empty()) return full;
    }
    return recordName(record.data, record.id);
}

// Shows a modal question and blocks in its own event loop until it is answered. True comes back
// only when the accept button itself was clicked; Cancel and Escape both give false, so callers
// can treat false as "do nothing".
bool askConfirmation(QWidget* parent, const QString& title, const QString& text, const QString& accept, const QString& cancel,
                     bool destructive)
{
    QMessageBox box(parent);
    box.setWindowTitle(title);
    // The title is repeated as the main text because macOS does not show the window title of a
    // message box.
    box.setText(title);
    box.setInformativeText(text);
    // The title can be a group name typed by a user, so it is shown literally and never read as
    // rich text.
    box.setTextFormat(Qt::PlainText);
    auto* yes = box.addButton(accept, destructive ? QMessageBox::DestructiveRole : QMessageBox::AcceptRole);
    box.addButton(cancel, QMessageBox::RejectRole);
    box.setIcon(destructive ? QMessageBox::Warning : QMessageBox::Question);
    box.exec();
    return box.clickedButton() == yes;
}

} // namespace

// The initialisers depend on the declaration order in the class: group_ stands before form_, so
// the form is built from the group already moved in. The body creates every widget first, gives it
// its value from form_, and only then connects it, so that building the sheet neither edits the
// form nor runs updateState() on widgets that are still null.
AdminLessonGroupEditor::AdminLessonGroupEditor(NativeAdminModel& model, AdminManagedRecord group, std::int64_t nextOrder,
                                               L10n& l10n, QWidget* parent)
    : QDialog(parent), model_(&model), group_(std::move(group)), l10n_(l10n),
      form_(LessonGroupForm::of(group_, nextOrder, currentSchoolYear(), model.ownTeacherID()))
{
    setObjectName(QStringLiteral("adminLessonGroupEditor"));
    setWindowModality(Qt::WindowModal);
    setMinimumSize(520, 600);
    const auto title = form_.creating ? qt(l10n_.text("BEWERK_LESGROEP_DIALOG.TITLE_NEW")) : qt(displayName(group_));
    setWindowTitle(title);
    auto* layout = new QVBoxLayout(this);
    auto* heading = new QLabel(title, this);
    heading->setTextFormat(Qt::PlainText);
    auto font = heading->font();
    font.setBold(true);
    font.setPointSizeF(font.pointSizeF() * 1.2);
    heading->setFont(font);
    layout->addWidget(heading);

    // A group with a sync source comes from another system: its name and year are locked here, and
    // fillPeople() hides its member lists.
    const bool synced = form_.syncSource.has_value();
    auto* fields = new QFormLayout;
    name_ = new QLineEdit(qt(form_.name), this);
    name_->setObjectName(QStringLiteral("lessonGroupName"));
    name_->setPlaceholderText(qt(l10n_.text("BEWERK_LESGROEP_DIALOG.FORM.NAME_PLACEHOLDER")));
    name_->setEnabled(!synced);
    year_ = new QLineEdit(qt(form_.year), this);
    year_->setObjectName(QStringLiteral("lessonGroupYear"));
    year_->setEnabled(!synced);
    order_ = new QSpinBox(this);
    order_->setObjectName(QStringLiteral("lessonGroupOrder"));
    order_->setRange(0, static_cast<int>(LessonGroupLimits::maxOrder));
    // A stored order outside the range shows clamped but keeps Save off until it is changed.
    order_->setPrefix(qt(l10n_.text("BEWERK_LESGROEP_DIALOG.FORM.ORDER_LABEL")) + QStringLiteral(": "));
    // The clamp runs on the 64-bit value before the cast, so a huge stored order cannot wrap into
    // a valid int. A stored -3 shows as 0 while form_.order stays -3, because valueChanged is
    // connected only further down.
    order_->setValue(static_cast<int>(std::clamp<std::int64_t>(form_.order, 0, LessonGroupLimits::maxOrder)));
    visible_ = new QCheckBox(this);
    visible_->setObjectName(QStringLiteral("lessonGroupVisible"));
    // Only "publish" counts as visible. Another stored status shows unticked and stays in form_ as
    // it was until the box is toggled, which writes "publish" or "draft".
    visible_->setChecked(form_.status == "publish");
    fields->addRow(qt(l10n_.text("ADMIN.NAME")), name_);
    fields->addRow(qt(l10n_.text("ADMIN.SCHOOL_YEAR")), year_);
    fields->addRow(QString(), order_);
    fields->addRow(qt(l10n_.text("ADMIN.VISIBLE")), visible_);
    // Exactly one of purpose_ and loginCode_ is created and the other stays null, so code that
    // uses either must check it first, as updateState() does.
    if (form_.creating) {
        purpose_ = new QComboBox(this);
        purpose_->setObjectName(QStringLiteral("lessonGroupPurpose"));
        purpose_->addItem(QStringLiteral("—"));
        purpose_->addItem(qt(l10n_.text("BEWERK_LESGROEP_DIALOG.PURPOSE.STUDENTS")));
        purpose_->addItem(qt(l10n_.text("BEWERK_LESGROEP_DIALOG.PURPOSE.LOGIN_CODE")));
        fields->addRow(qt(l10n_.text("BEWERK_LESGROEP_DIALOG.PURPOSE.LABEL")), purpose_);
        // The index follows the order of the addItem calls above: 0 is the dash and means
        // unchosen, 1 is students, 2 is login code. Connected after the items are added, since the
        // first addItem already changes the current index and fillPeople() needs widgets that are
        // created later.
        connect(purpose_, &QComboBox::currentIndexChanged, this, [this](int index) {
            form_.choosePurpose(index == 2 ? LessonGroupForm::Purpose::loginCode
                                : index == 1 ? LessonGroupForm::Purpose::students
                                             : LessonGroupForm::Purpose::unchosen);
            fillPeople();
        });
    } else {
        loginCode_ = new QCheckBox(qt(l10n_.text("BEWERK_LESGROEP_DIALOG.FORM.LOGIN_CODE")), this);
        loginCode_->setObjectName(QStringLiteral("lessonGroupLoginCode"));
        loginCode_->setChecked(form_.loginCode);
        fields->addRow(QString(), loginCode_);
        connect(loginCode_, &QCheckBox::toggled, this, [this](bool on) {
            form_.loginCode = on;
            updateState();
        });
    }
    layout->addLayout(fields);
    if (synced) {
        auto* note = new QLabel(qt(l10n_.text("BEWERK_LESGROEP_DIALOG.SYNCED",
                                              {{"source", *form_.syncSource == "eduv" ? "Edu-V" : "Somtoday"}})),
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
    connect(retry_, &QPushButton::clicked, this, &AdminLessonGroupEditor::loadPeople);
    peopleProgress_ = loadingBar(this, QStringLiteral("lessonGroupPeopleProgress"));
    layout->addWidget(peopleProgress_);
    layout->addWidget(peopleState_);
    layout->addWidget(retry_);

    // Both lists sit in one container so that they can be hidden or disabled together; the pupil
    // part has its own widget inside it because a login code group hides only that part.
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
    // Each keystroke rebuilds the lists. Ticks survive this because they live in form_, not in the
    // list items.
    connect(search_, &QLineEdit::textChanged, this, &AdminLessonGroupEditor::fillPeople);
    // Shared by both lists: copies one item's tick into the given set of ids. itemChanged reports
    // every change to an item, not only ticks, so code that fills the lists must block the signal.
    const auto toggled = [this](QListWidgetItem* item, std::set<std::string>& chosen) {
        const auto id = item->data(Qt::UserRole).toString().toStdString();
        if (item->checkState() == Qt::Checked) chosen.insert(id);
        else chosen.erase(id);
        updateState();
    };
    connect(teachers_, &QListWidget::itemChanged, this, [this, toggled](QListWidgetItem* item) { toggled(item, form_.teachers); });
    connect(pupils_, &QListWidget::itemChanged, this, [this, toggled](QListWidgetItem* item) { toggled(item, form_.students); });
    // With the member lists hidden nothing else would take up the spare height, so the stretch
    // keeps the fields together at the top.
    if (synced) layout->addStretch();

    error_ = new QLabel(this);
    error_->setObjectName(QStringLiteral("lessonGroupError"));
    error_->setWordWrap(true);
    error_->setTextFormat(Qt::PlainText);
    Appearance::showInTone(error_, Appearance::Tone::error);
    layout->addWidget(error_);

    auto* buttons = new QDialogButtonBox(this);
    // The button exists only for a stored group that the user may delete; otherwise delete_ stays
    // null and deleteButton() returns null.
    if (!form_.creating && lessonGroupAllows(model.ownLessonMode(), model.session().permissions, model.uid(), "delete", &group_.data)) {
        delete_ = buttons->addButton(qt(l10n_.text("COMMON.DELETE")), QDialogButtonBox::DestructiveRole);
        delete_->setObjectName(QStringLiteral("lessonGroupDelete"));
        connect(delete_, &QPushButton::clicked, this, [this] {
            if (askConfirmation(this, qt(l10n_.text("LESGROEPEN.ACTIONS.DELETE_LOGIN_CODE")), qt(displayName(group_)),
                                qt(l10n_.text("COMMON.DELETE")), qt(l10n_.text("COMMON.CANCEL")), true))
                remove();
        });
    }
    auto* close = buttons->addButton(qt(l10n_.text("COMMON.CLOSE")), QDialogButtonBox::RejectRole);
    close->setObjectName(QStringLiteral("lessonGroupClose"));
    save_ = buttons->addButton(qt(l10n_.text("COMMON.SAVE")), QDialogButtonBox::AcceptRole);
    save_->setObjectName(QStringLiteral("lessonGroupSave"));
    save_->setDefault(true);
    connect(close, &QPushButton::clicked, this, &AdminLessonGroupEditor::reject);
    connect(save_, &QPushButton::clicked, this, [this] {
        // Trimming and the fallback serve the question's title only: with a blank name field it
        // shows the name of the group as it was opened. form_.name keeps the text exactly as
        // typed.
        auto title = name_->text().trimmed();
        if (title.isEmpty()) title = qt(displayName(group_));
        if (askConfirmation(this, title, QString(), qt(l10n_.text("COMMON.SAVE")), qt(l10n_.text("COMMON.CANCEL")), false)) save();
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
    // Saving and deleting run through the model, so its busy state locks the form and its error
    // appears in the sheet through these two signals.
    connect(&model, &NativeAdminModel::busyChanged, this, &AdminLessonGroupEditor::updateState);
    connect(&model, &NativeAdminModel::errorChanged, this, &AdminLessonGroupEditor::updateState);
    // Comes last because it calls fillPeople() and updateState() at once, and these use nearly all
    // the widgets built above.
    loadPeople();
}

// Loads staff and pupils in the background, then stores, sorts and shows them on the main thread.
// Also runs from the retry button, which is hidden while a load is under way. Save stays off until
// a load succeeds, as updateState() checks both loading_ and loadError_.
void AdminLessonGroupEditor::loadPeople()
{
    if (!model_) return;
    loading_ = true;
    loadError_.reset();
    fillPeople();
    // The scope and the organisation choice are read here, on the main thread, and handed to the
    // worker. The worker does not touch the editor, which may be closed meanwhile; it only passes
    // the guard on.
    inBackground([scope = model_->scope(), selection = OrganisationSelection::of(*model_),
                  guard = QPointer<AdminLessonGroupEditor>(this)] {
        // Only people a lesson group may take: the save refuses a draft or switched-off member.
        auto staff = Admin::loadPeople(*scope, "medewerkers", selection);
        // The qualified name is needed because the member loadPeople() hides the free function.
        // When staff fails, pupils are not requested and become an empty successful result, so the
        // message shown is that of the staff error.
        auto pupils = staff ? Admin::loadPeople(*scope, "leerlingen", selection) : AdminResult<std::vector<AdminManagedRecord>>{};
        std::optional<std::string> failure;
        if (!staff) failure = userMessage(staff.error());
        else if (!pupils) failure = userMessage(pupils.error());
        onMainThread(guard, [staff = std::move(staff), pupils = std::move(pupils), failure](AdminLessonGroupEditor& editor) {
            editor.loading_ = false;
            editor.loadError_ = failure;
            if (staff) editor.staff_ = *staff;
            if (pupils) editor.pupilRecords_ = *pupils;
            // In the order of the names shown, which the store's order by "naam" is not for imported people.
            for (auto* list : {&editor.staff_, &editor.pupilRecords_}) {
                const auto collator = nameCollator();
                // The sort is by the displayed name, the same text fillPeople() puts in the lists,
                // and being stable it leaves people with equal names in the order the store gave
                // them.
                std::ranges::stable_sort(*list, [&](const AdminManagedRecord& a, const AdminManagedRecord& b) {
                    return collator.compare(qt(displayName(a)), qt(displayName(b))) < 0;
                });
            }
            editor.fillPeople();
            Q_EMIT editor.peopleLoaded();
        });
    });
}

// Redraws the people area from loading_, loadError_, the loaded people and the ids chosen in
// form_. It changes nothing in form_ and can therefore run at any moment after construction: on a
// new search text, another purpose, or the start and end of a load.
void AdminLessonGroupEditor::fillPeople()
{
    const bool synced = form_.syncSource.has_value();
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
    // Without the blockers the fill would lose ticks. Setting the id on a new item emits
    // itemChanged while the item has no check state yet, so the handler would erase that id from
    // form_ just before the line that asks whether it is chosen. The blockers silence the widgets,
    // not their models, so the lists still repaint.
    const QSignalBlocker teachersBlocked(teachers_);
    const QSignalBlocker pupilsBlocked(pupils_);
    teachers_->clear();
    for (const auto& person : staff_) {
        auto* item = new QListWidgetItem(qt(displayName(person)), teachers_);
        item->setData(Qt::UserRole, qt(person.id));
        // The items can be ticked but not selected, so a tick is the one way to choose a person.
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
        item->setCheckState(form_.teachers.contains(person.id) ? Qt::Checked : Qt::Unchecked);
    }
    pupils_->clear();
    // The search narrows pupils only. A pupil who is filtered out keeps the tick, because the id
    // stays in form_.students.
    const auto query = search_->text().toStdString();
    for (const auto& person : pupilRecords_) {
        const auto name = displayName(person);
        if (!matchesSearchQuery(query, {name})) continue;
        auto* item = new QListWidgetItem(qt(name), pupils_);
        item->setData(Qt::UserRole, qt(person.id));
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
        item->setCheckState(form_.students.contains(person.id) ? Qt::Checked : Qt::Unchecked);
    }
    updateState();
}

// The one place that decides what is enabled, called after every edit, fill and model signal. It
// only reads state, so calling it too often does no harm.
void AdminLessonGroupEditor::updateState()
{
    // A model that no longer exists counts as busy, which turns off saving, deleting and editing.
    const bool busy = !model_ || model_->busy();
    // Counts the chosen ids, not the rows on screen: with 12 pupils chosen and a search that shows
    // 2 of them, the title still says 12.
    pupilsTitle_->setText(qt(l10n_.text("BEWERK_LESGROEP_DIALOG.MEMBERS.STUDENTS",
                                         {{"count", std::to_string(form_.students.size())}})));
    // This holds for a synchronised group too: its lists are hidden, but a failed load of people
    // still keeps Save off until a retry succeeds.
    const bool ready = !loading_ && !loadError_;
    save_->setEnabled(!busy && ready && form_.canSave());
    if (delete_) delete_->setEnabled(!busy);
    // The whole form waits while the console saves; a synchronised group never edits its name or year.
    const bool synced = form_.syncSource.has_value();
    // Disabling members_ also disables the lists and the search field inside it. The null check is
    // for whichever of purpose_ and loginCode_ this sheet does not have.
    for (auto* field : std::initializer_list<QWidget*>{order_, visible_, members_, purpose_, loginCode_})
        if (field) field->setEnabled(!busy);
    name_->setEnabled(!busy && !synced);
    year_->setEnabled(!busy && !synced);
    retry_->setEnabled(!busy && !loading_);
    error_->setText(model_ && model_->error() ? qt(*model_->error()) : QString());
    error_->setVisible(!error_->text().isEmpty());
}

// Neither of these asks for confirmation; the button handlers do that before they call them.
void AdminLessonGroupEditor::save() { run(false); }
void AdminLessonGroupEditor::remove() { run(true); }

// Saves or deletes through the model. On success the model gets its notice and the sheet closes
// with accept(), which passes by the question in reject(). On failure the sheet stays open with
// its edits, and updateState() shows the model's error.
void AdminLessonGroupEditor::run(bool remove)
{
    if (!model_) return;
    // Checked again here because save() is public and can be called while the Save button is off.
    // A delete does not depend on the form, so an invalid edit does not stop it.
    if (!remove && !form_.canSave()) return;
    auto values = remove ? Record{} : form_.changes();
    // The operation takes copies of the group and the values and does not capture the editor, so
    // it does not depend on the sheet staying open.
    model_->performWithScope(
        [scope = model_->scope(), selection = OrganisationSelection::of(*model_), group = group_, values, remove,
         notice = l10n_.text("ADMIN.CHANGES_SAVED")]() -> AdminResult<NativeAdminModel::Apply> {
            if (auto written = saveLessonGroup(*scope, remove, group, values, selection); !written)
                return std::unexpected(written.error());
            return [notice](NativeAdminModel& model) { model.setNotice(notice); };
        },
        [guard = QPointer<AdminLessonGroupEditor>(this)](bool done) {
            // The sheet may be gone by the time the answer comes, hence the guard before accept().
            if (!guard || !done) return;
            guard->accept();
        });
}

void AdminLessonGroupEditor::reject()
{
    // While a save or delete is running the request to close is dropped, so the sheet is still
    // there to show an error.
    if (model_ && model_->busy()) return;
    // Closing always asks, changed or not; Escape comes here too.
    if (!askConfirmation(this, qt(l10n_.text("GROUP_PAGE.AI_POLICY.UNSAVED")), QString(), qt(l10n_.text("COMMON.CLOSE")),
                         qt(l10n_.text("COMMON.CANCEL")), true))
        return;
    QDialog::reject();
}

} // namespace Korvane::Admin
