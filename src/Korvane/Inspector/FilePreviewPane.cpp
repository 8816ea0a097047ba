// How the inspector previews each kind of file of the chat's folder.

#include "Korvane/Inspector/FilePreviewPane.h"

#include "Korvane/Localisation/L10n.h"
#include "Korvane/Widgets/RevealInFileManager.h"
#include "Korvane/Widgets/SymbolIcon.h"
#include "PDFViews/PDFViews.h"
#include "ToolsOffice/OfficePreview.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QFile>
#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QAbstractTableModel>
#include <QHeaderView>
#include <QImageReader>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QStringDecoder>
#include <QTabWidget>
#include <QTableView>
#include <QThreadPool>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>
#include <cctype>
#include <charconv>

namespace Korvane {

namespace {

bool looksLikeText(const QByteArray& head)
{
    if (head.contains('\0')) return false;
    QStringDecoder decoder(QStringDecoder::Utf8);
    (void)decoder.decode(head);
    // A cut multi-byte character at the end is no reason to refuse the file.
    return !decoder.hasError() || head.size() >= 4096;
}

} // namespace

bool FilePreviewPane::isNumber(const std::string& cell)
{
    // A decimal comma counts as a point; the whole text must be the number, without spaces.
    std::string text = cell;
    std::replace(text.begin(), text.end(), ',', '.');
    if (text.empty() || std::isspace(static_cast<unsigned char>(text.front()))) return false;
    double value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error == std::errc() && end == text.data() + text.size()) return true;
    // from_chars takes no leading "+", which a number may carry.
    if (text.front() != '+' || text.size() < 2 || text[1] == '-' || text[1] == '+') return false;
    const auto [rest, restError] = std::from_chars(text.data() + 1, text.data() + text.size(), value);
    return restError == std::errc() && rest == text.data() + text.size();
}

namespace {

// An empty state: the symbol, the title and, when there is one, the description as it came.
QWidget* placeholder(std::string_view symbol, const std::string& title, const std::string& description, QWidget* parent)
{
    auto* box = new QWidget(parent);
    box->setObjectName(QStringLiteral("previewPlaceholder"));
    auto* column = new QVBoxLayout(box);
    column->addStretch(1);
    auto* icon = new QLabel(box);
    icon->setPixmap(symbolPixmap(symbol, 32, box->palette().color(QPalette::PlaceholderText), box->devicePixelRatioF()));
    icon->setAlignment(Qt::AlignCenter);
    column->addWidget(icon);
    auto* heading = new QLabel(QString::fromStdString(title), box);
    heading->setObjectName(QStringLiteral("placeholderTitle"));
    heading->setAlignment(Qt::AlignCenter);
    heading->setWordWrap(true);
    auto font = heading->font();
    font.setBold(true);
    heading->setFont(font);
    column->addWidget(heading);
    if (!description.empty()) {
        auto* detail = new QLabel(QString::fromStdString(description), box);
        detail->setObjectName(QStringLiteral("placeholderDescription"));
        detail->setAlignment(Qt::AlignCenter);
        detail->setWordWrap(true);
        detail->setForegroundRole(QPalette::PlaceholderText);
        column->addWidget(detail);
    }
    column->addStretch(1);
    return box;
}

// One sheet's cells, each made as the grid draws it: a sheet holds up to 1000 rows of 100 cells.
class SheetGridModel final : public QAbstractTableModel {
public:
    SheetGridModel(std::vector<std::vector<std::string>> rows, QObject* parent)
        : QAbstractTableModel(parent), rows_(std::move(rows)),
          columns_(rows_.empty() ? 0 : static_cast<int>(rows_.front().size()))
    {
    }

    int rowCount(const QModelIndex& parent) const override { return parent.isValid() ? 0 : static_cast<int>(rows_.size()); }
    int columnCount(const QModelIndex& parent) const override { return parent.isValid() ? 0 : columns_; }

    QVariant data(const QModelIndex& index, int role) const override
    {
        const auto& row = rows_[static_cast<std::size_t>(index.row())];
        if (static_cast<std::size_t>(index.column()) >= row.size()) return {};
        const auto& text = row[static_cast<std::size_t>(index.column())];
        if (role == Qt::DisplayRole || role == Qt::ToolTipRole) return text.empty() ? QVariant() : QVariant(QString::fromStdString(text));
        if (role == Qt::TextAlignmentRole)
            return QVariant::fromValue(Qt::Alignment(Qt::AlignVCenter | (FilePreviewPane::isNumber(text) ? Qt::AlignRight : Qt::AlignLeft)));
        return {};
    }

    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        if (role != Qt::DisplayRole) return QAbstractTableModel::headerData(section, orientation, role);
        if (orientation == Qt::Horizontal) return QString::fromStdString(ToolsOffice::OfficePreview::columnName(section));
        return section + 1;
    }

private:
    std::vector<std::vector<std::string>> rows_;
    int columns_ = 0;
};

} // namespace

