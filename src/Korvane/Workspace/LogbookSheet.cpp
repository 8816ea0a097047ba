// How the logbook sheet lays out and draws its period, entry list and chosen entry.

#include "Korvane/Workspace/LogbookSheet.h"

#include "Korvane/Localisation/L10n.h"
#include "Korvane/Widgets/Appearance.h"
#include "Korvane/Widgets/ItemBackdrop.h"
#include "Korvane/Widgets/MonospacedFont.h"
#include "Korvane/Widgets/PlainText.h"
#include "Korvane/Widgets/SymbolIcon.h"

#include <QComboBox>
#include <QDateTime>
#include <QFontMetrics>
#include <QFormLayout>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QLocale>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QPushButton>
#include <QStyle>
#include <QTextLayout>
#include <QVBoxLayout>

namespace Korvane {

namespace {

// Fixes the width of the list and is also the basis on which showItems breaks the messages, so
// both follow from this one value.
constexpr int listWidth = 320;

QString text(const L10n& l10n, std::string_view key, const TranslationParameters& parameters = {})
{
    return QString::fromStdString(l10n.text(key, parameters));
}

QDateTime local(std::chrono::system_clock::time_point moment)
{
    // Fractions of a millisecond are dropped, and the result is in the computer's local time zone.
    return QDateTime::fromMSecsSinceEpoch(std::chrono::duration_cast<std::chrono::milliseconds>(moment.time_since_epoch()).count());
}

// `text` as it fits in two lines of `width`, the second cut with an ellipsis when more follows.
QString twoLines(const QString& text, const QFont& font, int width)
{
    const QFontMetrics metrics(font);
    QTextLayout layout(text, font);
    layout.beginLayout();
    QStringList lines;
    int next = 0;
    for (int count = 0; count < 2; ++count) {
        // An invalid line means the text is used up: a short message ends after one line and an
        // empty one may yield none.
        auto line = layout.createLine();
        if (!line.isValid()) break;
        // The width must be set before textLength is read, since it decides where the line breaks.
        line.setLineWidth(width);
        next = line.textStart() + line.textLength();
        lines << text.mid(line.textStart(), line.textLength()).trimmed();
        // If the second line stops before the end, it is replaced by everything from its start
        // onwards, elided. With breaks at 40 and 80 in a text of 100 characters, the text from 40
        // on is cut to the width. Simplifying first turns line breaks in that rest into spaces, so
        // it stays on one line.
        if (count == 1 && next < text.size()) lines.back() = metrics.elidedText(text.mid(line.textStart()).simplified(), Qt::ElideRight, width);
    }
    layout.endLayout();
    return lines.join(QLatin1Char('\n'));
}

// What a row draws beside its symbol: the message, and the time of day under it.
constexpr int messageRole = Qt::UserRole + 2;
// showItems also stores the entry's id under Qt::UserRole and its symbol under the role after
// that, so these two must keep clear of both.
constexpr int timeRole = Qt::UserRole + 3;

// The caption size: a few steps below the body text.
QFont caption(QFont font)
{
    // Scales in proportion to the given font: 13 points become 10.
    font.setPointSizeF(font.pointSizeF() * 10.0 / 13.0);
    return font;
}

// A row as a label: the symbol, the message in the body text and, beneath it, its time in the
// caption size and the secondary colour. The row's own text stays whole for assistive technology.
class EntryDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        // The copy is filled in for the backdrop and the symbol's position; fonts, colours and the
        // row's rectangle are read from the untouched option.
        QStyleOptionViewItem plain = option;
        initStyleOption(&plain, index);
        const auto* style = drawItemBackdrop(painter, plain);
        const QRect symbol = style->subElementRect(QStyle::SE_ItemViewItemDecoration, &plain, plain.widget);
        QRect area = option.rect.adjusted(4, 2, -4, -2);
        // The text takes the room beside the symbol, 6 pixels away from it. In a right-to-left
        // layout the symbol is on the right, so the area's right edge moves instead of its left.
        if (option.direction == Qt::RightToLeft) area.setRight(symbol.left() - 6);
        else area.setLeft(symbol.right() + 6);
        const bool selected = option.state & QStyle::State_Selected;
        const auto message = index.data(messageRole).toString();
        const auto time = index.data(timeRole).toString();
        // The message is already broken into lines, so one break means two lines of height.
        // sizeHint counts the same way, and the two must stay in step or the text is clipped.
        const int messageHeight = QFontMetrics(option.font).lineSpacing() * static_cast<int>(message.count(QLatin1Char('\n')) + 1);
        const int timeHeight = time.isEmpty() ? 0 : QFontMetrics(caption(option.font)).lineSpacing();
        // Centres message and time as one block. In a row that is too low the offset stays at 0,
        // so the first line isn't pushed out above the row.
        const int top = area.top() + std::max(0, (area.height() - messageHeight - timeHeight) / 2);
        const auto alignment = Qt::AlignLeading | Qt::AlignTop;
        // The painter is shared with the other rows, so its font and pen are put back afterwards.
        painter->save();
        painter->setFont(option.font);
        painter->setPen(option.palette.color(selected ? QPalette::HighlightedText : QPalette::Text));
        painter->drawText(QRect(area.left(), top, area.width(), messageHeight), alignment, message);
        if (!time.isEmpty()) {
            painter->setFont(caption(option.font));
            // On a selected row the time gives up its secondary colour, which is meant for the
            // normal background, and uses the same colour as the message.
            painter->setPen(option.palette.color(selected ? QPalette::HighlightedText : QPalette::PlaceholderText));
            painter->drawText(QRect(area.left(), top + messageHeight, area.width(), timeHeight), alignment, time);
        }
        painter->restore();
    }

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        const auto message = index.data(messageRole).toString();
        const int lines = static_cast<int>(message.count(QLatin1Char('\n')) + 1);
        // The 8 pixels cover the 2 that paint leaves free above and below, plus some air. With a
        // line spacing of 16 and a caption spacing of 13, two lines and a time need 32 + 8 + 13 =
        // 53 pixels.
        int height = QFontMetrics(option.font).lineSpacing() * lines + 8;
        if (!index.data(timeRole).toString().isEmpty()) height += QFontMetrics(caption(option.font)).lineSpacing();
        // A row is at least as high as its symbol plus 8 pixels, so a one-line message without a
        // time doesn't cut the symbol off.
        return {QStyledItemDelegate::sizeHint(option, index).width(), std::max(height, option.decorationSize.height() + 8)};
    }
};

