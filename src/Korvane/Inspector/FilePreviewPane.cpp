// How the inspector's file preview lays out its header and chooses the preview of a file.

#include "Korvane/Inspector/FilePreviewPane.h"

#include "Korvane/Inspector/OfficePDFPreview.h"
#include "Korvane/Inspector/PreviewPlaceholder.h"
#include "Korvane/Inspector/QuickLookPreview.h"
#include "Korvane/Inspector/SpreadsheetPreview.h"
#include "Korvane/Localisation/L10n.h"
#include "Korvane/Widgets/RevealInFileManager.h"
#include "Korvane/Widgets/SymbolIcon.h"
#include "ToolsOffice/OfficePreview.h"

#include <QDesktopServices>
#include <QFile>
#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QImageReader>
#include <QLabel>
#include <QStringDecoder>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

namespace Korvane {

namespace {

// Picks a preview from a file's suffix, image format or first bytes, and builds the pane around
// it. At most one of spreadsheet_ and document_ is set; the state queries ask that one, and a pane
// with neither counts as ready and not failed. The header keeps its own file, apart from path_, so
// it can move ahead to a newer file while the old preview stays.
bool looksLikeText(const QByteArray& head)
{
    // A zero byte marks the file as binary. UTF-16 text with Latin letters is refused by this too,
    // while an empty file passes as text.
    if (head.contains('\0')) return false;
    QStringDecoder decoder(QStringDecoder::Utf8);
    (void)decoder.decode(head);
    // A cut multi-byte character at the end is no reason to refuse the file.
    return !decoder.hasError() || head.size() >= 4096;
}

} // namespace

// Suffixes are tried before contents, so a delimited text file listed as a workbook becomes a grid
// and not plain text. Only the part after the last dot counts, in lower case: "Plan.v2.XLSX" gives
// "xlsx".
FilePreviewPane::Kind FilePreviewPane::kindOf(const std::string& path)
{
    const QFileInfo info(QString::fromStdString(path));
    const std::string suffix = info.suffix().toLower().toStdString();
    // Workbooks get the grid first; the other Office files their drawn pages.
    if (ToolsOffice::OfficePreview::workbookExtensions().contains(suffix)) return Kind::table;
    if (ToolsOffice::OfficePreview::pdfExtensions().contains(suffix)) return Kind::office;
    if (suffix == "pdf") return Kind::pdf;
    if (!QImageReader::imageFormat(info.filePath()).isEmpty()) return Kind::image;
    QFile file(info.filePath());
    // A missing or unreadable file ends here as other, unless its suffix has already settled the
    // kind.
    if (!file.open(QIODevice::ReadOnly)) return Kind::other;
    return looksLikeText(file.read(4096)) ? Kind::text : Kind::other;
}

FilePreviewPane::FilePreviewPane(const std::string& path, std::function<void()> onBack, L10n& l10n, QWidget* parent,
                                 int sheet)
    : QWidget(parent), path_(path), kind_(kindOf(path))
{
    const QString filePath = QString::fromStdString(path);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* bar = new QHBoxLayout();
    bar->setContentsMargins(10, 10, 10, 10);
    auto* back = new QToolButton(this);
    back->setIcon(symbolIcon("chevron.left"));
    back->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    back->setText(QString::fromStdString(l10n.text("DESKTOP_FILE_VIEWER.BACK_TO_FILES")));
    back->setObjectName(QStringLiteral("backToFiles"));
    back->setAutoRaise(true);
    // Calling an empty std::function throws, so the caller must pass a real onBack.
    connect(back, &QToolButton::clicked, this, [onBack = std::move(onBack)] { onBack(); });
    bar->addWidget(back);
    name_ = new QLabel(this);
    name_->setObjectName(QStringLiteral("fileName"));
    name_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    auto bold = name_->font();
    bold.setBold(true);
    name_->setFont(bold);
    bar->addWidget(name_, 1);
    // Must come after name_ is made, since it writes the label.
    showHeaderOf(path);
    const auto action = [this, bar](const char* objectName, std::string_view symbol, const std::string& tooltip) {
        auto* button = new QToolButton(this);
        button->setObjectName(QString::fromLatin1(objectName));
        button->setIcon(symbolIcon(symbol));
        button->setToolTip(QString::fromStdString(tooltip));
        button->setAccessibleName(button->toolTip());
        button->setAutoRaise(true);
        bar->addWidget(button);
        return button;
    };
    // headerFile_ is read at the click, not captured now, so the button follows later calls of
    // showHeaderOf().
    connect(action("openDefaultApp", "arrow.up.forward.app", l10n.text("DESKTOP_FILE_VIEWER.OPEN_DEFAULT_APP")),
            &QToolButton::clicked, this, [this] { QDesktopServices::openUrl(QUrl::fromLocalFile(headerFile_)); });
    connect(action("showInFolder", "folder", l10n.text("DESKTOP_FILE_VIEWER.SHOW_IN_FINDER")), &QToolButton::clicked,
            this, [this] { revealInFileManager({headerFile_.toStdString()}); });
    layout->addLayout(bar);
    auto* divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Plain);
    divider->setForegroundRole(QPalette::Mid);
    layout->addWidget(divider);

