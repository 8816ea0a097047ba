// How the first screen of a new chat lays out its title, offline card, place picker and composer.

#include "Korvane/Chat/StartView.h"

#include "Korvane/Chat/OfflineStatusCard.h"

#include "Korvane/ChatData/OfflineStatus.h"
#include "Korvane/Localisation/L10n.h"
#include "Korvane/Widgets/SymbolIcon.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QStyle>
#include <QStyleOptionToolButton>
#include <QStylePainter>
#include <QToolButton>
#include <QVBoxLayout>

namespace Korvane {

namespace {

// The cloud project's chip: its name after "icloud", then the "xmark.circle.fill" that takes the chat out.
class CloudProjectChip final : public QToolButton {
public:
    using QToolButton::QToolButton;

    static constexpr int crossSize = 12;
    static constexpr int crossRoom = crossSize + 6;

    QSize sizeHint() const override { return QToolButton::sizeHint() + QSize(crossRoom, 0); }
    QSize minimumSizeHint() const override { return QToolButton::minimumSizeHint() + QSize(crossRoom, 0); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QStylePainter painter(this);
        QStyleOptionToolButton option;
        initStyleOption(&option);
        // The panel spans the whole button; the name and its symbol keep clear of the right end, where the cross goes.
        QStyleOptionToolButton panel = option;
        panel.text.clear();
        panel.icon = QIcon();
        painter.drawComplexControl(QStyle::CC_ToolButton, panel);
        QStyleOptionToolButton label = option;
        const int margin = style()->pixelMetric(QStyle::PM_ButtonMargin, &option, this);
        label.rect = option.rect.adjusted(margin / 2, 0, -crossRoom, 0);
        painter.drawControl(QStyle::CE_ToolButtonLabel, label);
        const QRect cross(width() - crossRoom, (height() - crossSize) / 2, crossSize, crossSize);
        painter.drawPixmap(cross, symbolPixmap("xmark.circle.fill", crossSize, palette().color(QPalette::PlaceholderText),
                                               devicePixelRatioF()));
    }
};

} // namespace

StartView::StartView(Services services, L10n& l10n, QWidget* parent)
    : QWidget(parent), services_(std::move(services)), l10n_(l10n)
{
    setObjectName(QStringLiteral("startView"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    // Tab goes straight to the controls; the page scrolls to the one that takes focus.
    scroll->setFocusPolicy(Qt::NoFocus);
    auto* page = new QWidget(scroll);
    auto* centring = new QHBoxLayout(page);
    centring->setContentsMargins(32, 120, 32, 32);
    auto* columnWidget = new QWidget(page);
    columnWidget->setMaximumWidth(820);
    column_ = new QVBoxLayout(columnWidget);
    column_->setContentsMargins(0, 0, 0, 0);
    column_->setSpacing(18);
    centring->addStretch(1);
    centring->addWidget(columnWidget, 100);
    centring->addStretch(1);
    scroll->setWidget(page);
    outer->addWidget(scroll);

    auto* title = new QLabel(QString::fromStdString(l10n_.text("DESKTOP_NEW_CHAT.TITLE")), columnWidget);
    title->setObjectName(QStringLiteral("startTitle"));
    title->setTextFormat(Qt::PlainText);
    title->setAlignment(Qt::AlignCenter);
    title->setWordWrap(true);
    auto font = title->font();
    font.setPointSizeF(font.pointSizeF() * 2.2);
    font.setWeight(QFont::DemiBold);
    title->setFont(font);
    column_->addWidget(title);

    offlineCard_ = new OfflineStatusCard({services_.localServer, services_.refreshLocalModels}, l10n_, columnWidget);
    column_->addWidget(offlineCard_);

    placeButton_ = new QToolButton(columnWidget);
    placeButton_->setObjectName(QStringLiteral("placePicker"));
    placeButton_->setPopupMode(QToolButton::InstantPopup);
    placeButton_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    placeButton_->setMenu(new QMenu(placeButton_));
    connect(placeButton_->menu(), &QMenu::aboutToShow, this, &StartView::rebuildMenu);
    cloudChip_ = new CloudProjectChip(columnWidget);
    cloudChip_->setObjectName(QStringLiteral("start.cloudProject"));
    cloudChip_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    cloudChip_->setIcon(symbolIcon("icloud"));
    cloudChip_->hide();
    connect(cloudChip_, &QToolButton::clicked, this, [this] {
        if (services_.clearCloudProject) services_.clearCloudProject();
        refreshCloudProject();
    });
    auto* placeRow = new QHBoxLayout;
    placeRow->setSpacing(8);
    placeRow->addStretch(1);
    placeRow->addWidget(placeButton_, 0, Qt::AlignVCenter);
    placeRow->addWidget(cloudChip_, 0, Qt::AlignVCenter);
    placeRow->addStretch(1);
    column_->addLayout(placeRow);
    // The composer goes in above this stretch, so the column keeps its natural heights.
    column_->addStretch(1);
    setPlace(ChatPlace::defaultFolder());
    refreshOffline();
    refreshCloudProject();
    // The start screen stays while the language changes, so its texts are set again in the new one.
    connect(&l10n_, &L10n::changed, this, [this, title] {
        title->setText(QString::fromStdString(l10n_.text("DESKTOP_NEW_CHAT.TITLE")));
        setPlace(place_);
        refreshOffline();
        refreshCloudProject();
    });
}

void StartView::setComposer(QWidget* composer)
{
    if (composer_ == composer) return;
    delete composer_;
    composer_ = composer;
    if (composer_) {
        column_->insertWidget(column_->count() - 1, composer_);
        composer_->setEnabled(!composerLocked_);
    }
}

void StartView::lockComposer(bool locked)
{
    composerLocked_ = locked;
    if (composer_) composer_->setEnabled(!locked);
}

QWidget* StartView::takeComposer()
{
    auto* composer = composer_;
    composer_ = nullptr;
    if (composer) {
        column_->removeWidget(composer);
        composer->setParent(nullptr);
        // The lock is this screen's: the chat the composer serves next is not held by its start.
        composer->setEnabled(true);
    }
    return composer;
}

void StartView::refreshCloudProject()
{
    const auto name = services_.cloudProjectName ? services_.cloudProjectName() : std::nullopt;
    cloudChip_->setVisible(name.has_value());
    if (!name) return;
    cloudChip_->setText(QString::fromStdString(*name));
    cloudChip_->setToolTip(QString::fromStdString(l10n_.text("PROJECTS.CLOUD_SECTION") + ": " + *name));
    cloudChip_->setAccessibleName(QString::fromStdString(l10n_.text("DESKTOP_PROJECTS.HISTORY.NO_PROJECT") + ": " + *name));
}

void StartView::refreshOffline()
{
    const bool offline = services_.offline && services_.offline();
    const bool appearing = offline && !offlineShown_;
    offlineShown_ = offline;
    offlineCard_->setVisible(offline);
    if (!offline) return;
    offlineCard_->refresh();
    // The card checks the local server once each time it comes into view: with the screen, or when
    // offline mode is switched on while the screen shows.
    if (appearing && services_.refreshLocalModels) {
        const QPointer<StartView> guard(this);
        services_.refreshLocalModels([guard] {
            if (guard) guard->refreshOffline();
        });
    }
}

std::string StartView::placeTitle() const
{
    return services_.placeTitle ? services_.placeTitle(place_) : std::string();
}

void StartView::setPlace(ChatPlace place)
{
    place_ = std::move(place);
    const auto title = QString::fromStdString(placeTitle());
    const bool project = place_.kind == ChatPlace::Kind::project;
    placeButton_->setIcon(symbolIcon(project ? "shippingbox" : "folder"));
    placeButton_->setText(title);
    std::string folder;
    if (place_.kind == ChatPlace::Kind::folder) folder = place_.value;
    else if (place_.kind == ChatPlace::Kind::defaultFolder && services_.defaultRoot) folder = services_.defaultRoot().value_or("");
    else if (project && services_.projects)
        for (const auto& entry : services_.projects())
            if (entry.id == place_.value) folder = entry.primaryFolder;
    placeButton_->setToolTip(QString::fromStdString(folder).toHtmlEscaped());
    placeButton_->setAccessibleName(QString::fromStdString(l10n_.text("DESKTOP_NEW_CHAT.CHOOSE_FOLDER")) +
                                    QStringLiteral(": ") + title);
    Q_EMIT placeChanged();
}

void StartView::rebuildMenu()
{
    auto* menu = placeButton_->menu();
    menu->clear();
    const auto entries = PlaceMenu::build(services_.projects ? services_.projects() : std::vector<DesktopAgent::DesktopProject>{},
                                          services_.defaultRoot ? services_.defaultRoot() : std::nullopt,
                                          services_.allowedRoots ? services_.allowedRoots() : std::vector<std::string>{},
                                          place_, l10n_.text("DESKTOP_NEW_CHAT.DEFAULT"));
    const auto add = [this, menu](const PlaceMenu::Entry& entry) {
        auto* action = menu->addAction(QString::fromStdString(entry.label));
        if (entry.place.kind == ChatPlace::Kind::project) action->setIcon(symbolIcon("shippingbox"));
        action->setCheckable(true);
        action->setChecked(entry.checked);
        action->setToolTip(QString::fromStdString(entry.help).toHtmlEscaped());
        connect(action, &QAction::triggered, this, [this, place = entry.place] { setPlace(place); });
    };
    for (const auto& entry : entries.projects) add(entry);
    if (!entries.projects.empty()) menu->addSeparator();
    for (const auto& entry : entries.folders) add(entry);
    menu->addSeparator();
    auto* addFolder = menu->addAction(QString::fromStdString(l10n_.text("DESKTOP_NEW_CHAT.ADD_FOLDER")));
    connect(addFolder, &QAction::triggered, this, &StartView::addFolder);
}

void StartView::addFolder()
{
    if (!services_.chooseFolder || !services_.approveFolder) return;
    auto prompt = QString::fromStdString(l10n_.text("DESKTOP_NEW_CHAT.ADD_FOLDER"));
    prompt.remove(QChar(0x2026));
    const auto chosen = services_.chooseFolder(prompt);
    if (!chosen) return;
    const auto stored = services_.approveFolder(*chosen);
    if (!stored) {
        if (services_.reportError) services_.reportError(stored.error());
        return;
    }
    setPlace(PlaceMenu::approvedPlace(*stored, services_.defaultRoot ? services_.defaultRoot() : std::nullopt));
}

} // namespace Korvane