QLabel* selectable(const QString& shown, QWidget* parent)
{
    auto* label = plainText(new QLabel(shown, parent));
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

} // namespace

// The sheet keeps references to the model and the texts, so both must outlive it.
LogbookSheet::LogbookSheet(LogbookModel& model, L10n& l10n, QWidget* parent) : QDialog(parent), model_(model), l10n_(l10n)
{
    setObjectName(QStringLiteral("logbookSheet"));
    resize(760, 520);
    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(0);

    auto* header = new QHBoxLayout;
    title_ = new QLabel(this);
    title_->setObjectName(QStringLiteral("logbookTitle"));
    auto titleFont = title_->font();
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.4);
    titleFont.setBold(true);
    title_->setFont(titleFont);
    period_ = new QComboBox(this);
    period_->setObjectName(QStringLiteral("logbookPeriod"));
    period_->setAccessibleName(text(l10n_, "NATIVE.LOGBOOK.PERIOD"));
    // Each choice carries its number of hours as data, so reading it back doesn't depend on the
    // translated label or its position.
    for (const int hours : LogbookModel::hourChoices)
        period_->addItem(QString::fromStdString(l10n_.countText("NATIVE.LOGBOOK.HOURS", hours)), hours);
    // Chosen before the signal is connected, so opening the sheet doesn't start a query from here.
    // The model's default of 2 hours selects the second choice.
    period_->setCurrentIndex(period_->findData(model_.hours()));
    connect(period_, &QComboBox::currentIndexChanged, this, [this] {
        // The model is changed first because the title below reads the period back from it.
        model_.setHours(period_->currentData().toInt());
        title_->setText(QString::fromStdString(l10n_.countText("NATIVE.LOGBOOK.TITLE", model_.hours())));
    });
    header->addWidget(title_);
    header->addStretch(1);
    header->addWidget(new QLabel(text(l10n_, "NATIVE.LOGBOOK.PERIOD"), this));
    header->addWidget(period_);
    layout->addLayout(header);
    layout->addSpacing(10);

    auto* content = new QHBoxLayout;
    content->setSpacing(0);
    list_ = new QListWidget(this);
    list_->setObjectName(QStringLiteral("logbookList"));
    list_->setFixedWidth(listWidth);
    // Rows break where showItems breaks them: two lines of message, then the time.
    list_->setWordWrap(false);
    list_->setItemDelegate(new EntryDelegate(list_));
    // The label lies inside the list's viewport, so the notice appears where the rows would be,
    // and showItems only has to toggle it.
    empty_ = new QLabel(text(l10n_, "NATIVE.LOGBOOK.EMPTY"), list_->viewport());
    empty_->setForegroundRole(QPalette::PlaceholderText);
    empty_->setAlignment(Qt::AlignCenter);
    (new QVBoxLayout(list_->viewport()))->addWidget(empty_);
    auto* line = new QFrame(this);
    line->setFrameShape(QFrame::VLine);
    line->setForegroundRole(QPalette::Mid);
    detail_ = new QWidget(this);
    detail_->setObjectName(QStringLiteral("logbookDetail"));
    // The layout installs itself on detail_; showDetail relies on it being a QFormLayout.
    new QFormLayout(detail_);
    content->addWidget(list_);
    content->addWidget(line);
    content->addWidget(detail_, 1, Qt::AlignTop);
    layout->addLayout(content, 1);

    auto* footer = new QHBoxLayout;
    footer->addStretch(1);
    auto* close = new QPushButton(text(l10n_, "COMMON.CLOSE"), this);
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
    footer->addWidget(close);
    layout->addSpacing(10);
    layout->addLayout(footer);

    connect(list_, &QListWidget::currentItemChanged, this, [this](QListWidgetItem* item) {
        // When no row is current, the last chosen id is kept, so the choice can be restored once
        // its entry is listed again.
        if (item) selection_ = item->data(Qt::UserRole).toString().toStdString();
        showDetail();
    });
    connect(&model_, &LogbookModel::itemsChanged, this, &LogbookSheet::showItems);
    title_->setText(QString::fromStdString(l10n_.countText("NATIVE.LOGBOOK.TITLE", model_.hours())));
    // The model may still hold entries from an earlier showing, so the rows are filled at once and
    // not only on its next signal.
    showItems();
}

