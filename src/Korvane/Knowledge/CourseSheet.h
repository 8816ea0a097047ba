// The sheet of one course of the knowledge hub, with its checklist of skills.

#pragma once

#include "Korvane/Knowledge/CourseSkills.h"
#include "Korvane/Knowledge/KnowledgeHub.h"

#include <QDialog>
#include <QPointer>

#include <functional>
#include <string>
#include <vector>

class QLabel;
class QProgressBar;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace Korvane {

class NativeCourseModel;
class L10n;

// A course of the hub: its title, description and its skills as one checklist, each skill in the
// reader's language. With a course model, the skills are ticked and saved, a skill's video opens,
// and a completed course's certificate can be requested.
class CourseSheet : public QDialog {
    Q_OBJECT

public:
    CourseSheet(const KnowledgeEntry& entry, const std::string& language, L10n& l10n, QWidget* parent = nullptr);
    QTreeWidget* skills() const { return skills_; }

    // What became of a skill's video: the viewer to open, parented to the sheet; or none, either because
    // the video was shown elsewhere (the desktop's browser) or because it cannot be played.
    struct Viewer {
        QDialog* sheet = nullptr;
        bool shownElsewhere = false;
    };
    // Shows the reader's progress from `model` (owned by the sheet) and loads it. `makeViewer` builds the
    // viewer of a skill's video record with its title.
    using ViewerMaker = std::function<Viewer(const NativeContentItem& video, const QString& title)>;
    void attach(NativeCourseModel* model, ViewerMaker makeViewer);
    NativeCourseModel* model() const { return model_; }
    QLabel* progressLabel() const { return progress_; }
    QLabel* message() const { return message_; }
    QPushButton* certificateButton() const { return certificate_; }
    // The skill's row in the tree; none when not shown.
    QTreeWidgetItem* skillItem(const std::string& id) const;
    // Opens the skill's video, as its row's button does; a later lookup's video replaces the one shown.
    void openSkillVideo(const std::string& id);
    // The video viewer shown over the course; none while none is.
    QDialog* playing() const { return playing_.data(); }

    QLabel* emptyState() const { return empty_; }
    // The progress shown until a course model is attached.
    QProgressBar* waiting() const { return waiting_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void sync();
    void buildTree(const std::vector<NativeCourseSkill>& skills);
    void showCounts(std::size_t selected, std::size_t total);
    QPalette warningColours() const;
    // Shows a failure in orange after its warning symbol.
    void showFailure(const QString& text);

    L10n& l10n_;
    std::string language_;
    QTreeWidget* skills_ = nullptr;
    NativeCourseModel* model_ = nullptr;
    QLabel* progress_ = nullptr;
    QLabel* message_ = nullptr;
    QLabel* messageSymbol_ = nullptr;
    QLabel* empty_ = nullptr;
    QWidget* emptyBox_ = nullptr;
    QProgressBar* waiting_ = nullptr;
    QWidget* body_ = nullptr;
    QPushButton* certificate_ = nullptr;
    std::vector<std::string> shownIDs_;
    std::size_t skillCount_ = 0;
    ViewerMaker makeViewer_;
    QPointer<QDialog> playing_;
    bool syncing_ = false;
};

} // namespace Korvane
