// How the console's editor and full-screen sheet frames are laid out, follow the model and close.

#include "Korvane/Admin/Shell/AdminSheets.h"

#include "Korvane/Admin/Shell/ConsoleMessageLine.h"
#include "Korvane/Localisation/L10n.h"
#include "Korvane/Localisation/Utf8Text.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QShowEvent>
#include <QStyle>
#include <QVBoxLayout>

#include <utility>

namespace Korvane::Admin {

QLabel* sheetHeading(const QString& title, QWidget* parent)
{
    auto* heading = new QLabel(title, parent);
    heading->setObjectName(QStringLiteral("sheetTitle"));
    auto font = heading->font();
    font.setBold(true);
    font.setPointSizeF(font.pointSizeF() * 1.2);
    heading->setFont(font);
    return heading;
}

AdminEditorSheet::AdminEditorSheet(QString title, NativeAdminModel& model, bool valid, Save save, QWidget* content, const L10n& l10n,
                                   QWidget* parent)
    : QDialog(parent), title_(std::move(title)), model_(&model), valid_(valid), saveRecord_(std::move(save)), content_(content)
{
    setWindowModality(Qt::WindowModal);
    setWindowTitle(title_);
    setMinimumSize(460, 360);
    resize(520, 360);
    // The desktop's own padding at the sides, the frame's fixed ones above the heading and round the bar.
    const int side = style()->pixelMetric(QStyle::PM_LayoutLeftMargin);
    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(0);
    layout->setContentsMargins(0, 16, 0, 0);
    layout->addWidget(sheetHeading(title_, this), 0, Qt::AlignHCenter);
    error_ = new ConsoleMessageLine(Appearance::Tone::error, QStringLiteral("editorError"), this);
    error_->setContentsMargins(side, 8, side, 0);
    layout->addWidget(error_);
    // The rows rest while the model works; a row the editor keeps locked stays locked afterwards.
    form_ = new QWidget(this);
    form_->setObjectName(QStringLiteral("editorForm"));
    auto* formLayout = new QVBoxLayout(form_);
    formLayout->setContentsMargins(side, 8, side, 8);
    content_->setParent(form_);
    formLayout->addWidget(content_);
    layout->addWidget(form_, 1);
    auto* bar = new QHBoxLayout;
    bar->setContentsMargins(20, 0, 20, 20);
    busy_ = new QProgressBar(this);
    busy_->setObjectName(QStringLiteral("editorBusy"));
    busy_->setRange(0, 0);
    busy_->setTextVisible(false);
    busy_->setFixedSize(40, 6);
    bar->addWidget(busy_);
    bar->addStretch(1);
    // Cancel then Save, whatever order the desktop's dialog layout would give them; Escape cancels
    // (the dialog's own reject) and Return presses Save while it is enabled.
    cancel_ = new QPushButton(qt(l10n.text("COMMON.CANCEL")), this);
    cancel_->setObjectName(QStringLiteral("editorCancel"));
    cancel_->setAutoDefault(false);
    save_ = new QPushButton(qt(l10n.text("COMMON.SAVE")), this);
    save_->setObjectName(QStringLiteral("editorSave"));
    save_->setDefault(true);
    connect(cancel_, &QPushButton::clicked, this, [this] { dismiss(); });
    connect(save_, &QPushButton::clicked, this, &AdminEditorSheet::save);
    bar->addWidget(cancel_);
    bar->addWidget(save_);
    layout->addLayout(bar);
    connect(&model, &NativeAdminModel::busyChanged, this, &AdminEditorSheet::follow);
    connect(&model, &NativeAdminModel::errorChanged, this, &AdminEditorSheet::follow);
    follow();
}

void AdminEditorSheet::setValid(bool valid)
{
    valid_ = valid;
    follow();
}

void AdminEditorSheet::follow()
{
    const bool busy = !model_ || model_->busy();
    form_->setEnabled(!busy);
    busy_->setVisible(busy);
    save_->setEnabled(valid_ && !busy);
    error_->setMessage(model_ ? model_->error() : std::nullopt);
}

void AdminEditorSheet::save()
{
    if (!valid_ || !model_ || model_->busy() || !saveRecord_) return;
    saveRecord_([guard = QPointer<AdminEditorSheet>(this)](bool saved) {
        if (guard && saved) guard->dismiss(Accepted);
    });
}

void AdminEditorSheet::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    if (event->spontaneous()) return;
    // A message of the screen below is not the editor's.
    if (model_) {
        model_->setError(std::nullopt);
        model_->setNotice(std::nullopt);
    }
    // Framed sections may be taller than the least height; squeezed, their fields would lose theirs.
    if (!sized_) {
        sized_ = true;
        resize(size().expandedTo(sizeHint()));
    }
}

AdminSheet::AdminSheet(QString title, QWidget* content, const L10n& l10n, QWidget* parent)
    : QDialog(parent), title_(std::move(title)), content_(content)
{
    setWindowTitle(title_);
    setMinimumSize(620, 460);
    resize(720, 600);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(sheetHeading(title_, this));
    content_->setParent(this);
    layout->addWidget(content_, 1);
    auto* foot = new QHBoxLayout;
    foot->addStretch(1);
    // No shortcut of its own: Return belongs to the screen inside, Escape is the sheet's own dismissal.
    close_ = new QPushButton(qt(l10n.text("COMMON.CLOSE")), this);
    close_->setObjectName(QStringLiteral("sheetClose"));
    close_->setAutoDefault(false);
    connect(close_, &QPushButton::clicked, this, &AdminSheet::dismiss);
    foot->addWidget(close_);
    layout->addLayout(foot);
}

} // namespace Korvane::Admin