void LogbookSheet::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Each showing starts a fresh query, which also moves the start of the period up to now.
    model_.reload();
}

void LogbookSheet::hideEvent(QHideEvent* event)
{
    // The live query runs only as long as someone can see its results. The model keeps its last
    // entries, which are shown on reopening until new ones arrive.
    model_.stopListening();
    QDialog::hideEvent(event);
}

void LogbookSheet::showItems()
{
    // Clearing and refilling would otherwise report changes of the current row and could overwrite
    // selection_ halfway. With the list's signals blocked, showDetail runs once, at the end.
    const QSignalBlocker quiet(list_);
    list_->clear();
    const auto locale = QLocale();
    // The row's text beside its symbol: the message in at most two lines.
    const int icon = list_->iconSize().isValid() ? list_->iconSize().width() : list_->style()->pixelMetric(QStyle::PM_SmallIconSize);
    // What is left for text after the symbol, the style's margins and a reserve of 40: with a
    // symbol of 16 and a margin of 2 that is 320 - 16 - 8 - 40 = 256. The floor of 80 below keeps
    // a style with large metrics from leaving no usable width.
    const int textWidth = listWidth - icon - 4 * list_->style()->pixelMetric(QStyle::PM_FocusFrameHMargin) - 40;
    for (const auto& entry : model_.items()) {
        const auto message = twoLines(QString::fromStdString(entry.message), list_->font(), std::max(80, textWidth));
        const auto time = entry.created ? locale.toString(local(*entry.created).time(), QLocale::ShortFormat) : QString();
        auto shown = message;
        if (entry.created) shown += QStringLiteral("\n") + time;
        // The entry's symbol: red for a failed call, else in the secondary colour.
        const auto symbol = LogbookModel::symbolName(entry);
        const auto ink = entry.error ? Appearance::tone(Appearance::Tone::error, list_->palette())
                                     : list_->palette().color(QPalette::PlaceholderText);
        // Passing the list as parent appends the row in the model's order and gives the list
        // ownership, so clear() above deletes it on the next refresh.
        auto* item = new QListWidgetItem(tintedSymbolIcon(symbol, ink), shown, list_);
        item->setData(Qt::UserRole, QString::fromStdString(entry.id));
        item->setData(Qt::UserRole + 1, QString::fromStdString(symbol));
        item->setData(messageRole, message);
        item->setData(timeRole, time);
        // Rows are new after each refresh, so the choice is found again by id. If its entry has
        // dropped out, no row is current and the detail stays empty.
        if (selection_ && *selection_ == entry.id) list_->setCurrentItem(item);
    }
    empty_->setVisible(model_.items().empty());
    showDetail();
}

