#include "Korvane/Knowledge/CourseSheet.h"

#include "Korvane/Knowledge/CourseSkills.h"
#include "Korvane/Backend/ModelThreads.h"
#include "Korvane/Learning/CourseModel.h"
#include "Korvane/Learning/NativeVideoExerciseView.h"
#include "Korvane/Learning/VideoQuizFeedback.h"
#include "Korvane/Localisation/L10n.h"
#include "Korvane/Shell/Appearance.h"
#include "Korvane/Shell/SymbolIcon.h"

#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <QVBoxLayout>

#include <algorithm>
#include <map>

namespace Korvane {
namespace {

QString qt(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

} // namespace

CourseSheet::CourseSheet(const KnowledgeEntry& entry, const std::string& language, L10n& l10n, QWidget* parent)
    : QDialog(parent), l10n_(l10n), language_(language)
{
    setObjectName(QStringLiteral("courseSheet"));
    setWindowTitle(qt(entry.title));
    resize(560, 520);
    auto* layout = new QVBoxLayout(this);
    auto* title = new QLabel(qt(entry.title), this);
    auto font = title->font();
    font.setPointSizeF(font.pointSizeF() * 1.3);
    font.setBold(true);
    title->setFont(font);
    title->setTextFormat(Qt::PlainText);
    title->setWordWrap(true);
    layout->addWidget(title);
    if (entry.preview) {
        auto* badge = new QLabel(qt(l10n.text("KENNISBANK.PREVIEW")), this);
        badge->setObjectName(QStringLiteral("previewBadge"));
        badge->setStyleSheet(QStringLiteral("color: #c35a00;"));
        layout->addWidget(badge);
    }
    if (!entry.description.empty()) {
        auto* description = new QLabel(qt(entry.description), this);
        description->setTextFormat(Qt::PlainText);
        description->setWordWrap(true);
        description->setForegroundRole(QPalette::PlaceholderText);
        layout->addWidget(description);
    }

    auto* heading = new QLabel(qt(l10n.text("KENNISBANK.SKILLS")), this);
    auto headingFont = heading->font();
    headingFont.setBold(true);
    heading->setFont(headingFont);
    layout->addWidget(heading);

    const auto skills = courseSkills(entry.data);
    if (skills.empty()) {
        auto* none = new QLabel(qt(l10n.text("KENNISBANK.NO_SKILLS")), this);
        none->setForegroundRole(QPalette::PlaceholderText);
        layout->addWidget(none);
        layout->addStretch(1);
    } else {
        skills_ = new QTreeWidget(this);
        skills_->setObjectName(QStringLiteral("courseSkills"));
        skills_->setHeaderHidden(true);
        skills_->setColumnCount(3);
        skills_->setAccessibleName(heading->text());
        // Pre-order puts each parent before its children, so one pass builds the tree.
        std::map<std::string, QTreeWidgetItem*> items;
        for (const auto& skill : skills) {
            QTreeWidgetItem* item = nullptr;
            if (skill.parent) item = new QTreeWidgetItem(items.at(*skill.parent));
            else item = new QTreeWidgetItem(skills_);
            const auto text = skillText(skill, "title", language);
            item->setText(0, qt(text.empty() ? skill.id : text));
            item->setToolTip(0, qt(skillText(skill, "tooltip", language)));
            item->setIcon(0, symbolIcon(skill.parent ? "circle" : "graduationcap"));
            item->setData(0, Qt::UserRole, qt(skill.id));
            items.emplace(skill.id, item);
        }
        skills_->expandAll();
        skills_->header()->setStretchLastSection(false);
        skills_->header()->setSectionResizeMode(0, QHeaderView::Stretch);
        skills_->header()->setSectionResizeMode(1, QHeaderView::ResizeToContents);
        skills_->header()->setSectionResizeMode(2, QHeaderView::ResizeToContents);
        layout->addWidget(skills_, 1);
    }

    progress_ = new QLabel(this);
    progress_->setObjectName(QStringLiteral("courseProgress"));
    progress_->hide();
    layout->addWidget(progress_);
    message_ = new QLabel(this);
    message_->setObjectName(QStringLiteral("courseMessage"));
    message_->setWordWrap(true);
    message_->hide();
    layout->addWidget(message_);

    auto* buttons = new QDialogButtonBox(this);
    certificate_ = buttons->addButton(qt(l10n.text("KENNISBANK.REQUEST_CERTIFICATE")), QDialogButtonBox::ActionRole);
    certificate_->setObjectName(QStringLiteral("courseCertificate"));
    certificate_->setIcon(symbolIcon("star.circle.fill", style()));
    certificate_->hide();
    buttons->addButton(qt(l10n.text("KENNISBANK.CLOSE")), QDialogButtonBox::RejectRole);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
}

QTreeWidgetItem* CourseSheet::skillItem(const std::string& id) const
{
    if (!skills_) return nullptr;
    for (QTreeWidgetItemIterator it(skills_); *it; ++it)
        if ((*it)->data(0, Qt::UserRole).toString() == qt(id)) return *it;
    return nullptr;
}

void CourseSheet::attach(NativeCourseModel* model, std::function<void(const NativeContentItem&, const QString&)> openVideo)
{
    model_ = model;
    model_->setParent(this);
    openVideo_ = std::move(openVideo);
    connect(model_, &NativeCourseModel::changed, this, &CourseSheet::sync);
    connect(certificate_, &QPushButton::clicked, model_, &NativeCourseModel::requestCertificate);
    if (skills_) {
        // A tick is the reader's: the box shows the stored state until the save has landed.
        connect(skills_, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem* item, int column) {
            if (syncing_ || column != 0) return;
            const auto id = item->data(0, Qt::UserRole).toString().toStdString();
            const auto& skills = model_->skills();
            const auto skill = std::ranges::find(skills, id, &NativeCourseSkill::id);
            if (skill != skills.end()) model_->toggle(*skill);
            sync();
        });
    }
    certificate_->show();
    progress_->show();
    sync();
    model_->load();
}

void CourseSheet::openSkillVideo(const std::string& id)
{
    if (!model_) return;
    QPointer<CourseSheet> guard(this);
    const auto title = [&] {
        const auto& skills = model_->skills();
        const auto skill = std::ranges::find(skills, id, &NativeCourseSkill::id);
        return skill == skills.end() ? std::string() : skillText(*skill, "title", language_);
    }();
    message_->hide();
    inBackground([guard, loader = model_->loader(), course = model_->course(), id, title] {
        auto video = loader.loadCourseVideo(course, id);
        onMainThread(guard, [video = std::move(video), title](CourseSheet& sheet) {
            if (!video) {
                sheet.message_->setText(qt(sheet.l10n_.text("NIEUWS.VIDEO_UNAVAILABLE")));
                sheet.message_->show();
                return;
            }
            const auto name = video->localizedText("titel");
            if (sheet.openVideo_) sheet.openVideo_(*video, qt(name.empty() ? title : name));
        });
    });
}

NativeVideoExerciseView* CourseSheet::quizSheet() const { return quiz_.data(); }

void CourseSheet::openSkillQuiz(const std::string& id)
{
    if (!model_ || quiz_) return;
    auto feedback = model_->quizFeedback();
    if (!feedback) return;
    QPointer<CourseSheet> guard(this);
    message_->hide();
    // The video is read again: the quiz shown is the one stored now, with the course it is opened in.
    inBackground([guard, loader = model_->loader(), course = model_->course(), id, feedback] {
        auto video = loader.loadCourseVideo(course, id);
        onMainThread(guard, [video = std::move(video), feedback](CourseSheet& sheet) {
            if (!video) {
                sheet.message_->setText(qt(userMessage(VideoQuizFeedback::errorOf(video.error()))));
                sheet.message_->show();
                return;
            }
            if (sheet.quiz_) return;
            sheet.quiz_ = new NativeVideoExerciseView(*video, feedback, sheet.l10n_, &sheet);
            sheet.quiz_->setObjectName(QStringLiteral("courseQuiz"));
            sheet.quiz_->setAttribute(Qt::WA_DeleteOnClose);
            sheet.quiz_->open();
        });
    });
}

void CourseSheet::sync()
{
    if (!model_) return;
    syncing_ = true;
    const bool idle = !model_->loading() && !model_->busy();
    const bool grades = model_->quizFeedback() != nullptr;
    for (const auto& skill : model_->skills()) {
        auto* item = skillItem(skill.id);
        if (!item) continue;
        const auto state = model_->nodeState(skill.id);
        // A locked skill stays legible (the course's outline is worth reading) but cannot be ticked.
        const bool locked = state == "locked";
        auto flags = item->flags() & ~Qt::ItemIsAutoTristate;
        flags = locked || !idle ? flags & ~Qt::ItemIsUserCheckable : flags | Qt::ItemIsUserCheckable;
        item->setFlags(flags);
        item->setCheckState(0, state == "selected" ? Qt::Checked : Qt::Unchecked);
        item->setIcon(0, symbolIcon(locked ? "lock.shield" : (skill.parent ? "circle" : "graduationcap")));
        item->setData(0, Qt::AccessibleDescriptionRole, locked ? qt(l10n_.text("KENNISBANK.SKILL_LOCKED")) : QString());
        const auto video = skill.data.find("videoId");
        if (video != skill.data.end() && video->second.stringValue() && !skills_->itemWidget(item, 1)) {
            auto* play = new QPushButton(symbolIcon("play.circle", style()), qt(l10n_.text("KENNISBANK.WATCH_VIDEO")), skills_);
            play->setObjectName(QStringLiteral("skillVideo-") + qt(skill.id));
            play->setFlat(true);
            connect(play, &QPushButton::clicked, this, [this, id = skill.id] { openSkillVideo(id); });
            skills_->setItemWidget(item, 1, play);
        }
        if (grades && model_->assessmentOf(skill.id) && !skills_->itemWidget(item, 2)) {
            auto* quiz = new QPushButton(symbolIcon("checklist", style()), qt(l10n_.text("KENNISBANK.TAKE_QUIZ")), skills_);
            quiz->setObjectName(QStringLiteral("skillQuiz-") + qt(skill.id));
            quiz->setFlat(true);
            connect(quiz, &QPushButton::clicked, this, [this, id = skill.id] { openSkillQuiz(id); });
            skills_->setItemWidget(item, 2, quiz);
        }
    }
    progress_->setText(qt(l10n_.text("KENNISBANK.SKILLS_DONE", {{"done", std::to_string(model_->completedSkillCount())},
                                                                 {"total", std::to_string(model_->skills().size())}})));
    certificate_->setEnabled(model_->canRequestCertificate());
    if (model_->error()) {
        auto colours = palette();
        colours.setColor(QPalette::WindowText, Appearance::tone(Appearance::Tone::error, palette()));
        message_->setPalette(colours);
        message_->setText(qt(*model_->error()));
        message_->show();
    } else if (model_->notice()) {
        auto colours = palette();
        colours.setColor(QPalette::WindowText, Appearance::tone(Appearance::Tone::success, palette()));
        message_->setPalette(colours);
        message_->setText(qt(*model_->notice()));
        message_->show();
    } else {
        message_->hide();
    }
    syncing_ = false;
}

} // namespace Korvane
