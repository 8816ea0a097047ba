#include "Korvane/Composer/CloudFilePickerSheet.h"

#include "Korvane/Widgets/PlainText.h"
#include "Korvane/Widgets/SymbolIcon.h"

#include <QDateTime>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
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
// The symbol a row shows, kept beside its picture.
constexpr int symbolRole = Qt::UserRole + 1;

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
    // Loading: an indeterminate bar centred in the area.
    progress_ = new QWidget(this);
    auto* progressColumn = new QVBoxLayout(progress_);
    auto* bar = new QProgressBar(progress_);
    bar->setObjectName(QStringLiteral("loading"));
    bar->setRange(0, 0);
    bar->setTextVisible(false);
    bar->setFixedWidth(120);
    progressColumn->addStretch(1);
    progressColumn->addWidget(bar, 0, Qt::AlignCenter);
    progressColumn->addStretch(1);
    // A failure or an empty list: its symbol over its title and, for the empty list, a description.
    message_ = new QWidget(this);
    auto* messageColumn = new QVBoxLayout(message_);
    messageSymbol_ = new QLabel(message_);
    messageSymbol_->setObjectName(QStringLiteral("listMessageSymbol"));
    messageSymbol_->setAlignment(Qt::AlignCenter);
    messageTitle_ = plainText(new QLabel(message_));
    messageTitle_->setObjectName(QStringLiteral("listMessage"));
    messageTitle_->setAlignment(Qt::AlignCenter);
    messageTitle_->setWordWrap(true);
    auto titleFont = messageTitle_->font();
    titleFont.setBold(true);
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.2);
    messageTitle_->setFont(titleFont);
    messageDescription_ = plainText(new QLabel(message_));
    messageDescription_->setObjectName(QStringLiteral("listMessageDescription"));
    messageDescription_->setAlignment(Qt::AlignCenter);
    messageDescription_->setWordWrap(true);
    messageDescription_->setForegroundRole(QPalette::PlaceholderText);
    messageColumn->addStretch(1);
    messageColumn->addWidget(messageSymbol_);
    messageColumn->addWidget(messageTitle_);
    messageColumn->addWidget(messageDescription_);
    messageColumn->addStretch(1);
    list_ = new QListWidget(this);
    list_->setObjectName(QStringLiteral("files"));
    list_->setSelectionMode(QAbstractItemView::MultiSelection);
    list_->setIconSize(QSize(24, 24));
    area_->addWidget(progress_);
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
        const auto symbol = record.isImage ? std::string_view("photo") : cloudFileSymbolName(record.file);
        auto* item = new QListWidgetItem(symbolIcon(symbol), label, list_);
        item->setData(idRole, qs(record.id));
        item->setData(symbolRole, QString::fromUtf8(symbol.data(), static_cast<qsizetype>(symbol.size())));
        item->setToolTip(qs(text_(record.isImage ? "MESSAGE.CLICK_TO_VIEW_IMAGE" : "MESSAGE.CLICK_TO_VIEW_FILE")));
        item->setSelected(model_->selection().contains(record.id));
    }
    filling_ = false;
    const auto showMessage = [this](std::string_view symbol, const QString& title, const QString& description) {
        showSymbol(messageSymbol_, symbol, 40, QPalette::PlaceholderText);
        messageTitle_->setText(title);
        messageDescription_->setText(description);
        messageDescription_->setVisible(!description.isEmpty());
        area_->setCurrentWidget(message_);
    };
    if (model_->loading() && model_->files().empty())
        area_->setCurrentWidget(progress_);
    else if (model_->failed())
        showMessage("exclamationmark.triangle", qs(*model_->failed()), QString());
    else if (visible.empty())
        showMessage("folder", qs(text_("MEDIA.NO_FILES_FOUND")), qs(text_("MEDIA.CAN_UPLOAD_FILES")));
    else
        area_->setCurrentWidget(list_);
    const auto count = model_->selection().size();
    auto title = qs(text_("MEDIA.SELECT_COUNT"));
    title.replace(QStringLiteral("{{count}}"), QString::number(count));
    title.replace(QStringLiteral("{{fileWord}}"), qs(text_(count == 1 ? "MEDIA.FILE" : "MEDIA.FILES")));
    confirm_->setText(title);
    confirm_->setEnabled(count > 0);
}

} // namespace Korvane