void LogbookSheet::showDetail()
{
    auto* form = static_cast<QFormLayout*>(detail_->layout());
    while (form->rowCount() > 0) form->removeRow(0);
    // The entry is looked up in the model, not in the row, because the row holds only the
    // shortened message.
    const auto found = std::ranges::find_if(model_.items(), [this](const auto& entry) { return selection_ && entry.id == *selection_; });
    if (found == model_.items().end()) return;
    form->addRow(text(l10n_, "NATIVE.LOGBOOK.MESSAGE"), selectable(QString::fromStdString(found->message), detail_));
    auto* function = selectable(QString::fromStdString(found->function), detail_);
    function->setObjectName(QStringLiteral("logbookFunction"));
    function->setFont(monospacedFont(function->font()));
    form->addRow(text(l10n_, "NATIVE.LOGBOOK.FUNCTION"), function);
    if (found->created) {
        // The date abbreviated, the time in the locale's standard form with its seconds.
        const QLocale locale;
        QString timeFormat = locale.timeFormat(QLocale::ShortFormat);
        // Seconds are added behind the minutes, which keeps the locale's order and separators
        // around them: "HH:mm" becomes "HH:mm:ss" and "h:mm AP" becomes "h:mm:ss AP".
        if (!timeFormat.contains(QLatin1String("ss"))) timeFormat.replace(QLatin1String("mm"), QLatin1String("mm:ss"));
        const QDateTime when = local(*found->created);
        form->addRow(text(l10n_, "NATIVE.LOGBOOK.CREATED"),
                     selectable(locale.toString(when.date(), QStringLiteral("d MMM yyyy")) + QStringLiteral(", ") +
                                    locale.toString(when.time(), timeFormat),
                                detail_));
    }
    if (found->error) {
        auto* error = selectable(QString::fromStdString(*found->error), detail_);
        Appearance::showInTone(error, Appearance::Tone::error);
        form->addRow(text(l10n_, "NATIVE.LOGBOOK.ERROR"), error);
    }
}

} // namespace Korvane
