#include "Korvane/Admin/Content/Videos/VideoLibraryScreen.h"

#include "Korvane/Admin/AdminConsoleDestination.h"
#include "Korvane/Admin/Content/Quiz/QuizAuthorView.h"
#include "Korvane/Admin/Shell/AdminRouteView.h"
#include "Korvane/Backend/ModelThreads.h"
#include "Korvane/Errors/ErrorMessages.h"
#include "Korvane/Localisation/L10n.h"
#include "Korvane/Shell/Appearance.h"
#include "Korvane/Surveys/SurveySchema.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QSpinBox>
#include <QUuid>
#include <QVBoxLayout>

namespace Korvane::Admin {
namespace {

using DesktopCore::AnyValue;

QString qt(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

std::string textOf(const Record& data, std::string_view key)
{
    const auto found = data.find(key);
    return found != data.end() && found->second.stringValue() ? *found->second.stringValue() : std::string();
}

std::string_view categoryKey(std::string_view category)
{
    for (const auto& [value, key] : videoCategoryLabels)
        if (value == category) return key;
    return {};
}

std::string_view statusKey(std::string_view status)
{
    if (status == "publish") return "ADMIN.ADMIN_NEWS.PUBLISHED_STATUS";
    if (status == "review") return "ADMIN.VIDEOS.VIDEO_FORM.REVIEW_STATUS";
    return "ADMIN.ADMIN_NEWS.DRAFT_STATUS";
}

void showInRed(QWidget* widget)
{
    auto colours = widget->palette();
    colours.setColor(QPalette::WindowText, Appearance::tone(Appearance::Tone::error, widget->palette()));
    widget->setPalette(colours);
}

} // namespace

// ---- Editor ----

VideoEditor::VideoEditor(NativeAdminModel& model, std::optional<AdminManagedRecord> record, std::string schoolID, L10n& l10n,
                         QWidget* parent)
    : QDialog(parent), model_(model), record_(std::move(record)), schoolID_(std::move(schoolID)), l10n_(l10n)
{
    setObjectName(QStringLiteral("videoEditor"));
    setWindowTitle(text(record_ ? "ADMIN.VIDEOS.EDIT_VIDEO" : "ADMIN.VIDEOS.CREATE_NEW"));
    resize(620, 640);
    id_ = record_ ? record_->id : QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toStdString();
    values_ = videoEditorValues(record_ ? record_->data : Record{}, model_.tenant().tenant);
    build();
}

QString VideoEditor::text(std::string_view key) const { return qt(l10n_.text(key)); }

void VideoEditor::build()
{
    auto* column = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    title_ = new QLineEdit(qt(textOf(values_, "titel")), this);
    title_->setObjectName(QStringLiteral("videoTitle"));
    form->addRow(text("ADMIN.VIDEOS.VIDEO_FORM.TITLE"), title_);
    description_ = new QPlainTextEdit(qt(textOf(values_, "beschrijving")), this);
    description_->setMaximumHeight(110);
    form->addRow(text("ADMIN.VIDEOS.VIDEO_FORM.DESCRIPTION"), description_);
    category_ = new QComboBox(this);
    for (const auto& [value, key] : videoCategoryLabels) category_->addItem(text(key), qt(value));
    // A stored category outside the five stays as it is unless the administrator picks another.
    if (const auto stored = qt(textOf(values_, "categorie")); !stored.isEmpty() && category_->findData(stored) < 0)
        category_->addItem(stored, stored);
    category_->setCurrentIndex(std::max(0, category_->findData(qt(textOf(values_, "categorie")))));
    form->addRow(text("ADMIN.VIDEOS.VIDEO_FORM.CATEGORY"), category_);
    visibility_ = new QComboBox(this);
    visibility_->addItem(text("ADMIN.VIDEOS.VIDEO_FORM.VISIBILITY_PUBLIC"), QStringLiteral("public"));
    visibility_->addItem(text("ADMIN.VIDEOS.VIDEO_FORM.VISIBILITY_ELEARNING"), QStringLiteral("e-learning"));
    visibility_->setCurrentIndex(std::max(0, visibility_->findData(qt(textOf(values_, "visibility")))));
    form->addRow(text("ADMIN.VIDEOS.VIDEO_FORM.VISIBILITY"), visibility_);
    order_ = new QSpinBox(this);
    order_->setRange(-1'000'000, 1'000'000);
    const auto* order = values_.at("order").intValue() ? &values_.at("order") : nullptr;
    order_->setValue(order ? static_cast<int>(std::clamp<std::int64_t>(*order->intValue(), -1'000'000, 1'000'000)) : 0);
    form->addRow(text("ADMIN.VIDEOS.VIDEO_FORM.ORDER"), order_);
    status_ = new QComboBox(this);
    status_->setObjectName(QStringLiteral("videoStatus"));
    for (const auto* status : {"publish", "draft", "review"}) status_->addItem(text(statusKey(status)), QString::fromLatin1(status));
    status_->setCurrentIndex(std::max(0, status_->findData(qt(textOf(values_, "_nativeStatus")))));
    form->addRow(text("ADMIN.NIEUWS.DIALOG.STATUS"), status_);
    for (const auto& row : videoRecordSwitches) {
        auto* box = new QCheckBox(text(row.labelKey), this);
        box->setObjectName(QStringLiteral("switch-") + qt(row.key));
        const auto found = values_.find(row.key);
        box->setChecked(found != values_.end() && found->second.boolValue() == true);
        form->addRow(QString(), box);
        switches_.emplace_back(std::string(row.key), box);
    }
    auto* quizRow = new QHBoxLayout;
    quiz_ = new QPushButton(text("ADMIN.VIDEOS.VIDEO_FORM.EDIT_QUIZ"), this);
    quiz_->setObjectName(QStringLiteral("editQuiz"));
    connect(quiz_, &QPushButton::clicked, this, [this] { openQuizAuthor(); });
    quizSummary_ = new QLabel(this);
    quizRow->addWidget(quiz_);
    quizRow->addWidget(quizSummary_, 1);
    form->addRow(text("ADMIN.VIDEOS.VIDEO_FORM.PROCESSING"), quizRow);
    column->addLayout(form, 1);
    const auto summarise = [this] {
        const auto found = values_.find("verwerking");
        std::size_t questions = 0;
        if (found != values_.end() && found->second.mapValue()) questions = QuizEdits(*found->second.mapValue()).questionCount();
        quizSummary_->setText(qt(l10n_.countText("ADMIN.VIDEOS.VIDEO_FORM.QUESTION_COUNT", static_cast<std::int64_t>(questions))));
    };
    summarise();
    connect(this, &VideoEditor::windowTitleChanged, this, summarise);

    error_ = new QLabel(this);
    error_->setObjectName(QStringLiteral("editorError"));
    error_->setWordWrap(true);
    showInRed(error_);
    error_->hide();
    column->addWidget(error_);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    auto* close = new QPushButton(qt(l10n_.text("COMMON.CLOSE")), this);
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
    saveButton_ = new QPushButton(text("ADMIN.VIDEOS.VIDEO_FORM.SAVE"), this);
    saveButton_->setObjectName(QStringLiteral("save"));
    saveButton_->setDefault(true);
    connect(saveButton_, &QPushButton::clicked, this, &VideoEditor::save);
    buttons->addWidget(close);
    buttons->addWidget(saveButton_);
    column->addLayout(buttons);
    connect(&model_, &NativeAdminModel::busyChanged, this, [this] { saveButton_->setEnabled(!model_.busy()); });
}

QuizAuthorView* VideoEditor::openQuizAuthor()
{
    const auto found = values_.find("verwerking");
    auto document = found != values_.end() && found->second.mapValue() ? *found->second.mapValue() : emptyQuiz();
    auto* author = new QuizAuthorView(std::move(document), id_, model_.tenant().tenant, l10n_, this);
    author->offerTranslation(model_);
    author->setAttribute(Qt::WA_DeleteOnClose);
    connect(author, &QDialog::accepted, this, [this, author] {
        values_["verwerking"] = author->document();
        // A quiz written here is the video's exercise.
        for (auto& [key, box] : switches_)
            if (key == "heeftVerwerking") box->setChecked(true);
        Q_EMIT windowTitleChanged(windowTitle());
    });
    author->open();
    return author;
}

void VideoEditor::showError(const QString& message)
{
    error_->setText(message);
    error_->setVisible(!message.isEmpty());
}

void VideoEditor::save()
{
    values_["titel"] = title_->text().toStdString();
    values_["beschrijving"] = description_->toPlainText().toStdString();
    values_["categorie"] = category_->currentData().toString().toStdString();
    values_["visibility"] = visibility_->currentData().toString().toStdString();
    values_["order"] = order_->value();
    values_["_nativeStatus"] = status_->currentData().toString().toStdString();
    for (const auto& [key, box] : switches_) values_[key] = box->isChecked();
    if (!isValidVideoRecord(values_, videoProcessingChanged(values_, record_))) return showError(text("ADMIN.VIDEOS.VIDEO_FORM.INVALID"));
    showError({});
    model_.performWithScope(
        [scope = model_.scope(), school = schoolID_, id = id_, values = values_, record = record_]() -> AdminResult<NativeAdminModel::Apply> {
            if (auto saved = saveVideo(*scope, school, id, values, record); !saved) return std::unexpected(saved.error());
            return NativeAdminModel::Apply{};
        },
        [guard = QPointer<VideoEditor>(this)](bool success) {
            if (!guard) return;
            if (success) return guard->accept();
            guard->showError(qt(guard->model_.error().value_or("")));
        });
}

// ---- Library ----

VideoLibraryScreen::VideoLibraryScreen(NativeAdminModel& model, L10n& l10n, QWidget* parent)
    : QWidget(parent), model_(model), l10n_(l10n)
{
    setObjectName(QStringLiteral("videoLibrary"));
    auto* column = new QVBoxLayout(this);
    auto* top = new QHBoxLayout;
    auto* title = new QLabel(text("PANELS.VIDEOS"), this);
    auto font = title->font();
    font.setPointSizeF(font.pointSizeF() * 1.4);
    font.setBold(true);
    title->setFont(font);
    top->addWidget(title);
    top->addStretch();
    add_ = new QPushButton(QStringLiteral("+"), this);
    add_->setObjectName(QStringLiteral("addVideo"));
    add_->setMinimumSize(44, 44);
    add_->setToolTip(text("ADMIN.VIDEOS.CREATE_NEW"));
    add_->setAccessibleName(text("ADMIN.VIDEOS.CREATE_NEW"));
    connect(add_, &QPushButton::clicked, this, [this] { openEditor(std::nullopt); });
    top->addWidget(add_);
    column->addLayout(top);
    status_ = new QLabel(this);
    status_->setObjectName(QStringLiteral("libraryStatus"));
    status_->setWordWrap(true);
    column->addWidget(status_);
    list_ = new QListWidget(this);
    list_->setObjectName(QStringLiteral("videoList"));
    connect(list_, &QListWidget::itemActivated, this, [this](QListWidgetItem* item) {
        const auto row = list_->row(item);
        if (row >= 0 && static_cast<std::size_t>(row) < records_.size()) openEditor(records_[static_cast<std::size_t>(row)]);
    });
    connect(list_, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) { Q_EMIT list_->itemActivated(item); });
    column->addWidget(list_, 1);
    connect(&model_, &NativeAdminModel::busyChanged, this, &VideoLibraryScreen::rebuild);
    // Another school's rows never stay: clear at once and load the new school's.
    connect(&model_, &NativeAdminModel::schoolIDChanged, this, [this] {
        records_.clear();
        load();
    });
}

QString VideoLibraryScreen::text(std::string_view key) const { return qt(l10n_.text(key)); }

void VideoLibraryScreen::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    load();
}

