// How the place row draws its menu and chip and turns a choice or a new folder into the place.

#include "Korvane/Chat/PlacePicker.h"

#include "Korvane/Localisation/L10n.h"
#include "Korvane/Widgets/SymbolIcon.h"
#include "Korvane/Widgets/PlainText.h"

#include <QHBoxLayout>
#include <QMenu>
#include <QStyle>
#include <QStyleOptionToolButton>
#include <QStylePainter>
#include <QToolButton>

namespace Korvane {

namespace {

// The cloud project's chip: its name after "icloud", then the "xmark.circle.fill" that takes the chat out.
class CloudProjectChip final : public QToolButton {
public:
    using QToolButton::QToolButton;

    static constexpr int crossSize = 12;
    // The cross plus a gap of 6, so 18 in all. Size hints and painting share this value; changing
    // it in one place only would let the name run under the cross.
    static constexpr int crossRoom = crossSize + 6;

    QSize sizeHint() const override { return QToolButton::sizeHint() + QSize(crossRoom, 0); }
    // The minimum grows as well, so a layout that squeezes the chip still leaves room for the
    // cross.
    QSize minimumSizeHint() const override { return QToolButton::minimumSizeHint() + QSize(crossRoom, 0); }

protected:
    // Draws the panel and the label separately instead of calling the base class, which would lay
    // the name out over the full width. The cross is only painted and has no click area of its
    // own: a click anywhere on the chip emits clicked() and takes the project out.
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
        // In a chip of 100 by 24 the cross starts at x 82 and y 6, which leaves 6 free on its
        // right.
        const QRect cross(width() - crossRoom, (height() - crossSize) / 2, crossSize, crossSize);
        painter.drawPixmap(cross, symbolPixmap("xmark.circle.fill", crossSize, palette().color(QPalette::PlaceholderText),
                                               devicePixelRatioF()));
    }
};

} // namespace

// l10n is kept by reference and must outlive the row. Both buttons have to exist before setPlace()
// and refreshCloudProject() run, as these write to them. The placeChanged() emitted from here
// comes before an owner can connect, so the owner reads the first place through place().
PlacePicker::PlacePicker(Services services, L10n& l10n, QWidget* parent)
    : QWidget(parent), services_(std::move(services)), l10n_(l10n)
{
    setObjectName(QStringLiteral("placeRow"));
    placeButton_ = new QToolButton(this);
    placeButton_->setObjectName(QStringLiteral("placePicker"));
    placeButton_->setPopupMode(QToolButton::InstantPopup);
    placeButton_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    auto* menu = new QMenu(placeButton_);
    // A folder's entry names only its last piece; its help text gives the whole path.
    menu->setToolTipsVisible(true);
    placeButton_->setMenu(menu);
    // Rebuilding at each opening means that projects and folders changed in the meantime appear
    // without any notification.
    connect(menu, &QMenu::aboutToShow, this, &PlacePicker::rebuildMenu);
    cloudChip_ = new CloudProjectChip(this);
    cloudChip_->setObjectName(QStringLiteral("start.cloudProject"));
    cloudChip_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    cloudChip_->setIcon(symbolIcon("icloud"));
    cloudChip_->hide();
    connect(cloudChip_, &QToolButton::clicked, this, [this] {
        // The removal goes first because the refresh asks for the name again; the chip disappears
        // only if the service then reports none.
        if (services_.clearCloudProject) services_.clearCloudProject();
        refreshCloudProject();
    });
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    row->addWidget(placeButton_, 0, Qt::AlignVCenter);
    row->addWidget(cloudChip_, 0, Qt::AlignVCenter);
    setPlace(ChatPlace::defaultFolder());
    refreshCloudProject();
    connect(&l10n_, &L10n::changed, this, [this] {
        // Setting the same place again renews the button's texts in the new language. It also
        // emits placeChanged(), so listeners must cope with a signal for an unchanged place.
        setPlace(place_);
        refreshCloudProject();
    });
}

