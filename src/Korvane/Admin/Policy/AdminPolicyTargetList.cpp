// How the policy screens' side list of targets is filled, searched and drawn.

#include "Korvane/Admin/Policy/AdminPolicyTargetList.h"

#include "Korvane/Localisation/L10n.h"
#include "Korvane/Localisation/Utf8Text.h"
#include "Korvane/Widgets/MonospacedFont.h"
#include "Korvane/Widgets/SymbolIcon.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QProgressBar>
#include <QSignalBlocker>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

namespace Korvane::Admin {

namespace {

// Fills, filters and draws a searchable side list of policy targets. Target changes, search edits
// and retranslation all pass through rebuild(), which recreates the rows, stores what each one
// needs under the item roles below, then restores the selection and the overlays. The delegate
// paints from those roles alone and never sees a target. The selected id is held apart from the
// rows, so it survives a rebuild and a search that hides its row. Signals are blocked while code
// changes the list, so only a change made in the list itself is emitted as `chosen`.
constexpr int idRole = Qt::UserRole;
// Badge and mark are set only on rows that have one; an absent role reads as an empty string or
// false, which paint() takes as nothing to draw.
constexpr int badgeRole = Qt::UserRole + 1;
constexpr int markRole = Qt::UserRole + 2;
constexpr int headingRole = Qt::UserRole + 3;

// A row: symbol and text at the leading edge, the badge (dimmed, equal-width digits) or the accent dot
// at the trailing one; a heading: a small bold caption.
class TargetRowDelegate final : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        // Headings are drawn entirely here and skip the style's item drawing, so they get no hover
        // or selection background.
        if (index.data(headingRole).toBool()) {
            painter->save();
            auto font = option.font;
            font.setBold(true);
            font.setPointSizeF(font.pointSizeF() * 0.85);
            painter->setFont(font);
            painter->setPen(option.palette.color(QPalette::PlaceholderText));
            // visualAlignment turns left into right for right-to-left layouts; AlignAbsolute then
            // keeps the painter from mirroring it a second time.
            const auto align = QStyle::visualAlignment(option.direction, Qt::AlignLeft) | Qt::AlignAbsolute | Qt::AlignBottom;
            painter->drawText(option.rect.adjusted(8, 0, -8, -3), align, index.data(Qt::DisplayRole).toString());
            painter->restore();
            return;
        }
        QStyleOptionViewItem base = option;
        initStyleOption(&base, index);
        const auto badge = index.data(badgeRole).toString();
        const bool mark = index.data(markRole).toBool();
        const auto* style = option.widget ? option.widget->style() : QApplication::style();
        QRect accessory;
        if (!badge.isEmpty() || mark) {
            auto small = option.font;
            small.setPointSizeF(small.pointSizeF() * 0.85);
            const int width = badge.isEmpty() ? 10 : QFontMetrics(small).horizontalAdvance(badge) + 8;
            // The rectangle is worked out for left-to-right and mirrored by visualRect. For a dot
            // in a row whose right edge is 199, it starts at 199 - 10 - 6 = 183 and is 10 wide.
            accessory = QStyle::visualRect(option.direction, option.rect,
                                           QRect(option.rect.right() - width - 6, option.rect.top(), width, option.rect.height()));
        }
        // The row goes first because its background would otherwise cover the badge or dot.
        style->drawControl(QStyle::CE_ItemViewItem, &base, painter, option.widget);
        // The rectangle is still null when the row has neither badge nor mark.
        if (accessory.isNull()) return;
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        const bool selected = option.state & QStyle::State_Selected;
        if (!badge.isEmpty()) {
            auto small = monospacedFont();
            small.setPointSizeF(option.font.pointSizeF() * 0.85);
            painter->setFont(small);
            painter->setPen(option.palette.color(selected ? QPalette::HighlightedText : QPalette::PlaceholderText));
            painter->drawText(accessory, Qt::AlignCenter, badge);
        } else {
            painter->setPen(Qt::NoPen);
            // A selected row is normally filled with the highlight colour, on which a dot of that
            // same colour would vanish.
            painter->setBrush(option.palette.color(selected ? QPalette::HighlightedText : QPalette::Highlight));
            const auto centre = accessory.center();
            painter->drawEllipse(QPointF(centre), 3.5, 3.5);
        }
        painter->restore();
    }
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        const int line = QFontMetrics(option.font).height();
        // With a font 16 pixels high a heading gets 26 and a row 32, since 16 + 12 stays under the
        // minimum; at 22 the row grows to 34.
        return {200, index.data(headingRole).toBool() ? line + 10 : std::max(32, line + 12)};
    }
};

} // namespace

