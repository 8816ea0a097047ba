#include "Korvane/Admin/Assistants/AssistantsAdminScreen.h"

#include "Korvane/Admin/AdminConsoleDestination.h"
#include "Korvane/Groups/GroupRecords.h"
#include "Korvane/Localisation/L10n.h"

#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace Korvane::Admin {

AssistantsAdminScreen::AssistantsAdminScreen(NativeAdminModel& model, L10n& l10n, QWidget* parent)
    : QWidget(parent), model_(model), l10n_(l10n)
{
    setObjectName(QStringLiteral("assistantsAdminScreen"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* title = new QLabel(text("ADMIN.ASSISTENTEN.TITLE"), this);
    auto font = title->font();
    font.setBold(true);
    font.setPointSizeF(font.pointSizeF() * 1.15);
    title->setFont(font);
    layout->addWidget(title);
    search_ = new QLineEdit(this);
    search_->setPlaceholderText(text("COMMON.SEARCH"));
    search_->setClearButtonEnabled(true);
    search_->setMaximumWidth(760);
    layout->addWidget(search_);
    progress_ = new QLabel(text("COMMON.LOADING"), this);
    progress_->setForegroundRole(QPalette::PlaceholderText);
    layout->addWidget(progress_);
    error_ = new QLabel(this);
    error_->setWordWrap(true);
    error_->setStyleSheet(QStringLiteral("color: #c62828;"));
    layout->addWidget(error_);
    retry_ = new QPushButton(text("DOCUMENT_PREVIEW.RETRY"), this);
    layout->addWidget(retry_, 0, Qt::AlignLeading);
    list_ = new QListWidget(this);
    list_->setObjectName(QStringLiteral("assistantsAdminRows"));
    list_->setMaximumWidth(760);
    list_->setSelectionMode(QAbstractItemView::NoSelection);
    layout->addWidget(list_, 1);
    empty_ = new QLabel(text("ADMIN.ASSISTENTEN.EMPTY"), this);
    empty_->setForegroundRole(QPalette::PlaceholderText);
    layout->addWidget(empty_);
    more_ = new QPushButton(text("ADMIN.ASSISTENTEN.LOAD_MORE"), this);
    more_->setObjectName(QStringLiteral("assistantsAdminMore"));
    layout->addWidget(more_, 0, Qt::AlignLeading);

    connect(search_, &QLineEdit::textChanged, this, &AssistantsAdminScreen::refill);
    connect(retry_, &QPushButton::clicked, this, [this] { load(true); });
    connect(more_, &QPushButton::clicked, this, [this] { load(false); });
    connect(&model_, &NativeAdminModel::busyChanged, this, &AssistantsAdminScreen::sync);
    connect(&model_, &NativeAdminModel::schoolIDChanged, this, [this] { load(true); });
    refill();
    load(true);
}

QString AssistantsAdminScreen::text(std::string_view key) const { return QString::fromStdString(l10n_.text(key)); }

void AssistantsAdminScreen::load(bool reset)
{
    if (loading_ || model_.busy()) return;
    loading_ = true;
    loadError_.reset();
    sync();
    loadAssistantPage(model_, reset ? std::nullopt : std::optional<std::string>(cursor_.value_or("")),
                      [guard = QPointer<AssistantsAdminScreen>(this), reset](AdminResult<AssistantPage> page) {
                          if (!guard) return;
                          guard->loading_ = false;
                          // A failed page keeps the rows and the cursor, so the next page can be asked again.
                          if (!page) {
                              guard->loadError_ = adminErrorMessage(page.error());
                              return guard->sync();
                          }
                          guard->records_ = mergeAssistantPage(std::move(guard->records_), std::move(page->records), reset);
                          guard->cursor_ = std::move(page->cursor);
                          guard->refill();
                      });
}

void AssistantsAdminScreen::refill()
{
    const QSignalBlocker quiet(list_);
    list_->clear();
    for (const auto index : visibleAssistants(records_, search_->text())) {
        const auto& record = records_[index];
        const auto* status = recordTextAt(record.data, "status");
        const auto state = text(status && *status == "publish" ? "ADMIN.VISIBLE" : "ADMIN.DRAFT");
        auto* item = new QListWidgetItem(QString::fromStdString(assistantName(record)) + QLatin1Char('\n') + state, list_);
        item->setData(Qt::UserRole, QString::fromStdString(record.id));
        item->setSizeHint(QSize(0, 48));
    }
    sync();
}

void AssistantsAdminScreen::sync()
{
    const bool idle = !loading_ && !model_.busy();
    progress_->setVisible(loading_);
    error_->setText(QString::fromStdString(loadError_.value_or("")));
    error_->setVisible(loadError_.has_value());
    retry_->setVisible(loadError_.has_value());
    retry_->setEnabled(idle);
    empty_->setVisible(!loading_ && !loadError_ && records_.empty());
    more_->setVisible(cursor_.has_value());
    more_->setEnabled(idle);
}

void registerAssistantsAdmin(AdminConsoleDestination& console)
{
    console.registerScreen(AdminRoute::assistenten, [](const AdminScreenInputs& in, QWidget* parent) -> QWidget* {
        return new AssistantsAdminScreen(in.workspace.admin(), in.l10n, parent);
    });
}

} // namespace Korvane::Admin
