#include "Korvane/Admin/Accounts/AccountExportSheet.h"

#include "Korvane/Admin/Shell/ConsoleLabels.h"
#include "Korvane/Errors/ErrorMessages.h"
#include "Korvane/Files/NativeFileService.h"
#include "Korvane/Localisation/L10n.h"
#include "Korvane/Messages/FilePreviewDialog.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDesktopServices>
#include <QDialogButtonBox>
#include <QFile>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QStandardPaths>
#include <QUrl>
#include <QVBoxLayout>

namespace Korvane::Admin {

namespace {
QString qt(const std::string& text) { return QString::fromStdString(text); }
} // namespace

AccountExportSheet::AccountExportSheet(NativeAdminModel& model, std::vector<AdminAccount> rows, L10n& l10n, QWidget* parent,
                                       std::filesystem::path root)
    : QDialog(parent), rows_(std::move(rows)), l10n_(l10n)
{
    setObjectName(QStringLiteral("accountExport"));
    setWindowTitle(text("MESSAGE.EXPORT"));
    // The size of the console's other sheets, so a long file path and the buttons below it fit.
    setMinimumSize(620, 460);
    resize(720, 600);
    export_ = new AccountExport(model, [&l10n](std::string_view key) { return l10n.text(key); }, std::move(root), this);
    auto* layout = new QVBoxLayout(this);
    auto* count = new QLabel(qt(l10n_.countText("SHARED.ACCOUNTS.EXPORT.SELECTED", static_cast<std::int64_t>(rows_.size()))), this);
    count->setObjectName(QStringLiteral("exportCount"));
    layout->addWidget(count);
    if (rows_.size() > 100) {
        auto* limit = new QLabel(text("SHARED.ACCOUNTS.EXPORT.TOO_MANY"), this);
        limit->setObjectName(QStringLiteral("exportLimit"));
        limit->setWordWrap(true);
        layout->addWidget(limit);
    }
    auto* controls = new QHBoxLayout;
    formats_ = new QComboBox(this);
    formats_->setObjectName(QStringLiteral("exportFormat"));
    formats_->setAccessibleName(text("SHARED.ACCOUNTS.EXPORT.FORMAT"));
    // The formats' own names, the same in every language.
    const std::pair<std::string_view, const char*> labels[] = {
        {"csv", "CSV"}, {"excel", "XLSX"}, {"word", "Word"}, {"pdf", "PDF"}, {"powerpoint", "PowerPoint"}};
    for (const auto& [format, label] : labels)
        formats_->addItem(QString::fromLatin1(label), QString::fromLatin1(format.data(), static_cast<qsizetype>(format.size())));
    connect(formats_, &QComboBox::activated, this, [this](int index) {
        export_->setFormat(formats_->itemData(index).toString().toStdString());
    });
    controls->addWidget(formats_);
    exportButton_ = new QPushButton(this);
    exportButton_->setObjectName(QStringLiteral("startExport"));
    exportButton_->setDefault(true);
    connect(exportButton_, &QPushButton::clicked, this, [this] { export_->start(rows_); });
    controls->addWidget(exportButton_);
    controls->addStretch();
    layout->addLayout(controls);
    progress_ = new QProgressBar(this);
    progress_->setRange(0, 0);
    progress_->setTextVisible(false);
    layout->addWidget(progress_);
    error_ = errorLine(this);
    error_->setObjectName(QStringLiteral("exportError"));
    layout->addWidget(error_);

    fileRow_ = new QWidget(this);
    auto* fileColumn = new QVBoxLayout(fileRow_);
    fileColumn->setContentsMargins(0, 0, 0, 0);
    path_ = new QLineEdit(fileRow_);
    path_->setObjectName(QStringLiteral("exportPath"));
    path_->setReadOnly(true);
    // A path reads left to right whatever the interface's direction.
    path_->setLayoutDirection(Qt::LeftToRight);
    fileColumn->addWidget(path_);
    auto* fileButtons = new QHBoxLayout;
    auto* copy = new QPushButton(text("SHARED.ACCOUNTS.EXPORT.COPY_PATH"), fileRow_);
    copy->setObjectName(QStringLiteral("copyExportPath"));
    connect(copy, &QPushButton::clicked, this, [this] { QApplication::clipboard()->setText(path_->text()); });
    auto* save = new QPushButton(text("SHARED.ACCOUNTS.EXPORT.SAVE_AS"), fileRow_);
    save->setObjectName(QStringLiteral("saveExportAs"));
    connect(save, &QPushButton::clicked, this, [this] {
        const auto start = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation) + QStringLiteral("/Accounts.csv");
        const auto target = QFileDialog::getSaveFileName(this, text("SHARED.ACCOUNTS.EXPORT.SAVE_AS"), start, QStringLiteral("CSV (*.csv)"));
        if (!target.isEmpty() && !saveTo(target)) error_->setText(qt(userMessage(unavailableFailure())));
    });
    auto* open = new QPushButton(text("DOCUMENT_EXPORT.OPEN"), fileRow_);
    open->setObjectName(QStringLiteral("openExport"));
    connect(open, &QPushButton::clicked, this, [this] { QDesktopServices::openUrl(QUrl::fromLocalFile(path_->text())); });
    fileButtons->addWidget(copy);
    fileButtons->addWidget(save);
    fileButtons->addWidget(open);
    fileButtons->addStretch();
    fileColumn->addLayout(fileButtons);
    layout->addWidget(fileRow_);
    layout->addStretch();