// The chip keeps no state about the project, so this must be called whenever the choice changes
// elsewhere. No name hides the chip; an empty name still counts as a project and shows it.
void PlacePicker::refreshCloudProject()
{
    const auto name = services_.cloudProjectName ? services_.cloudProjectName() : std::nullopt;
    cloudChip_->setVisible(name.has_value());
    if (!name) return;
    cloudChip_->setText(plainMenuTitle(QString::fromStdString(*name)));
    cloudChip_->setToolTip(QString::fromStdString(l10n_.text("PROJECTS.CLOUD_SECTION") + ": " + *name));
    cloudChip_->setAccessibleName(QString::fromStdString(l10n_.text("DESKTOP_PROJECTS.HISTORY.NO_PROJECT") + ": " + *name));
}

std::string PlacePicker::placeTitle() const
{
    return services_.placeTitle ? services_.placeTitle(place_) : std::string();
}

// The one way in which the place changes, whether from the menu, a new folder or the owner. It
// does not compare with the old place, so each call emits placeChanged(). Taking the place by
// value is what makes setPlace(place_) work.
void PlacePicker::setPlace(ChatPlace place)
{
    // Has to come before placeTitle(), which reads the member and would otherwise return the old
    // place's title.
    place_ = std::move(place);
    const auto title = QString::fromStdString(placeTitle());
    const bool project = place_.kind == ChatPlace::Kind::project;
    placeButton_->setIcon(symbolIcon(project ? "shippingbox" : "folder"));
    placeButton_->setText(plainMenuTitle(title));
    // The path for the help text: a folder carries it as its value, the default folder takes it
    // from the service, and a project is looked up by id. It stays empty when the service is
    // absent or no project has that id.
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

void PlacePicker::rebuildMenu()
{
    auto* menu = placeButton_->menu();
    menu->clear();
    // A service that is not set counts as an empty list or as no default folder, so the menu still
    // opens with what remains.
    const auto entries = PlaceMenu::build(services_.projects ? services_.projects() : std::vector<DesktopAgent::DesktopProject>{},
                                          services_.defaultRoot ? services_.defaultRoot() : std::nullopt,
                                          services_.allowedRoots ? services_.allowedRoots() : std::vector<std::string>{},
                                          place_, l10n_.text("DESKTOP_NEW_CHAT.DEFAULT"));
    const auto add = [this, menu](const PlaceMenu::Entry& entry) {
        auto* action = menu->addAction(plainMenuTitle(QString::fromStdString(entry.label)));
        if (entry.place.kind == ChatPlace::Kind::project) action->setIcon(symbolIcon("shippingbox"));
        action->setCheckable(true);
        action->setChecked(entry.checked);
        action->setToolTip(QString::fromStdString(entry.help).toHtmlEscaped());
        // The place is copied into the entry because the list is local to this call. Triggering a
        // checkable entry flips its tick, so choosing the current place again unticks it; that
        // does not last, since the next opening rebuilds the ticks from place_.
        connect(action, &QAction::triggered, this, [this, place = entry.place] { setPlace(place); });
    };
    for (const auto& entry : entries.projects) add(entry);
    // Without projects the menu starts directly with the folders instead of a line.
    if (!entries.projects.empty()) menu->addSeparator();
    for (const auto& entry : entries.folders) add(entry);
    menu->addSeparator();
    auto* addFolder = menu->addAction(QString::fromStdString(l10n_.text("DESKTOP_NEW_CHAT.ADD_FOLDER")));
    connect(addFolder, &QAction::triggered, this, &PlacePicker::addFolder);
}

// Does nothing unless a folder can be both chosen and approved. The place changes only at the last
// step, so cancelling or a refusal leaves the current one standing.
void PlacePicker::addFolder()
{
    if (!services_.chooseFolder || !services_.approveFolder) return;
    auto prompt = QString::fromStdString(l10n_.text("DESKTOP_NEW_CHAT.ADD_FOLDER"));
    // The menu entry and the dialog share one text. The ellipsis suits the entry, but not a
    // confirm button, so a label like "Add…" becomes "Add".
    prompt.remove(QChar(0x2026));
    const auto chosen = services_.chooseFolder(prompt);
    if (!chosen) return;
    const auto stored = services_.approveFolder(*chosen);
    if (!stored) {
        if (services_.reportError) services_.reportError(stored.error());
        return;
    }
    // Uses the path that approveFolder returned, not the one the user picked, as the two may
    // differ.
    setPlace(PlaceMenu::approvedPlace(*stored, services_.defaultRoot ? services_.defaultRoot() : std::nullopt));
}

} // namespace Korvane