    // kind_ is already set from the suffix at this point, so a missing workbook still reports
    // Kind::table. Both preview pointers stay null, however, so reads() is false and isReady() is
    // true.
    if (!QFileInfo::exists(filePath)) {
        layout->addWidget(previewPlaceholder("questionmark.folder", l10n.text("DESKTOP_FILE_VIEWER.ERRORS.NOT_FOUND"), {}, this), 1);
        return;
    }
    if (kind_ == Kind::table) {
        spreadsheet_ = new SpreadsheetPreview(path, cellWidth, headerWidth, l10n, this, sheet);
        // Connected before load() is called, so that no signal sent during the load is missed.
        connect(spreadsheet_, &SpreadsheetPreview::loaded, this, &FilePreviewPane::ready);
        connect(spreadsheet_, &SpreadsheetPreview::activeChosen, this, &FilePreviewPane::sheetChosen);
        layout->addWidget(spreadsheet_, 1);
        spreadsheet_->load();
    } else if (kind_ == Kind::office) {
        document_ = new OfficePDFPreview(path, l10n, this);
        connect(document_, &OfficePDFPreview::loaded, this, &FilePreviewPane::ready);
        layout->addWidget(document_, 1);
        document_->load();
    } else {
        // Images, PDFs, text and the rest come here. This branch never emits ready(), so callers
        // should ask isReady() before waiting for the signal.
        layout->addWidget(new QuickLookPreview(path, l10n, this), 1);
    }
}

// Leaves path_, kind_ and the preview untouched; only the label and the target of the two system
// buttons change.
void FilePreviewPane::showHeaderOf(const std::string& file)
{
    headerFile_ = QString::fromStdString(file);
    name_->setText(QFileInfo(headerFile_).fileName());
}

int FilePreviewPane::sheet() const { return spreadsheet_ ? spreadsheet_->active() : 0; }

void FilePreviewPane::setSheet(int sheet)
{
    if (spreadsheet_) spreadsheet_->setActive(sheet);
}

// A failure counts as ready too: the wait is over once there is content or a failure to show.
bool FilePreviewPane::isReady() const
{
    if (spreadsheet_) return spreadsheet_->workbook() || spreadsheet_->failed();
    if (document_) return document_->document() || document_->failed();
    return true;
}

bool FilePreviewPane::readingThrew() const
{
    if (spreadsheet_) return spreadsheet_->readingThrew();
    if (document_) return document_->drawingThrew();
    return false;
}

// Content outweighs a failure: a preview that still holds a workbook or document is not reported
// as failed, even if its failed() is true.
bool FilePreviewPane::hasFailed() const
{
    if (spreadsheet_) return !spreadsheet_->workbook() && spreadsheet_->failed();
    if (document_) return !document_->document() && document_->failed();
    return false;
}

} // namespace Korvane
