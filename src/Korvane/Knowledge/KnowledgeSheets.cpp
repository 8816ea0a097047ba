// How the Markdown and web sheets are built, and which address an entry opens in a web sheet.

#include "Korvane/Knowledge/KnowledgeSheets.h"

#include "Korvane/Localisation/L10n.h"
#include "Korvane/Messages/MarkdownLinks.h"
#include "Korvane/Messages/MarkdownView.h"
#include "Korvane/Widgets/AddressOpening.h"
#include "Korvane/Widgets/SymbolIcon.h"

#include <QClipboard>
#include <QColor>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>
#include "KnowledgeContentParts.h"

namespace Korvane {

// Builds two dialogs, one for a Markdown document that arrives later and one for a web page, along
// with the helpers that copy text and pick an entry's address. The Markdown sheet lays out its
// document, error and progress widgets first, then asks its loader for the text; the answer goes
// to showMarkdown or showFailure, which reveal the matching widget and hide the progress. The web
// sheet always gets its header and gets a page view only when an engine is available. Addresses
// for the browser pass a web address check first.
void MarkdownSheet::build(const QString& title, L10n& l10n)
{
    setObjectName(QStringLiteral("markdownSheet"));
    setWindowTitle(title);
    setMinimumSize(640, 520);
    resize(640, 560);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* header = new QHBoxLayout;
    header->setContentsMargins(16, 16, 16, 16);
    title_ = new QLabel(title, this);
    auto font = title_->font();
    font.setPointSizeF(font.pointSizeF() * 1.5);
    font.setWeight(QFont::DemiBold);
    title_->setFont(font);
    // Plain text, so a title containing markup is shown as typed and not rendered.
    title_->setTextFormat(Qt::PlainText);
    title_->setWordWrap(true);
    // Leaves room for two lines, measured after the larger font is set; a longer title is cut off
    // there.
    title_->setMaximumHeight(title_->fontMetrics().lineSpacing() * 2);
    header->addWidget(title_, 1);
    copy_ = new QToolButton(this);
    copy_->setObjectName(QStringLiteral("markdownSheetCopy"));
    copy_->setIcon(symbolIcon("doc.on.doc"));
    copy_->setToolTip(qt(l10n.text("MESSAGE.COPY")));
    copy_->setAccessibleName(copy_->toolTip());
    copy_->setAutoRaise(true);
    // Hidden until showMarkdown has stored a text to copy.
    copy_->setVisible(false);
    // Reads markdown_ at the moment of the click, so it copies the Markdown source, not the
    // rendered text.
    connect(copy_, &QToolButton::clicked, this, [this] { copyToPasteboard(markdown_); });
    header->addWidget(copy_, 0, Qt::AlignTop);
    // Escape closes the sheet as this button does.
    close_ = new QPushButton(qt(l10n.text("COMMON.CLOSE")), this);
    close_->setObjectName(QStringLiteral("markdownSheetClose"));
    // Push buttons in a dialog are auto-default unless told otherwise, and Return would then close
    // the sheet.
    close_->setAutoDefault(false);
    connect(close_, &QPushButton::clicked, this, &QDialog::reject);
    header->addWidget(close_, 0, Qt::AlignTop);
    layout->addLayout(header);
    auto* divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Sunken);
    layout->addWidget(divider);

    // The body, at most 760 wide, centred: the document, else its failure, else the progress.
    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("markdownSheetScroll"));
    // Lets the page follow the width of the viewport, so the text wraps instead of scrolling
    // sideways.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    // Always on, so the text does not change width when a document grows past the visible height.
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    auto* page = new QWidget(scroll);
    auto* centred = new QHBoxLayout(page);
    centred->setContentsMargins(0, 0, 0, 0);
    auto* body = new QWidget(page);
    // 760 for the text plus the 24 margin on either side, 808 in all.
    body->setMaximumWidth(760 + 48);
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(24, 24, 24, 24);
    document_ = new MarkdownView(body);
    document_->setObjectName(QStringLiteral("markdownSheetDocument"));
    document_->hide();
    column->addWidget(document_);
    error_ = new QLabel(body);
    error_->setObjectName(QStringLiteral("markdownSheetError"));
    error_->setWordWrap(true);
    error_->setTextFormat(Qt::PlainText);
    auto red = error_->palette();
    red.setColor(QPalette::WindowText, QColor(0xd7, 0x26, 0x1e));
    error_->setPalette(red);
    error_->hide();
    column->addWidget(error_);
    auto* progress = new QProgressBar(body);
    progress->setObjectName(QStringLiteral("markdownSheetProgress"));
    // An empty range makes the bar show activity without a percentage.
    progress->setRange(0, 0);
    progress->setTextVisible(false);
    progress->setFixedWidth(120);
    progress->setAccessibleName(qt(l10n.text("KENNISBANK.LOADING")));
    progress_ = progress;
    column->addWidget(progress_, 0, Qt::AlignLeading);
    // Takes up the spare height, so a short document, the error or the progress stays at the top.
    column->addStretch(1);
    centred->addWidget(body, 1);
    scroll->setWidget(page);
    layout->addWidget(scroll, 1);
}