// Keeps a reference to `l10n`, which must outlive this widget because later rebuilds read from it.
AdminPolicyTargetList::AdminPolicyTargetList(const L10n& l10n, QWidget* parent) : QWidget(parent), l10n_(l10n)
{
    setObjectName(QStringLiteral("policyTargetList"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    search_ = new QLineEdit(this);
    search_->setObjectName(QStringLiteral("policyTargetSearch"));
    search_->setPlaceholderText(qt(l10n_.text("COMMON.SEARCH")));
    search_->setClearButtonEnabled(true);
    layout->addWidget(search_);
    list_ = new QListWidget(this);
    list_->setObjectName(QStringLiteral("policyTargets"));
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    // A view doesn't take ownership of its delegate, so the list is also made its parent to have
    // it deleted.
    list_->setItemDelegate(new TargetRowDelegate(list_));
    list_->setIconSize(QSize(16, 16));
    layout->addWidget(list_, 1);
    // The spinner and the empty message are children of the list but in no layout; placeOverlay()
    // has to position them.
    spinner_ = new QProgressBar(list_);
    // An equal minimum and maximum of 0 makes the bar a busy indicator without a percentage.
    spinner_->setRange(0, 0);
    spinner_->setTextVisible(false);
    spinner_->setFixedSize(64, 8);
    spinner_->hide();
    empty_ = new QLabel(qt(l10n_.text("ADMIN.FEATURES.NO_TARGET")), list_);
    empty_->setObjectName(QStringLiteral("policyTargetsEmpty"));
    empty_->setAlignment(Qt::AlignCenter);
    empty_->setWordWrap(true);
    empty_->setForegroundRole(QPalette::PlaceholderText);
    empty_->setContentsMargins(16, 16, 16, 16);
    empty_->hide();

    connect(search_, &QLineEdit::textChanged, this, &AdminPolicyTargetList::rebuild);
    // The selection, not the current row, is what the user chose: a Ctrl+click on the selected row
    // clears it and leaves the current row where it was.
    connect(list_, &QListWidget::itemSelectionChanged, this, [this] {
        const auto rows = list_->selectedItems();
        std::optional<std::string> id;
        if (!rows.isEmpty()) id = rows.front()->data(idRole).toString().toStdString();
        if (id == selectedID_) return;
        // Stored before emitting, so a listener that calls setTargets() in response gets its rows
        // rebuilt with the new choice selected.
        selectedID_ = id;
        Q_EMIT chosen(id);
    });
    rebuild();
}

// `marked` and `badge` run during a rebuild, not while painting: when their answers change, call
// this again. Leaving them out drops the earlier ones.
void AdminPolicyTargetList::setTargets(std::vector<NativeAiPolicyTarget> targets, bool includeTenant, Marked marked, Badge badge)
{
    targets_ = std::move(targets);
    includeTenant_ = includeTenant;
    marked_ = std::move(marked);
    badge_ = std::move(badge);
    rebuild();
}

void AdminPolicyTargetList::setLoading(bool loading)
{
    if (loading_ == loading) return;
    loading_ = loading;
    placeOverlay();
}

// An id without a row is still remembered, and its row is selected once a later rebuild shows it.
void AdminPolicyTargetList::setSelectedID(const std::optional<std::string>& id)
{
    selectedID_ = id;
    const QSignalBlocker quiet(list_);
    auto* row = id ? item(*id) : nullptr;
    list_->setCurrentItem(row);
    if (!row) list_->clearSelection();
}

void AdminPolicyTargetList::retranslate()
{
    search_->setPlaceholderText(qt(l10n_.text("COMMON.SEARCH")));
    empty_->setText(qt(l10n_.text("ADMIN.FEATURES.NO_TARGET")));
    rebuild();
}

// The returned item belongs to the list and is deleted by the next rebuild, so don't keep the
// pointer.
QListWidgetItem* AdminPolicyTargetList::item(std::string_view id) const
{
    const auto wanted = qt(id);
    for (int row = 0; row < list_->count(); ++row)
        if (auto* candidate = list_->item(row); !candidate->data(headingRole).toBool() && candidate->data(idRole).toString() == wanted)
            return candidate;
    return nullptr;
}

std::vector<QString> AdminPolicyTargetList::headings() const
{
    std::vector<QString> shown;
    for (int row = 0; row < list_->count(); ++row)
        if (list_->item(row)->data(headingRole).toBool()) shown.push_back(list_->item(row)->text());
    return shown;
}

void AdminPolicyTargetList::rebuild()
{
    {
        // Clearing the list drops its selection; unblocked, that would be reported as the user
        // choosing nothing and would erase selectedID_.
        const QSignalBlocker quiet(list_);
        list_->clear();
        for (const auto& section : policyTargetSections(targets_, includeTenant_, search_->text().toStdString())) {
            auto* heading = new QListWidgetItem(qt(l10n_.text(section.headingKey)), list_);
            // Without flags a heading can't be selected, so it never reaches the selection
            // handler, which expects an id.
            heading->setFlags(Qt::NoItemFlags);
            heading->setData(headingRole, true);
            for (const auto index : section.rows) {
                // Sections hold indexes into targets_, so the vector must not change during this
                // loop.
                const auto& target = targets_[index];
                const bool tenant = target.scope == "tenant";
                auto* row = new QListWidgetItem(symbolIcon(policyTargetSymbol(target.scope), style()),
                                                tenant ? qt(l10n_.text("ADMIN.POLICY_COMMON.ENVIRONMENT")) : qt(target.title), list_);
                // setSelectedID() and item() compare against identity(), not sourceID, so callers
                // must pass that form.
                row->setData(idRole, qt(target.identity()));
                row->setToolTip(row->text());
                // A badge wins over the mark; the organisation and schools never carry the mark.
                const auto badge = badge_ ? badge_(target) : std::nullopt;
                if (badge) row->setData(badgeRole, qt(*badge));
                else if (marked_ && (target.scope == "groep" || target.scope == "leerling") && marked_(target))
                    row->setData(markRole, true);
            }
        }
    }
    setSelectedID(selectedID_);
    placeOverlay();
}

void AdminPolicyTargetList::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    placeOverlay();
}

void AdminPolicyTargetList::placeOverlay()
{
    // The unfiltered targets decide: a search that leaves no group or pupil shows no message.
    spinner_->setVisible(loading_);
    empty_->setVisible(!loading_ && targets_.empty());
    const auto area = list_->rect();
    // Coordinates are relative to the list, the overlays' parent. In a 200 by 300 area the centre
    // is (99, 149), which puts the 64 by 8 spinner at (67, 145).
    spinner_->move(area.center() - QPoint(spinner_->width() / 2, spinner_->height() / 2));
    empty_->setGeometry(area);
    spinner_->raise();
    empty_->raise();
}

} // namespace Korvane::Admin