FilePreviewPane::Kind FilePreviewPane::kindOf(const std::string& path)
{
    const QFileInfo info(QString::fromStdString(path));
    const QString suffix = info.suffix().toLower();
    if (suffix == u"pdf") return Kind::pdf;
    // Workbooks get the table preview first; the other Office files their drawn pages.
    if (ToolsOffice::OfficePreview::spreadsheetExtensions().contains(suffix.toStdString())) return Kind::table;
    if (ToolsOffice::OfficePreview::documentExtensions().contains(suffix.toStdString())) return Kind::office;
    if (!QImageReader::imageFormat(info.filePath()).isEmpty()) return Kind::image;
    QFile file(info.filePath());
    if (!file.open(QIODevice::ReadOnly)) return Kind::other;
    return looksLikeText(file.read(4096)) ? Kind::text : Kind::other;
}

FilePreviewPane::FilePreviewPane(const std::string& path, std::function<void()> onBack, L10n& l10n, QWidget* parent,
                                 int sheet)
    : QWidget(parent), path_(path), kind_(kindOf(path)), sheet_(std::max(0, sheet)), l10n_(&l10n)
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
    connect(back, &QToolButton::clicked, this, [onBack = std::move(onBack)] { onBack(); });
    bar->addWidget(back);
    auto* name = new QLabel(QFileInfo(filePath).fileName(), this);
    name->setObjectName(QStringLiteral("fileName"));
    name->setTextInteractionFlags(Qt::TextSelectableByMouse);
    auto bold = name->font();
    bold.setBold(true);
    name->setFont(bold);
    bar->addWidget(name, 1);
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
    connect(action("openDefaultApp", "arrow.up.forward.app", l10n.text("DESKTOP_FILE_VIEWER.OPEN_DEFAULT_APP")),
            &QToolButton::clicked, this, [filePath] { QDesktopServices::openUrl(QUrl::fromLocalFile(filePath)); });
    connect(action("showInFolder", "folder", l10n.text("DESKTOP_FILE_VIEWER.SHOW_IN_FINDER")), &QToolButton::clicked,
            this, [filePath] { revealInFileManager({filePath.toStdString()}); });
    layout->addLayout(bar);
    auto* divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Plain);
    divider->setForegroundRole(QPalette::Mid);
    layout->addWidget(divider);

    if (!QFileInfo::exists(filePath)) {
        layout->addWidget(placeholder("questionmark.folder", l10n.text("DESKTOP_FILE_VIEWER.ERRORS.NOT_FOUND"), {}, this), 1);
        return;
    }
    switch (kind_) {
    case Kind::image: {
        QImageReader reader(filePath);
        reader.setAutoTransform(true);
        auto* label = new QLabel(this);
        label->setAlignment(Qt::AlignCenter);
        const QImage image = reader.read();
        if (image.isNull())
            label->setText(QString::fromStdString(l10n.text("DESKTOP_FILE_VIEWER.NO_PREVIEW")));
        else
            label->setPixmap(QPixmap::fromImage(image.width() > 1600 ? image.scaledToWidth(1600, Qt::SmoothTransformation)
                                                                     : image));
        auto* scroll = new QScrollArea(this);
        scroll->setWidget(label);
        scroll->setWidgetResizable(true);
        layout->addWidget(scroll, 1);
        break;
    }
    case Kind::pdf: {
        const auto* viewer = PDFViews::viewerOrNone("Inspector");
        if (!viewer) {
            auto* none = new QLabel(QString::fromStdString(l10n.text("DESKTOP_FILE_VIEWER.NO_PREVIEW")), this);
            none->setAlignment(Qt::AlignCenter);
            layout->addWidget(none, 1);
            break;
        }
        // A file that does not load leaves the view empty, as a document without pages.
        auto* view = viewer->view(this);
        viewer->load(view, filePath);
        layout->addWidget(view, 1);
        break;
    }
    case Kind::text: {
        QFile file(filePath);
        QString text;
        if (file.open(QIODevice::ReadOnly)) text = QString::fromUtf8(file.read(textLimit));
        auto* view = new QPlainTextEdit(text, this);
        view->setReadOnly(true);
        view->setLineWrapMode(QPlainTextEdit::WidgetWidth);
        layout->addWidget(view, 1);
        break;
    }
    case Kind::office:
    case Kind::table: {
        // A busy indicator in the middle of the pane until the first result; a screen reader says what it waits for.
        auto* waiting = new QWidget(this);
        waiting->setObjectName(QStringLiteral("previewBusy"));
        auto* centre = new QVBoxLayout(waiting);
        auto* busy = new QProgressBar(waiting);
        busy->setRange(0, 0);
        busy->setTextVisible(false);
        busy->setFixedSize(120, 6);
        busy->setAccessibleName(QString::fromStdString(l10n.text("DESKTOP_FILE_VIEWER.PREPARING_PREVIEW")));
        centre->addWidget(busy, 0, Qt::AlignCenter);
        layout->addWidget(waiting, 1);
        placeholder_ = waiting;
        startOfficePreview(filePath, l10n);
        break;
    }
    case Kind::other: {
        auto* none = new QLabel(QString::fromStdString(l10n.text("DESKTOP_FILE_VIEWER.NO_PREVIEW")), this);
        none->setAlignment(Qt::AlignCenter);
        layout->addWidget(none, 1);
        auto* open = new QPushButton(QString::fromStdString(l10n.text("DESKTOP_FILE_VIEWER.OPEN_DEFAULT_APP")), this);
        connect(open, &QPushButton::clicked, this, [filePath] { QDesktopServices::openUrl(QUrl::fromLocalFile(filePath)); });
        layout->addWidget(open, 0, Qt::AlignHCenter);
        layout->addStretch(1);
        break;
    }
    }
}