// The step for a load that succeeded: it keeps the source for the copy button, swaps the progress
// for the document and marks the sheet as loaded.
void MarkdownSheet::showMarkdown(const QString& title, const QString& markdown)
{
    title_->setText(title);
    markdown_ = markdown;
    document_->setSource(markdown_);
    document_->show();
    progress_->hide();
    copy_->setVisible(true);
    loaded_ = true;
}

// Leaves the copy button hidden and loaded_ untouched, as there is no document.
void MarkdownSheet::showFailure(const QString& text)
{
    error_->setText(text);
    error_->show();
    progress_->hide();
}

// isHidden tells whether the label itself was hidden, while isVisible would also be false as long
// as the sheet is not on screen. So a failure can be read before the sheet is shown.
QString MarkdownSheet::error() const { return error_->isHidden() ? QString() : error_->text(); }

MarkdownSheet::MarkdownSheet(const QString& title, Load load, L10n& l10n, QWidget* parent)
    : QDialog(parent), titleText_(title), load_(std::move(load))
{
    // Has to come before the load: the loader may answer at once, and the answer uses the widgets
    // made here.
    build(title, l10n);
    loadMarkdown();
}

void MarkdownSheet::loadMarkdown()
{
    // The sheet can be closed and destroyed while the load runs; the null QPointer then drops the
    // answer. Otherwise the expected holds either the Markdown or the text of the failure.
    load_([sheet = QPointer<MarkdownSheet>(this)](std::expected<QString, QString> result) {
        if (!sheet) return;
        if (!result) return sheet->showFailure(result.error());
        sheet->showMarkdown(sheet->titleText_, *result);
    });
}

// Replaces what the clipboard held, also when the text is empty.
void copyToPasteboard(const QString& text)
{
    QGuiApplication::clipboard()->setText(text);
}

WebSheet::WebSheet(const QString& title, const QUrl& address, L10n& l10n, QWidget* parent)
    : QDialog(parent), url_(address), l10n_(l10n)
{
    setObjectName(QStringLiteral("webSheet"));
    setWindowTitle(title);
    setMinimumSize(820, 620);
    resize(900, 640);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* header = new QHBoxLayout;
    header->setContentsMargins(12, 12, 12, 12);
    auto* heading = new QLabel(title, this);
    // Keeps markup in the title from being rendered in the heading.
    heading->setTextFormat(Qt::PlainText);
    auto font = heading->font();
    font.setBold(true);
    heading->setFont(font);
    header->addWidget(heading, 1);
    auto* external = new QPushButton(symbolIcon("safari"), qt(l10n.text("ADMIN.DOCUMENTATIE_CARD.OPEN_EXTERNAL_LINK")), this);
    external->setObjectName(QStringLiteral("webSheetOpenExternal"));
    // Neither header button is auto-default, so Return does not open the browser or close the
    // sheet.
    external->setAutoDefault(false);
    connect(external, &QPushButton::clicked, this, &WebSheet::openInBrowser);
    header->addWidget(external);
    auto* close = new QPushButton(qt(l10n.text("COMMON.CLOSE")), this);
    close->setObjectName(QStringLiteral("webSheetClose"));
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
    close->setAutoDefault(false);
    header->addWidget(close);
    layout->addLayout(header);
    auto* divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Sunken);
    layout->addWidget(divider);
    // Off the record: no cookies or cache outlive the sheet. Without the engine's module the sheet
    // stays blank but for its header, whose button still opens the page in the desktop's browser.
    const auto engine = WebViews::engine();
    // view_ stays null in this case, which is why view() tests it.
    if (!engine) return;
    view_ = std::make_unique<WebView>(**engine, address, this, this, this);
    layout->addWidget(view_->widget(), 1);
}

// The page goes (with its view) before its profile, a child of the sheet.
WebSheet::~WebSheet() = default;

// Null when the sheet was built without an engine, so callers must check the result.
QWebEngineView* WebSheet::view() const
{
    return view_ ? view_->engineView() : nullptr;
}

// Opens url_, the address given to the constructor, and needs no page view, so it also works when
// the sheet is blank.
void WebSheet::openInBrowser()
{
    // Only a web page goes to the browser; any other address does nothing.
    if (const auto page = validatedWebURL(url_)) Korvane::openAddress(*page, this, l10n_);
}

// Gives the entry's address only if its data has a "link" text that passes the check; without that
// member, or with a text that fails, the result is empty.
std::optional<QUrl> webAddress(const KnowledgeEntry& entry)
{
    // A web page over http or https, with a host and without a user name or password.
    const auto* link = textMember(entry.data, "link");
    return link ? validatedWebURLFromText(qt(*link)) : std::nullopt;
}

} // namespace Korvane
