// How the sources sheet lists an answer's web addresses and files and opens the addresses.

#include "Korvane/Messages/SourcesSheet.h"

#include "Korvane/FileRules/FileKinds.h"
#include "Korvane/Localisation/L10n.h"
#include "Korvane/Messages/MarkdownLinks.h"
#include "Korvane/Messages/PromptAttachments.h"
#include "Korvane/Widgets/ActivatableRows.h"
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
    QFont headline = title->font();
    headline.setBold(true);
    title->setFont(headline);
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
    std::vector<std::pair<QString, QString>> webRows;
    for (const std::string& text : urls) {
        // A string that is not a URL shows no row at all.
        const QString written = QString::fromStdString(text);
        const QUrl url(written, QUrl::StrictMode);
        if (!url.isValid() || written.contains(u' '))
            continue;
        webRows.emplace_back(url.host().isEmpty() ? written : url.host(), written);
    }
    if (!webRows.empty()) {
        addHeader(translated("NATIVE.CHAT.SOURCES_WEB"));
        for (const auto& [host, written] : webRows) {
            auto* item = new QListWidgetItem(host + u'\n' + fontMetrics().elidedText(written, Qt::ElideMiddle, 440), m_list);
            item->setData(urlRole, written);
            item->setToolTip(written);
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
    connect(m_list, &QListWidget::itemActivated, this, [this](QListWidgetItem* item) { activate(m_list->row(item)); });
    connect(m_list, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) { activate(m_list->row(item)); });

    auto* footer = new QHBoxLayout;
    footer->addStretch(1);
    auto* close = new QPushButton(translated("COMMON.CLOSE"), this);
    close->setDefault(true);
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
    footer->addWidget(close);
    layout->addLayout(footer);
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