int FilePreviewPane::sheet() const
{
    if (const auto* tabs = findChild<QTabWidget*>(QStringLiteral("sheets"))) return tabs->currentIndex();
    return kind_ == Kind::table ? sheet_ : 0;
}

void FilePreviewPane::replacePlaceholder(QWidget* content)
{
    if (!placeholder_) return;
    // The layout hands the placeholder's item back to the caller.
    delete layout()->replaceWidget(placeholder_, content);
    // Out of the layout it would stand over the header until its deletion comes round.
    placeholder_->hide();
    placeholder_->deleteLater();
    placeholder_ = nullptr;
    Q_EMIT ready();
}

void FilePreviewPane::showFailure(const std::string& message)
{
    if (!placeholder_) return;
    failed_ = true;
    // The failure's own description, as the reader gave it, under the translated title.
    replacePlaceholder(placeholder(kind_ == Kind::table ? "tablecells" : "doc.questionmark",
                                   l10n_->text("DESKTOP_FILE_VIEWER.ERRORS.PREVIEW_FAILED"), message, this));
}

void FilePreviewPane::showDrawnPages(const std::string& pdf)
{
    if (!placeholder_) return;
    const auto* viewer = PDFViews::viewerOrNone("Inspector");
    auto* view = viewer ? viewer->view(this) : nullptr;
    if (!view || viewer->load(view, QByteArray::fromStdString(pdf)) != PDFViews::Loaded::pages) {
        delete view;
        return showFailure(std::string());
    }
    replacePlaceholder(view);
}

