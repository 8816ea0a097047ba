// The pupils' lessons section of the sidebar and the error of the last failed lesson start.

#pragma once

#include "Korvane/ChatData/FlamelinkStore.h"
#include "Korvane/Edition/DesktopBrand.h"
#include "Korvane/Workspace/StudentLessonsModel.h"

#include <QObject>
#include <QPointer>

#include <optional>
#include <string>

namespace Korvane {

class L10n;
class WorkspaceModel;

// The pupils' lessons in the sidebar: the account's shared lesson model, found on first
// appearance, and the error of the last failed lesson start. Main thread only.
class StudentLessonsSection : public QObject {
    Q_OBJECT

public:
    // Only a pupil ("leerling" among the effective roles) of the school edition has the section.
    static bool isShown(const SignedInContext& context, DesktopBrand edition);

    StudentLessonsSection(WorkspaceModel& workspace, const L10n& l10n, FlamelinkStore::DatabaseProvider databases,
                          StudentLessonsCache& cache, QObject* parent = nullptr);

    // None until the section first appeared.
    StudentLessonsModel* model() const { return model_; }
    void appear();

    // Starts the lesson's chat; a failure becomes the section's error.
    void openLesson(const LessonItem& lesson);
    const std::optional<std::string>& error() const { return error_; }
    void dismissError();

Q_SIGNALS:
    void changed();
    void errorChanged();

private:
    WorkspaceModel& workspace_;
    const L10n& l10n_;
    FlamelinkStore::DatabaseProvider databases_;
    StudentLessonsCache& cache_;
    QPointer<StudentLessonsModel> model_;
    std::optional<std::string> error_;
};

} // namespace Korvane