void VideoLibraryScreen::load()
{
    const auto generation = ++generation_;
    error_.reset();
    loading_ = true;
    rebuild();
    const auto school = model_.schoolID();
    inBackground([scope = model_.scope(), school, generation, guard = QPointer<VideoLibraryScreen>(this)] {
        auto videos = loadVideos(*scope, school);
        onMainThread(guard, [videos = std::move(videos), school, generation](VideoLibraryScreen& screen) {
            // A load that a school change overtook shows nothing of its school.
            if (generation != screen.generation_ || school != screen.model_.schoolID()) return;
            screen.loading_ = false;
            if (videos) screen.records_ = *videos;
            else screen.error_ = userMessage(videos.error());
            screen.rebuild();
            Q_EMIT screen.listChanged();
        });
    });
}

void VideoLibraryScreen::rebuild()
{
    const bool busy = model_.busy();
    const bool noSchool = model_.schoolID().empty() && model_.tenant().tenant != "default";
    add_->setEnabled(!busy && !loading_ && !noSchool);
    if (error_) status_->setText(qt(*error_));
    else if (loading_) status_->setText(qt(l10n_.text("COMMON.LOADING")));
    else if (noSchool) status_->setText(text("ADMIN.VIDEOS.CHOOSE_SCHOOL"));
    status_->setVisible(error_ || loading_ || noSchool);
    list_->clear();
    list_->setEnabled(!busy);
    for (const auto& record : records_) {
        const auto category = categoryKey(textOf(record.data, "categorie"));
        const auto* meta = record.data.contains("_fl_meta_") ? record.data.at("_fl_meta_").mapValue() : nullptr;
        const auto status = meta ? textOf(*meta, "status") : std::string();
        auto line = qt(textOf(record.data, "titel").empty() ? record.id : textOf(record.data, "titel"));
        line += QStringLiteral("\n") + (category.empty() ? QString() : text(category) + QStringLiteral(" · ")) + text(statusKey(status));
        const auto quiz = record.data.find("heeftVerwerking");
        if (quiz != record.data.end() && quiz->second.boolValue() == true) line += QStringLiteral(" · ") + text("ADMIN.VIDEOS.VIDEO_FORM.HAS_PROCESSING");
        auto* item = new QListWidgetItem(line, list_);
        item->setData(Qt::UserRole, qt(record.id));
    }
}

VideoEditor* VideoLibraryScreen::openEditor(std::optional<AdminManagedRecord> record)
{
    if (model_.busy()) return nullptr;
    auto* editor = new VideoEditor(model_, std::move(record), model_.schoolID(), l10n_, this);
    editor->setAttribute(Qt::WA_DeleteOnClose);
    connect(editor, &QDialog::finished, this, [guard = QPointer<VideoLibraryScreen>(this)] {
        if (guard) guard->load();
    });
    editor->open();
    return editor;
}

void registerVideoLibrary(AdminConsoleDestination& console)
{
    console.registerScreen(AdminRoute::videos, [](const AdminScreenInputs& in, QWidget* parent) -> QWidget* {
        return new VideoLibraryScreen(in.workspace.admin(), in.l10n, parent);
    });
}

} // namespace Korvane::Admin
