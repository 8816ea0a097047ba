// One row of the project editor's folder list: icon, name and path, the primary badge or star, and remove.

#include "Korvane/Projects/FolderRow.h"

#include "Korvane/Localisation/L10n.h"
#include "Korvane/Localisation/Utf8Text.h"
#include "Korvane/Widgets/Appearance.h"
#include "Korvane/Widgets/CaptionLabel.h"
#include "Korvane/Widgets/OneLineLabel.h"
#include "Korvane/Widgets/SymbolIcon.h"
#include "Korvane/Workspace/CommandPalette.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QToolButton>
#include <QVBoxLayout>

namespace Korvane {
namespace {

// A label on a capsule of the accent colour at 15 %, padded 7 at the sides and 2 above and below.
class CapsuleLabel final : public QLabel {
public:
    CapsuleLabel(const QString& text, QWidget* parent) : QLabel(text, parent) { setContentsMargins(7, 2, 7, 2); }

protected:
    // The inner block ends the painter before QLabel paints, since a widget can have only one
    // active painter at a time. The capsule goes first so that the text lies on top of it.
    void paintEvent(QPaintEvent* event) override
    {
        {
            QPainter painter(this);
            painter.setRenderHint(QPainter::Antialiasing);
            // Read from the palette at each paint, so a changed accent colour shows at the next
            // repaint without any stored colour to update.
            auto accent = palette().color(QPalette::Highlight);
            accent.setAlphaF(0.15f);
            painter.setPen(Qt::NoPen);
            painter.setBrush(accent);
            // A radius of half the height makes the ends full half circles: a label 20 high gets a
            // radius of 10.
            painter.drawRoundedRect(QRectF(rect()), height() / 2.0, height() / 2.0);
        }
        QLabel::paintEvent(event);
    }
};

} // namespace

// Lays out the row once for the role it is given. Nothing changes isPrimary_ afterwards, so a
// folder that gains or loses the primary role needs a new row. The texts object is kept by
// reference and read again whenever the context menu is filled, so it must outlive the row.
FolderRow::FolderRow(std::string folder, bool isPrimary, Actions actions, L10n& l10n, QWidget* parent)
    : QWidget(parent), folder_(std::move(folder)), isPrimary_(isPrimary), actions_(std::move(actions)), l10n_(l10n)
{
    // Uses the member because the parameter was moved into it and can no longer be relied on to
    // hold the path.
    const auto name = qt(folderDisplayName(folder_));
    setObjectName(QStringLiteral("projectFolderRow"));
    setToolTip(qt(folder_));
    auto* line = new QHBoxLayout(this);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(8);
    auto* icon = new QLabel(this);
    showSymbol(icon, isPrimary_ ? "star.circle.fill" : "folder", 18,
               isPrimary_ ? QPalette::Highlight : QPalette::PlaceholderText);
    // The same width for both symbols keeps the names of all rows aligned.
    icon->setFixedWidth(18);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(1);
    texts->addWidget(new QLabel(name, this));
    auto* path = pathLine(qt(folder_), this);
    path->setObjectName(QStringLiteral("projectFolderPath"));
    texts->addWidget(path);
    line->addWidget(icon);
    // The texts take all spare width, which pushes the badge or star and the remove button to the
    // trailing end.
    line->addLayout(texts, 1);
    if (isPrimary_) {
        auto* badge = new CapsuleLabel(qt(l10n_.text("DESKTOP_PROJECTS.DIALOG.PRIMARY")), this);
        badge->setObjectName(QStringLiteral("projectPrimaryBadge"));
        // Caption size in medium weight on a capsule of the accent colour at 15 %.
        auto font = captionFont(badge->font());
        font.setWeight(QFont::Medium);
        badge->setFont(font);
        line->addWidget(badge, 0, Qt::AlignVCenter);
    } else {
        auto* star = new QToolButton(this);
        star->setObjectName(QStringLiteral("projectMakePrimary"));
        star->setIcon(symbolIcon("star"));
        star->setAutoRaise(true);
        star->setToolTip(qt(l10n_.text("DESKTOP_PROJECTS.DIALOG.PRIMARY_TOOLTIP")));
        // The folder's name is added because the tooltip alone is the same on every row, and a
        // screen reader could not tell the stars apart.
        star->setAccessibleName(star->toolTip() + QStringLiteral(": ") + name);
        connect(star, &QToolButton::clicked, this, [this] { makePrimary(); });
        line->addWidget(star);
    }
    auto* removal = new QToolButton(this);
    removal->setObjectName(QStringLiteral("projectRemoveFolder"));
    // In the secondary colour, as the folder symbol beside it, drawn again when the appearance changes.
    const auto drawRemoval = [removal] {
        removal->setIcon(tintedSymbolIcon("minus.circle.fill", removal->palette().color(QPalette::PlaceholderText)));
    };
    drawRemoval();
    Appearance::followPalette(removal, drawRemoval);
    removal->setAutoRaise(true);
    removal->setToolTip(qt(l10n_.text("DESKTOP_FOLDERS.REMOVE_FOLDER")));
    removal->setAccessibleName(removal->toolTip() + QStringLiteral(": ") + name);
    connect(removal, &QToolButton::clicked, this, [this] { remove(); });
    line->addWidget(removal);
    // With this policy Qt emits customContextMenuRequested instead of calling the widget's own
    // context menu handler.
    setContextMenuPolicy(Qt::CustomContextMenu);
    connect(this, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        QMenu menu(this);
        fillContextMenu(menu);
        // The signal gives the position in the row's coordinates, while exec() expects screen
        // coordinates.
        menu.exec(mapToGlobal(at));
    });
}

// Shared by the star and the menu item. Calling an empty std::function throws, so an action the
// creator left unset does nothing instead.
void FolderRow::makePrimary() const
{
    if (actions_.makePrimary) actions_.makePrimary();
}

void FolderRow::remove() const
{
    if (actions_.remove) actions_.remove();
}

// Items are connected with the menu as their context, so those connections end with the menu. They
// also capture the row, which therefore has to exist for as long as an item can be triggered.
void FolderRow::fillContextMenu(QMenu& menu) const
{
    // A primary row gets show, divider and remove; any other row has this item in front of them,
    // matching the star that only those rows carry.
    if (!isPrimary_)
        menu.addAction(qt(l10n_.text("DESKTOP_PROJECTS.DIALOG.PRIMARY_TOOLTIP")), &menu, [this] { makePrimary(); });
    // Offered even when no reveal action was given; choosing it then has no effect.
    menu.addAction(qt(l10n_.text("DESKTOP_FILE_VIEWER.SHOW_IN_FINDER")), &menu, [this] {
        if (actions_.reveal) actions_.reveal();
    });
    menu.addSeparator();
    menu.addAction(qt(l10n_.text("DESKTOP_FOLDERS.REMOVE_FOLDER")), &menu, [this] { remove(); });
}

} // namespace Korvane
