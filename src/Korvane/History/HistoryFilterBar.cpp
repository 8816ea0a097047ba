// The history's filter bar: its menus filled from the model's options, each writing one filter.

#include "Korvane/History/HistoryFilterBar.h"

#include "Korvane/History/HistoryModel.h"
#include "Korvane/Localisation/L10n.h"
#include "Korvane/Localisation/Utf8Text.h"
#include "Korvane/Widgets/SymbolIcon.h"
#include "Korvane/Workspace/CommandPalette.h"
#include "Korvane/Workspace/WorkspaceModel.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QSignalBlocker>
#include <QStringList>

#include <utility>

namespace Korvane {

namespace {

// Lets a person narrow the history: each control writes one filter into HistoryModel, and refresh
// reads the model's options and filters back into the controls. The constructor builds the widgets
// and connections without any wording; refreshTexts sets the tooltips and fixed labels, while
// refresh fills the menus, so both are needed at the start and after a change of language. The
// filters live in the model, not here. Menu entries carry their filter as item data, which the
// handlers decode and refresh uses to find the current entry.
const char* dateRangeKey(HistoryModel::DateRange range)
{
    switch (range) {
    case HistoryModel::DateRange::all:
        return "NATIVE.HISTORY.ALL_DATES";
    case HistoryModel::DateRange::today:
        return "HISTORY.TODAY";
    case HistoryModel::DateRange::week:
        return "HISTORY.THIS_WEEK";
    case HistoryModel::DateRange::month:
        return "HISTORY.THIS_MONTH";
    case HistoryModel::DateRange::older:
        return "HISTORY.OLDER";
    }
    return "NATIVE.HISTORY.ALL_DATES";
}

} // namespace

HistoryFilterBar::HistoryFilterBar(HistoryModel& model, WorkspaceModel& workspace, L10n& l10n, QWidget* parent)
    : QScrollArea(parent), model_(model), workspace_(workspace), l10n_(l10n)
{
    setObjectName(QStringLiteral("historyFilterBar"));
    // The row grows with the bar when there is room; once it needs more width than the bar has, it
    // scrolls.
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    // Scrolls sideways by wheel or touchpad, without a scroll indicator.
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* bar = new QWidget(this);
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(12, 7, 12, 7);
    row->setSpacing(10);
    dateMenu_ = new QComboBox(bar);
    placeMenu_ = new QComboBox(bar);
    modelMenu_ = new QComboBox(bar);
    kindMenu_ = new QComboBox(bar);
    dateMenu_->setObjectName(QStringLiteral("historyDateMenu"));
    placeMenu_->setObjectName(QStringLiteral("historyPlaceMenu"));
    modelMenu_->setObjectName(QStringLiteral("historyModelMenu"));
    kindMenu_->setObjectName(QStringLiteral("historyKindMenu"));
    for (auto* menu : {dateMenu_, placeMenu_, modelMenu_, kindMenu_}) {
        menu->setSizeAdjustPolicy(QComboBox::AdjustToContents);
        row->addWidget(menu);
    }
    pinned_ = new QCheckBox(bar);
    offline_ = new QCheckBox(bar);
    pinned_->setObjectName(QStringLiteral("historyPinnedOnly"));
    offline_->setObjectName(QStringLiteral("historyOfflineOnly"));
    row->addWidget(pinned_);
    row->addWidget(offline_);
    clearFilters_ = new QPushButton(bar);
    clearFilters_->setObjectName(QStringLiteral("historyClearFilters"));
    clearFilters_->setFlat(true);
    clearFilters_->setCursor(Qt::PointingHandCursor);
    clearFilters_->setForegroundRole(QPalette::Link);
    row->addWidget(clearFilters_);
    row->addStretch(1);
    setWidget(bar);
    // The height is fixed once, from the row's size hint at this point plus 4 pixels; later
    // refreshes do not change it.
    setFixedHeight(bar->sizeHint().height() + 4);

    // `activated` fires only when a person picks an entry, not on setCurrentIndex, so refresh can
    // refill and reselect the menus without writing filters back to the model.
    connect(dateMenu_, &QComboBox::activated, this, [this](int index) {
        if (const auto range = HistoryModel::dateRangeFrom(dateMenu_->itemData(index).toString().toStdString()))
            model_.setDateRange(*range);
    });
    connect(placeMenu_, &QComboBox::activated, this, [this](int index) {
        const auto data = placeMenu_->itemData(index).toStringList();
        // Entries made by `tag` in refresh carry exactly two strings, the kind's number and its
        // value. Anything else is ignored, so the two indexed reads below stay in range.
        if (data.size() != 2) return;
        model_.setPlace({static_cast<HistoryModel::PlaceFilter::Kind>(data[0].toInt()), data[1].toStdString()});
    });
    connect(modelMenu_, &QComboBox::activated, this, [this](int index) {
        const auto data = modelMenu_->itemData(index);
        // Null data marks the entry for all models and becomes nullopt, which is no filter; other
        // entries carry the model's identifier, not its label.
        model_.setModel(data.isNull() ? std::nullopt : std::optional(data.toString().toStdString()));
    });
    connect(kindMenu_, &QComboBox::activated, this, [this](int index) {
        const auto data = kindMenu_->itemData(index).toStringList();
        if (data.size() != 2) return;
        model_.setAssistant({static_cast<HistoryModel::AssistantFilter::Kind>(data[0].toInt()), data[1].toStdString()});
    });
    // `toggled` also fires when setChecked changes the box from code, unlike `activated` on the
    // menus, which is why refresh blocks the signals of both boxes.
    connect(pinned_, &QCheckBox::toggled, this, [this](bool on) { model_.setPinnedOnly(on); });
    connect(offline_, &QCheckBox::toggled, this, [this](bool on) { model_.setOfflineOnly(on); });
    connect(clearFilters_, &QPushButton::clicked, this, [this] { model_.clearFilters(); });
}

void HistoryFilterBar::refreshTexts()
{
    dateMenu_->setToolTip(qt(l10n_.text("HISTORY.FILTER_BY_DATE")));
    placeMenu_->setToolTip(qt(l10n_.text("NATIVE.HISTORY.PLACE")));
    modelMenu_->setToolTip(qt(l10n_.text("SHARED.SIDENAV.MODEL")));
    kindMenu_->setToolTip(qt(l10n_.text("NATIVE.HISTORY.ASSISTANT")));
    pinned_->setText(qt(l10n_.text("DESKTOP_PROJECTS.HISTORY.PINNED")));
    offline_->setText(qt(l10n_.text("NATIVE.HISTORY.OFFLINE_ONLY")));
    clearFilters_->setText(qt(l10n_.text("COMMON.CLEAR_FILTER")));
}

void HistoryFilterBar::refresh()
{
    // A filter whose option went (a removed project, a model whose last chat went) stays in force,
    // so its menu shows no option rather than pretending to show them all.
    auto select = [](QComboBox* menu, const QVariant& data) { menu->setCurrentIndex(menu->findData(data)); };
    // Clearing also drops the current choice, so each menu has to be given its selection again
    // after it is filled.
    dateMenu_->clear();
    for (const auto range : HistoryModel::allDateRanges)
        dateMenu_->addItem(qt(l10n_.text(dateRangeKey(range))), qt(HistoryModel::rawValue(range)));
    select(dateMenu_, qt(HistoryModel::rawValue(model_.dateRange())));

    using Place = HistoryModel::PlaceFilter::Kind;
    // Packs a filter as [kind number, value]. The handlers unpack the same layout, and `select`
    // finds an entry only when both strings are equal, so entries and lookups must both go through
    // here.
    auto tag = [](auto kind, const std::string& value) { return QStringList{QString::number(static_cast<int>(kind)), qt(value)}; };
    placeMenu_->clear();
    placeMenu_->addItem(qt(l10n_.text("NATIVE.HISTORY.ALL_PLACES")), tag(Place::all, {}));
    const auto& projects = workspace_.projects();
    // The separator is added only when projects follow, so an empty section leaves no stray line;
    // the folders below do the same.
    if (!projects.empty()) placeMenu_->insertSeparator(placeMenu_->count());
    for (const auto& project : projects) placeMenu_->addItem(symbolIcon("shippingbox"), qt(project.name), tag(Place::project, project.id));
    const auto folders = model_.folderOptions();
    if (!folders.empty()) placeMenu_->insertSeparator(placeMenu_->count());
    // The entry shows the short folder name but carries the full key, which keeps two folders of
    // the same name apart.
    for (const auto& key : folders) placeMenu_->addItem(symbolIcon("folder"), qt(folderDisplayName(key)), tag(Place::folder, key));
    placeMenu_->insertSeparator(placeMenu_->count());
    placeMenu_->addItem(qt(l10n_.text("DESKTOP_SIDEBAR.NO_FOLDER")), tag(Place::none, {}));
    select(placeMenu_, tag(model_.place().kind, model_.place().value));

    modelMenu_->clear();
    modelMenu_->addItem(qt(l10n_.text("NATIVE.HISTORY.ALL_MODELS")), QVariant());
    modelMenu_->insertSeparator(1);
    for (const auto& [identifier, label] : model_.modelOptions()) modelMenu_->addItem(qt(label), qt(identifier));
    // Without a model filter the first entry is chosen by position, because its data is null and
    // gives no value to search for.
    if (model_.model()) select(modelMenu_, qt(*model_.model()));
    else modelMenu_->setCurrentIndex(0);

    using Kind = HistoryModel::AssistantFilter::Kind;
    kindMenu_->clear();
    kindMenu_->addItem(qt(l10n_.text("NATIVE.HISTORY.ALL_KINDS")), tag(Kind::all, {}));
    kindMenu_->insertSeparator(1);
    kindMenu_->addItem(qt(l10n_.text("HISTORY.CARD.TOOLTIPS.CHAT")), tag(Kind::plain, {}));
    kindMenu_->addItem(qt(l10n_.text("HISTORY.CARD.TOOLTIPS.ROLE_CHAT")), tag(Kind::role, {}));
    kindMenu_->addItem(qt(l10n_.text("HISTORY.CARD.TOOLTIPS.LESSON_CHAT")), tag(Kind::lesson, {}));
    const auto assistants = model_.assistantOptions();
    if (!assistants.empty()) kindMenu_->insertSeparator(kindMenu_->count());
    for (const auto& [id, name] : assistants) kindMenu_->addItem(symbolIcon("sparkles"), qt(name), tag(Kind::assistant, id));
    select(kindMenu_, tag(model_.assistant().kind, model_.assistant().assistantId));

    // The blockers last until the end of the function, so the setChecked calls below do not reach
    // the model as if the person had clicked.
    const QSignalBlocker pinnedBlock(pinned_), offlineBlock(offline_);
    pinned_->setChecked(model_.pinnedOnly());
    offline_->setChecked(model_.offlineOnly());
    // The offline box appears only when there is something to tell apart: with no offline chats,
    // or in offline mode where allChats returns offline chats alone, it is hidden.
    offline_->setVisible(!workspace_.chats().offlineChats().empty() && !workspace_.offlineMode());
    clearFilters_->setVisible(model_.hasActiveFilters());
}

} // namespace Korvane
