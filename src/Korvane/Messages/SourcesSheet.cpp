// How the sources sheet lists an answer's web addresses and files and opens the addresses.

#include "Korvane/Messages/SourcesSheet.h"

#include "Korvane/FileRules/FileKinds.h"
#include "Korvane/Localisation/L10n.h"
#include "Korvane/Messages/MarkdownLinks.h"
#include "Korvane/Messages/PromptAttachments.h"
#include "Korvane/Widgets/ActivatableRows.h"
#include "Korvane/Widgets/CaptionLabel.h"
#include "Korvane/Widgets/OneLineLabel.h"
#include "Korvane/Widgets/SymbolIcon.h"

#include <QClipboard>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

namespace Korvane {

namespace {
QString translated(const char* key)
{
    return QString::fromStdString(L10n::shared().text(key));
}
constexpr int urlRole = Qt::UserRole + 1;
} // namespace

SourcesSheet::SourcesSheet(const std::vector<std::string>& urls, const std::vector<std::string>& files, QWidget* parent)
    : QDialog(parent), m_list(new QListWidget(this)), m_opener([](const QUrl& url) { QDesktopServices::openUrl(url); })
{
    setFixedSize(520, 420);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSpacing(12);
    auto* title = new QLabel(translated("PENDING_MESSAGE.SOURCES"), this);
    title->setFont(headlineFont(title->font()));
    layout->addWidget(title);
    m_list->setMinimumHeight(200);
    exposeActivatableRows(*m_list);
    m_list->setAccessibleName(title->text());
    layout->addWidget(m_list, 1);

    auto addHeader = [this](const QString& text) {
        auto* item = new QListWidgetItem(text, m_list);
        QFont font = item->font();
        font.setBold(true);
        item->setFont(font);
        item->setFlags(Qt::ItemIsEnabled);
    };
    if (!urls.empty()) {
        addHeader(translated("NATIVE.CHAT.SOURCES_WEB"));
        for (const std::string& text : urls) {
            // A string that is not a URL shows no row at all; its section stays.
            const QString written = QString::fromStdString(text);
            const QUrl url(written, QUrl::StrictMode);
            if (!url.isValid() || written.contains(u' '))
                continue;
            addWebRow(url.host().isEmpty() ? written : url.host(), written);
        }
    }
    if (!files.empty()) {
        addHeader(translated("SHARED.SIDENAV.FILES"));
        for (const std::string& name : files) {
            // Each file with the symbol of its kind, as on the prompt's chips.
            const QIcon kind = symbolIcon(fileKindSymbol(name), style());
            auto* item = new QListWidgetItem(kind, QString::fromStdString(name), m_list);
            item->setFlags(Qt::ItemIsEnabled);
        }
    }
    m_list->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_list, &QListWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        QMenu* menu = rowMenu(m_list->row(m_list->itemAt(at)), this);
        if (!menu) return;
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->popup(m_list->viewport()->mapToGlobal(at));
    });
    // One press opens a link once: a click activates the row under every style, so activation (click,
    // Return or an assistive press) is the only path, and a double-click does not open it twice.
    m_list->setStyleSheet(QStringLiteral("QListWidget { activate-on-singleclick: 1; }"));
    connect(m_list, &QListWidget::itemActivated, this, [this](QListWidgetItem* item) { activate(m_list->row(item)); });

    auto* footer = new QHBoxLayout;
    footer->addStretch(1);
    auto* close = new QPushButton(translated("COMMON.CLOSE"), this);
    close->setDefault(true);
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
    footer->addWidget(close);
    layout->addLayout(footer);
}

void SourcesSheet::addWebRow(const QString& host, const QString& written)
{
    // The host in the callout size over the whole address, smaller and secondary, cut in its middle
    // at the row's width.
    auto* row = new QWidget;
    auto* lines = new QVBoxLayout(row);
    lines->setContentsMargins(4, 3, 4, 3);
    lines->setSpacing(2);
    auto* hostLine = new QLabel(host, row);
    hostLine->setTextFormat(Qt::PlainText);
    hostLine->setFont(calloutFont(hostLine->font()));
    lines->addWidget(hostLine);
    auto* addressLine = new OneLineLabel(row);
    addressLine->setElideMode(Qt::ElideMiddle);
    addressLine->setFont(captionFont(addressLine->font()));
    addressLine->setForegroundRole(QPalette::PlaceholderText);
    addressLine->setFullText(written);
    lines->addWidget(addressLine);

    auto* item = new QListWidgetItem(m_list);
    item->setData(urlRole, written);
    item->setData(Qt::AccessibleTextRole, host);
    item->setToolTip(written);
    item->setSizeHint(QSize(0, row->sizeHint().height()));
    m_list->setItemWidget(item, row);
}

QMenu* SourcesSheet::rowMenu(int row, QWidget* parent) const
{
    QListWidgetItem* item = m_list->item(row);
    if (!item || !item->data(urlRole).isValid()) return nullptr;
    auto* menu = new QMenu(parent);
    const QString written = item->data(urlRole).toString();
    menu->addAction(translated("MESSAGE.COPY"), menu, [written] { QGuiApplication::clipboard()->setText(written); });
    return menu;
}

void SourcesSheet::activate(int row)
{
    QListWidgetItem* item = m_list->item(row);
    if (!item || !item->data(urlRole).isValid())
        return;
    if (const auto url = validatedLinkURLFromText(item->data(urlRole).toString()))
        m_opener(*url);
}

} // namespace Korvane
