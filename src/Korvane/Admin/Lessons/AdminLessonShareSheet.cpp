// How the lesson sharing sheet reads the school's groups, shows them as switches and saves the choice.

#include "Korvane/Admin/Lessons/AdminLessonShareSheet.h"

#include "Korvane/Admin/Lessons/LessonService.h"
#include "Korvane/Admin/Lessons/LessonsText.h"
#include "Korvane/Admin/SchoolData/LessonGroupStore.h"
#include "Korvane/Backend/ModelThreads.h"
#include "Korvane/Localisation/L10n.h"
#include "Korvane/Records/GroupRecords.h"
#include "Korvane/Widgets/PlainText.h"

#include <QCheckBox>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QScrollArea>
#include <QVBoxLayout>

namespace Korvane::Admin {

namespace {

QLabel* sectionTitle(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    // A widget's font can't be changed in place, so a copy is made bold and then set back on the
    // label.
    auto font = label->font();
    font.setBold(true);
    label->setFont(font);
    return label;
}

} // namespace

// The sheet starts with the lesson's stored references and a busy bar, reads both group lists in
// the background, and builds the switches when they arrive. The base class gets a callback into
// `write` before this class's members exist, which holds only because the callback runs later, on
// a save. The lesson is taken by value, so a reload of the list behind the sheet does not change
// it.
AdminLessonShareSheet::AdminLessonShareSheet(NativeAdminModel& model, AdminLessonRow lesson, std::function<void()> saved, L10n& l10n,
                                   QWidget* parent)
    : AdminEditorSheet(qt(l10n.text("LESSONS.SHARING.TITLE")), model, false, [this](auto done) { write(std::move(done)); },
                       new QWidget, l10n, parent),
      model_(model), lesson_(std::move(lesson)), saved_(std::move(saved)), l10n_(l10n)
{
    setObjectName(QStringLiteral("lessonShareSheet"));
    resize(520, 480);
    auto* layout = new QVBoxLayout(content());
    layout->setContentsMargins(0, 0, 0, 0);
    auto* info = new QLabel(qt(l10n_.text("LESSONS.SHARING.GROUPS_INFO")), content());
    info->setWordWrap(true);
    info->setForegroundRole(QPalette::PlaceholderText);
    layout->addWidget(info);
    auto* scroll = new QScrollArea(content());
    scroll->setWidgetResizable(true);
    auto* inner = new QWidget(scroll);
    lists_ = new QVBoxLayout(inner);
    scroll->setWidget(inner);
    layout->addWidget(scroll, 1);

    // What the lesson names now, before either list is read; paths no switch shows stay chosen.
    chosen_ = lessonSharedPaths(lesson_.record.data);
    // This first call runs with `loading_` still true and both lists empty, so it shows the class
    // groups heading and the busy bar.
    fill();
    // Scope and selection are captured here, on the main thread, so the worker reads the school
    // that was chosen when the sheet opened and never touches the model. The sheet may be closed
    // during the reads, hence the guarded pointer.
    inBackground([guard = QPointer<AdminLessonShareSheet>(this), scope = model_.scope(), selection = OrganisationSelection::of(model_)] {
        auto groups = loadPublishedGroups(*scope, selection);
        // Without a chosen school there are no lesson groups to ask for, so an empty list stands
        // in as a successful result.
        auto lessonGroups = selection.schoolID.empty() ? AdminResult<std::vector<AdminManagedRecord>>(std::vector<AdminManagedRecord>{})
                                                       : loadLessonGroups(*scope, selection);
        onMainThread(guard, [groups = std::move(groups), lessonGroups = std::move(lessonGroups)](AdminLessonShareSheet& sheet) {
            // A list that cannot be read shows as empty; the lesson's own references are kept either way.
            sheet.groups_ = groups ? *groups : std::vector<AdminGroup>{};
            sheet.lessonGroups_ = lessonGroups ? *lessonGroups : std::vector<AdminManagedRecord>{};
            // This must be cleared before `fill`, which would otherwise add the busy bar again.
            sheet.loading_ = false;
            sheet.fill();
            // Save waits for both lists.
            sheet.setValid(true);
            Q_EMIT sheet.loaded();
        });
    });
}

// Rebuilds the whole list from `groups_`, `lessonGroups_` and `chosen_`. It can be called again at
// any time, because the checked state lives in `chosen_` and not in the switches.
void AdminLessonShareSheet::fill()
{
    // `takeAt` hands over the layout item but leaves its widget alive, so both are deleted. The
    // closing stretch has no widget, and deleting null does nothing.
    while (auto* item = lists_->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    // The pointers in here refer to the check boxes just deleted.
    switches_.clear();
    auto* inner = lists_->parentWidget();
    const auto add = [&](const std::string& path, const std::string& label) {
        auto* toggle = new QCheckBox(plainMenuTitle(qt(label)), inner);
        toggle->setProperty("path", qt(path));
        // The state is set before the signal is connected, so building a switch never edits
        // `chosen_`.
        toggle->setChecked(chosen_.contains(path));
        // The path is captured by value, since the argument is a temporary string that is gone
        // once `add` returns.
        connect(toggle, &QCheckBox::toggled, this, [this, path](bool on) {
            if (on)
                chosen_.insert(path);
            else
                chosen_.erase(path);
        });
        switches_.push_back(toggle);
        lists_->addWidget(toggle);
    };
    lists_->addWidget(sectionTitle(qt(l10n_.text("ADMIN.POLICY_COMMON.GROUPS")), inner));
    if (loading_) {
        auto* loading = new QProgressBar(inner);
        loading->setObjectName(QStringLiteral("lessonShareLoading"));
        loading->setRange(0, 0);
        loading->setTextVisible(false);
        lists_->addWidget(loading);
    }
    // The prefix keeps the two kinds apart: a class group and a lesson group that both have id "7"
    // become "groepen/7" and "lesgroepen/7", each with its own switch.
    for (const auto& group : groups_) add("groepen/" + group.id, group.name);
    if (!lessonGroups_.empty()) {
        lists_->addWidget(sectionTitle(qt(l10n_.text("PANELS.INLOGCODES")), inner));
        for (const auto& group : lessonGroups_) add("lesgroepen/" + group.id, recordName(group.data, group.id));
    }
    lists_->addStretch();
}

// Builds the record on the main thread, saves it in the job, and reports through the second
// callback. The job captures copies only, so it needs nothing from the sheet while it runs.
void AdminLessonShareSheet::write(std::function<void(bool)> done)
{
    // Null when there is no profile or the profile has no id text; the next statement then passes
    // an empty optional. Otherwise the text is copied there, so the pointer is not kept.
    const auto* ownID = model_.session().profile ? recordTextAt(*model_.session().profile, "id") : nullptr;
    const auto record = lessonShareRecord(lesson_.id(), chosen_, lesson_.record.data, ownID ? std::optional<std::string>(*ownID) : std::nullopt,
                                          model_.db()->databaseName());
    const auto notice = l10n_.text("ADMIN.LESSON_SHARED");
    auto translate = translator(l10n_);
    const bool started = model_.performWithScope(
        [scope = model_.scope(), record, notice, translate]() -> AdminResult<NativeAdminModel::Apply> {
            if (auto saved = saveLessonRecord(*scope, record, "publish", translate); !saved) return std::unexpected(saved.error());
            return [notice](NativeAdminModel& model) { model.setNotice(notice); };
        },
        [guard = QPointer<AdminLessonShareSheet>(this), saved = saved_, done](bool success) {
            // The opener's callback was copied out of the sheet, so it runs even if the sheet is
            // gone. The guard is tested after it, which also covers a sheet that the callback
            // itself destroyed.
            if (success && saved) saved();
            if (guard) Q_EMIT guard->saveFinished(success);
            done(success);
        });
    if (!started) done(false);
}

} // namespace Korvane::Admin