    auto* buttons = new QDialogButtonBox(this);
    auto* close = buttons->addButton(text("COMMON.CLOSE"), QDialogButtonBox::RejectRole);
    close->setObjectName(QStringLiteral("closeExport"));
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
    connect(export_, &AccountExport::changed, this, &AccountExportSheet::sync);
    sync();
}

AccountExportSheet::~AccountExportSheet()
{
    // The document's local copy goes with the sheet.
    if (files_) {
        disconnect(files_, nullptr, this, nullptr);
        files_->setPreviewPath(std::nullopt);
    }
}

QString AccountExportSheet::text(std::string_view key) const { return qt(l10n_.text(key)); }

void AccountExportSheet::setFileService(NativeFileService* files)
{
    if (files_) disconnect(files_, nullptr, this, nullptr);
    files_ = files;
    export_->setFileService(files);
    if (!files) return;
    // A document's local copy arrived: shown in the preview, which offers the default application.
    connect(files, &NativeFileService::changed, this, [this] {
        if (!files_) return;
        const auto& path = files_->previewPath();
        if (!path || (preview_ && preview_->property("previewPath").toString() == QString::fromStdString(path->string()))) {
            sync();
            return;
        }
        if (preview_) preview_->deleteLater();
        preview_ = new FilePreviewDialog(QString::fromStdString(path->string()), this);
        preview_->setProperty("previewPath", QString::fromStdString(path->string()));
        preview_->setAttribute(Qt::WA_DeleteOnClose);
        preview_->open();
        sync();
    });
    sync();
}

bool AccountExportSheet::saveTo(const QString& target)
{
    const auto& file = export_->file();
    if (!file) return false;
    QFile::remove(target);
    if (!QFile::copy(QString::fromStdString(file->string()), target)) return false;
    return QFile::setPermissions(target, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

void AccountExportSheet::sync()
{
    const bool previewing = files_ && files_->previewLoading();
    const bool loading = export_->loading() || previewing;
    exportButton_->setEnabled(!loading && !rows_.empty() && rows_.size() <= 100);
    formats_->setEnabled(!loading);
    const auto format = export_->format();
    formats_->setCurrentIndex(formats_->findData(QString::fromStdString(format)));
    exportButton_->setText(format == "csv" ? text("TRANSCRIPTIE.EXPORT")
                                           : qt(l10n_.text("SHARED.ACCOUNTS.EXPORT.DOCUMENT", {{"format", formats_->currentText().toStdString()}})));
    progress_->setVisible(loading);
    // The document's own failures (resolving or fetching it) are the file service's.
    const auto failure = export_->error() ? export_->error() : (files_ && export_->documentID() ? files_->error() : std::nullopt);
    error_->setVisible(failure.has_value());
    error_->setText(failure ? qt(*failure) : QString());
    const auto& file = export_->file();
    fileRow_->setVisible(file.has_value());
    path_->setText(file ? QString::fromStdString(file->string()) : QString());
}

} // namespace Korvane::Admin
