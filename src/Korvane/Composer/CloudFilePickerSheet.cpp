#include "Korvane/Composer/CloudFilePickerSheet.h"

#include "Korvane/Widgets/PlainText.h"
#include "Korvane/Widgets/SymbolIcon.h"

#include <QDateTime>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScrollBar>
#include <QStackedWidget>
#include <QStyle>
#include <QTabBar>
#include <QVBoxLayout>

namespace Korvane {

namespace {

QString qs(const std::string& text) { return QString::fromStdString(text); }

constexpr int idRole = Qt::UserRole;

} // namespace

CloudFilePickerSheet::CloudFilePickerSheet(std::unique_ptr<CloudFilePickerModel> model, const std::string& title,
                                           std::function<std::string(std::string_view)> text, QWidget* parent)
    : QDialog(parent), model_(std::move(model)), text_(std::move(text))
{
    setObjectName(QStringLiteral("cloudFilePicker"));
    setWindowTitle(qs(title));
    setFixedSize(620, 520);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* header = new QHBoxLayout;
    header->setContentsMargins(16, 16, 16, 8);
    auto* heading = new QLabel(qs(title), this);
    auto font = heading->font();
    font.setBold(true);
    heading->setFont(font);
    header->addWidget(heading);
    header->addStretch(1);
    search_ = new QLineEdit(this);
    search_->setObjectName(QStringLiteral("search"));
    search_->setPlaceholderText(qs(text_("COMMON.SEARCH")));
    search_->setFixedWidth(200);
    header->addWidget(search_);
    column->addLayout(header);

    categories_ = new QTabBar(this);
    categories_->setObjectName(QStringLiteral("categories"));
    for (const auto* key : {"MEDIA.CATEGORIES.DOCUMENTS", "MEDIA.CATEGORIES.GENERATED_IMAGES", "MEDIA.CATEGORIES.UPLOADED_IMAGES"})
        categories_->addTab(qs(text_(key)));
    categories_->setVisible(!model_->documentsOnly());
    auto* categoryRow = new QHBoxLayout;
    categoryRow->setContentsMargins(16, 0, 16, 8);
    categoryRow->addWidget(categories_);
    categoryRow->addStretch(1);
    column->addLayout(categoryRow);

    area_ = new QStackedWidget(this);
    message_ = plainText(new QLabel(this));
    message_->setObjectName(QStringLiteral("listMessage"));
    message_->setAlignment(Qt::AlignCenter);
    message_->setWordWrap(true);
    list_ = new QListWidget(this);
    list_->setObjectName(QStringLiteral("files"));
    list_->setSelectionMode(QAbstractItemView::MultiSelection);
    area_->addWidget(message_);
    area_->addWidget(list_);
    column->addWidget(area_, 1);

    auto* footer = new QHBoxLayout;
    footer->setContentsMargins(16, 16, 16, 16);
    auto* description = new QLabel(qs(text_("MEDIA.CENTRAL_STORAGE_DESCRIPTION")), this);
    description->setWordWrap(true);
    description->setForegroundRole(QPalette::PlaceholderText);
    footer->addWidget(description, 1);
    auto* cancel = new QPushButton(qs(text_("COMMON.CANCEL")), this);
    confirm_ = new QPushButton(this);
    confirm_->setObjectName(QStringLiteral("confirm"));
    confirm_->setDefault(true);
    footer->addWidget(cancel);
    footer->addWidget(confirm_);
    column->addLayout(footer);

    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(confirm_, &QPushButton::clicked, this, [this] {
        auto records = model_->confirm();
        accept();
        Q_EMIT selected(records);
    });
    connect(search_, &QLineEdit::textChanged, this, [this](const QString& search) { model_->setSearch(search.toStdString()); });
    connect(categories_, &QTabBar::currentChanged, this, [this](int index) {
        model_->setCategory(static_cast<CloudFilePickerModel::Category>(index));
    });
    connect(list_, &QListWidget::itemSelectionChanged, this, &CloudFilePickerSheet::selectionChanged);
    // Reaching the last row asks for the next page.
    connect(list_->verticalScrollBar(), &QScrollBar::valueChanged, this, [this](int value) {
        if (value == list_->verticalScrollBar()->maximum() && list_->count() > 0)
            model_->loadMoreIfNeeded(list_->item(list_->count() - 1)->data(idRole).toString().toStdString());
    });
    connect(model_.get(), &CloudFilePickerModel::changed, this, &CloudFilePickerSheet::showState);
    model_->load();
    showState();
}

CloudFilePickerSheet::~CloudFilePickerSheet() = default;

void CloudFilePickerSheet::selectionChanged()
{
    if (filling_) return;
    std::set<std::string> selection;
    // Selected identifiers not listed now (another category) stay selected.
    for (const auto& id : model_->selection()) {
        bool listed = false;
        for (int row = 0; row < list_->count() && !listed; ++row) listed = list_->item(row)->data(idRole).toString().toStdString() == id;
        if (!listed) selection.insert(id);
    }
    for (const auto* item : list_->selectedItems()) selection.insert(item->data(idRole).toString().toStdString());
    model_->setSelection(std::move(selection));
}

void CloudFilePickerSheet::showState()
{
    const auto visible = model_->visibleFiles();
    filling_ = true;
    list_->clear();
    for (const auto& record : visible) {
        auto label = qs(record.name);
        if (record.createdAt)
            label += QStringLiteral("\n") + QLocale().toString(QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(record.createdAt->millisecondsSince1970())),
                                                                QLocale::ShortFormat);
        auto* item = new QListWidgetItem(symbolIcon(record.isImage ? "photo" : "doc"), label, list_);
        item->setData(idRole, qs(record.id));
        item->setToolTip(qs(text_(record.isImage ? "MESSAGE.CLICK_TO_VIEW_IMAGE" : "MESSAGE.CLICK_TO_VIEW_FILE")));
        item->setSelected(model_->selection().contains(record.id));
    }
    filling_ = false;
    if (model_->loading() && model_->files().empty()) {
        message_->setText(QStringLiteral("…"));
        area_->setCurrentWidget(message_);
    } else if (model_->failed()) {
        message_->setText(QStringLiteral("⚠ ") + qs(*model_->failed()));
        area_->setCurrentWidget(message_);
    } else if (visible.empty()) {
        message_->setText(qs(text_("MEDIA.NO_FILES_FOUND")) + QStringLiteral("\n") + qs(text_("MEDIA.CAN_UPLOAD_FILES")));
        area_->setCurrentWidget(message_);
    } else {
        area_->setCurrentWidget(list_);
    }
    const auto count = model_->selection().size();
    auto title = qs(text_("MEDIA.SELECT_COUNT"));
    title.replace(QStringLiteral("{{count}}"), QString::number(count));
    title.replace(QStringLiteral("{{fileWord}}"), qs(text_(count == 1 ? "MEDIA.FILE" : "MEDIA.FILES")));
    confirm_->setText(title);
    confirm_->setEnabled(count > 0);
}

} // namespace Korvane
