// When a pupil's lessons show in the sidebar, and opening a lesson from it.

#include "Korvane/Window/StudentLessonsSection.h"

#include "Korvane/Localisation/L10n.h"
#include "Korvane/Window/LessonChatStart.h"
#include "Korvane/Workspace/WorkspaceModel.h"

#include <algorithm>

namespace Korvane {

// Links a pupil's lessons, held by a model from a cache, to the sidebar and starts chats from
// them. A section is meant only for the school edition and a user with the role "leerling". After
// appear, changes in the model are passed on as changed; a failed start is kept in error_ until
// dismissError, and errorChanged reports both.
bool StudentLessonsSection::isShown(const SignedInContext& context, DesktopBrand edition)
{
    const auto roles = context.roles();
    return edition == DesktopBrand::school && std::ranges::find(roles, "leerling") != roles.end();
}

StudentLessonsSection::StudentLessonsSection(WorkspaceModel& workspace, const L10n& l10n,
                                             FlamelinkStore::DatabaseProvider databases, StudentLessonsCache& cache,
                                             QObject* parent)
    : QObject(parent), workspace_(workspace), l10n_(l10n), databases_(std::move(databases)), cache_(cache)
{
}

void StudentLessonsSection::appear()
{
    // A second call does nothing, so the signals are not connected twice.
    if (model_) return;
    model_ = &cache_.model(workspace_.context(), databases_);
    for (const auto signal : {&StudentLessonsModel::lessonsChanged, &StudentLessonsModel::loadingChanged,
                              &StudentLessonsModel::failedChanged})
        connect(model_, signal, this, &StudentLessonsSection::changed);
    // A cached model may already hold lessons and would not announce them again.
    Q_EMIT changed();
}

void StudentLessonsSection::openLesson(const LessonItem& lesson)
{
    const QPointer<StudentLessonsSection> guard(this);
    LessonChatStart::start(lesson, workspace_, databases_,
                           [guard](std::expected<std::string, AssistantChats::Failure> started) {
                               // Success needs no work here, and the guard is null if the section
                               // was deleted before the answer came.
                               if (!guard || started) return;
                               guard->error_ = friendlyErrorMessage(started.error(), guard->l10n_);
                               Q_EMIT guard->errorChanged();
                           });
}

void StudentLessonsSection::dismissError()
{
    if (!error_) return;
    error_.reset();
    Q_EMIT errorChanged();
}

} // namespace Korvane