void FilePreviewPane::startOfficePreview(const QString& filePath, L10n& l10n)
{
    using Drawn = std::expected<std::optional<std::string>, ToolsOffice::ToolsOfficeError>;
    using Table = std::expected<std::optional<ToolsOffice::PreviewWorkbook>, ToolsOffice::ToolsOfficeError>;
    QPointer<FilePreviewPane> self(this);
    const std::string path = filePath.toStdString();
    const bool table = kind_ == Kind::table;
    auto fail = [this](const std::string& message) { showFailure(message); };
    auto showPDF = [this, fail](Drawn drawn) {
        if (!drawn || !*drawn) return fail(drawn ? std::string() : drawn.error().message);
        showDrawnPages(**drawn);
    };
    auto showTable = [this, fail, &l10n, filePath](Table read) {
        if (!placeholder_) return;
        if (!read || !*read) return fail(read ? std::string() : read.error().message);
        const auto& workbook = **read;
        auto* content = new QWidget(this);
        auto* column = new QVBoxLayout(content);
        column->setContentsMargins(10, 10, 10, 10);
        column->setSpacing(8);
        const auto caption = [content](const QString& text) {
            auto* note = new QLabel(text, content);
            note->setWordWrap(true);
            note->setForegroundRole(QPalette::PlaceholderText);
            auto font = note->font();
            font.setPointSizeF(font.pointSizeF() * 0.85);
            note->setFont(font);
            return note;
        };
        const auto sheetView = [&](const ToolsOffice::PreviewSheet& sheet, QWidget* parent) {
            auto* page = new QWidget(parent);
            auto* stack = new QVBoxLayout(page);
            stack->setContentsMargins(0, 0, 0, 0);
            stack->setSpacing(8);
            // Under the sheets' picker, above the sheet: how many sheets were left out.
            if (workbook.omittedSheets > 0) {
                auto* omitted = caption(QString::fromStdString(l10n.text(
                    "DESKTOP_FILE_VIEWER.SHEETS_TRUNCATED",
                    {{"count", "50"}, {"total", std::to_string(workbook.omittedSheets + 50)}})));
                omitted->setObjectName(QStringLiteral("sheetsTruncated"));
                stack->addWidget(omitted);
            }
            const int rows = static_cast<int>(sheet.rows.size());
            if (rows == 0) {
                auto* empty = new QLabel(QString::fromStdString(l10n.text("DESKTOP_FILE_VIEWER.EMPTY_SHEET")), page);
                empty->setObjectName(QStringLiteral("emptySheet"));
                empty->setForegroundRole(QPalette::PlaceholderText);
                stack->addWidget(empty);
                stack->addStretch(1);
            } else {
                auto* grid = new QTableView(page);
                grid->setModel(new SheetGridModel(sheet.rows, grid));
                grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
                // Cells of 96 by 22 in the caption size, one line cut at its tail; row numbers 40 wide,
                // right-aligned; letters and numbers semibold. No column stretches to fill the pane.
                QFont small = grid->font();
                small.setPointSizeF(small.pointSizeF() * 0.85);
                grid->setFont(small);
                grid->setWordWrap(false);
                grid->setTextElideMode(Qt::ElideRight);
                grid->horizontalHeader()->setStretchLastSection(false);
                grid->horizontalHeader()->setDefaultSectionSize(96);
                grid->horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
                grid->verticalHeader()->setDefaultSectionSize(22);
                grid->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
                grid->verticalHeader()->setFixedWidth(40);
                grid->verticalHeader()->setDefaultAlignment(Qt::AlignRight | Qt::AlignVCenter);
                QFont semibold = small;
                semibold.setWeight(QFont::DemiBold);
                grid->horizontalHeader()->setFont(semibold);
                grid->verticalHeader()->setFont(semibold);
                grid->setObjectName(QStringLiteral("sheetGrid"));
                grid->setAccessibleName(sheet.name.empty() ? QFileInfo(filePath).fileName() : QString::fromStdString(sheet.name));
                stack->addWidget(grid, 1);
            }
            if (sheet.truncated) stack->addWidget(caption(QString::fromStdString(l10n.text("DESKTOP_FILE_VIEWER.TABLE_TRUNCATED"))));
            return page;
        };
        // The sheet carried over stays within this workbook, so a later workbook opens where this one stood.
        sheet_ = std::min(sheet_, std::max(static_cast<int>(workbook.sheets.size()) - 1, 0));
        // One sheet stands alone; two or more get their picker.
        if (workbook.sheets.size() >= 2) {
            auto* tabs = new QTabWidget(content);
            tabs->setObjectName(QStringLiteral("sheets"));
            tabs->setAccessibleName(QString::fromStdString(l10n.text("DESKTOP_FILE_VIEWER.SHEETS")));
            for (const auto& sheet : workbook.sheets)
                tabs->addTab(sheetView(sheet, tabs), sheet.name.empty() ? QStringLiteral("1") : QString::fromStdString(sheet.name));
            tabs->setCurrentIndex(std::min(sheet_, tabs->count() - 1));
            column->addWidget(tabs, 1);
        } else if (!workbook.sheets.empty()) {
            column->addWidget(sheetView(workbook.sheets.front(), content), 1);
        }
        replacePlaceholder(content);
    };
    // The pane is looked at only on the main thread, where it is deleted: this thread could otherwise
    // post to a pane deleted between its look and the post.
    QThreadPool::globalInstance()->start([self, path, table, showPDF, showTable]() mutable {
        if (table) {
            auto read = ToolsOffice::OfficePreview::workbook(path);
            QMetaObject::invokeMethod(QCoreApplication::instance(), [self, showTable, read = std::move(read)]() mutable {
                if (self) showTable(std::move(read));
            }, Qt::QueuedConnection);
        } else {
            auto drawn = ToolsOffice::OfficePreview::pdfData(path);
            QMetaObject::invokeMethod(QCoreApplication::instance(), [self, showPDF, drawn = std::move(drawn)]() mutable {
                if (self) showPDF(std::move(drawn));
            }, Qt::QueuedConnection);
        }
    });
}

} // namespace Korvane
