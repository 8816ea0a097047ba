// How the file screen's drop highlight and its name column are drawn.

#include "Korvane/Files/FilesPanels.h"

#include "Korvane/Files/FileTableModel.h"
#include "Korvane/Files/FilesModel.h"
#include "Korvane/Localisation/L10n.h"

#include "Korvane/Widgets/SymbolIcon.h"

#include <QHBoxLayout>
#include <QApplication>
#include <QEvent>
#include <QFrame>
#include <QProgressBar>
#include <QPushButton>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include <cmath>

namespace Korvane {

DropHighlight::DropHighlight(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("filesDropHighlight"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    auto* layout = new QHBoxLayout(this);
    layout->addStretch(1);
    auto* symbol = new QLabel(this);
    showSymbol(symbol, "arrow.down.doc", 28, QPalette::Highlight);
    layout->addWidget(symbol);
    label_ = new QLabel(this);
    label_->setObjectName(QStringLiteral("filesDropHighlightText"));
    QFont large = label_->font();
    large.setPointSizeF(large.pointSizeF() * 1.4);
    label_->setFont(large);
    layout->addWidget(label_);
    layout->addStretch(1);
    hide();
    parent->installEventFilter(this);
}

bool DropHighlight::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == parent() && event->type() == QEvent::Resize) setGeometry(parentWidget()->rect());
    return QWidget::eventFilter(watched, event);
}

void DropHighlight::setText(const QString& text)
{
    label_->setText(text);
}

void DropHighlight::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor accent = palette().color(QPalette::Highlight);
    // Drawn inside its 8-point margin, the line within the frame.
    const QRectF frame = QRectF(rect()).adjusted(8 + 1.5, 8 + 1.5, -8 - 1.5, -8 - 1.5);
    QPainterPath path;
    path.addRoundedRect(frame, 10, 10);
    QColor fill = accent;
    fill.setAlphaF(0.06);
    painter.fillPath(path, fill);
    QPen pen(accent, 3);
    // Qt counts a dash pattern in line widths: 8 on, 5 off.
    pen.setDashPattern({8.0 / 3, 5.0 / 3});
    painter.setPen(pen);
    painter.drawPath(path);
}

namespace {

const QColor failureRed(0xc0, 0x39, 0x2b);
const QColor doneGreen(0x34, 0xa8, 0x53);

QString qs(const std::string& text) { return QString::fromStdString(text); }

} // namespace

QWidget* uploadRow(const FileUpload& upload, L10n& l10n, std::function<void()> retry, std::function<void()> remove, QWidget* parent)
{
    using State = FileUpload::State;
    auto* row = new QWidget(parent);
    row->setObjectName(QStringLiteral("uploadRow"));
    auto* outer = new QVBoxLayout(row);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    auto* line = new QHBoxLayout;
    line->setContentsMargins(12, 6, 12, 6);
    line->setSpacing(10);
    outer->addLayout(line);

    const bool failed = upload.state == State::failed;
    const bool done = upload.state == State::done;
    auto* symbol = new QLabel(row);
    symbol->setObjectName(QStringLiteral("uploadSymbol"));
    const QColor colour = failed ? failureRed : done ? doneGreen : row->palette().color(QPalette::Highlight);
    symbol->setPixmap(symbolPixmap(failed ? "exclamationmark.circle.fill" : done ? "checkmark.circle.fill" : "arrow.up.circle", 18, colour,
                                   row->devicePixelRatioF()));
    line->addWidget(symbol, 0, Qt::AlignVCenter);

    auto* texts = new QVBoxLayout;
    texts->setSpacing(3);
    auto* name = new QLabel(row);
    name->setObjectName(QStringLiteral("uploadName"));
    name->setText(name->fontMetrics().elidedText(qs(upload.name), Qt::ElideMiddle, 420));
    name->setToolTip(qs(upload.name));
    texts->addWidget(name);
    // A transfer has a measurable bar; the backend's processing a running one.
    if (upload.state == State::uploading || upload.state == State::processing) {
        auto* progress = new QProgressBar(row);
        progress->setObjectName(QStringLiteral("uploadProgress"));
        progress->setTextVisible(false);
        progress->setFixedSize(200, 8);
        if (upload.state == State::uploading) {
            progress->setRange(0, 100);
            progress->setValue(upload.percent());
        } else {
            progress->setRange(0, 0);
        }
        texts->addWidget(progress);
    }
    QString state;
    switch (upload.state) {
    case State::uploading: state = qs(l10n.text("NATIVE.FILES.UPLOADING", {{"percent", std::to_string(upload.percent())}})); break;
    case State::registering: state = qs(l10n.text("NATIVE.FILES.REGISTERING")); break;
    case State::processing: state = qs(l10n.text("NATIVE.FILES.PROCESSING")); break;
    case State::done: state = qs(l10n.text("NATIVE.FILES.PROCESSED")); break;
    case State::failed: break;
    }
    if (upload.statusText && (failed || upload.state == State::processing)) state = qs(*upload.statusText);
    auto* stateLabel = new QLabel(state, row);
    stateLabel->setObjectName(QStringLiteral("uploadState"));
    stateLabel->setWordWrap(true);
    stateLabel->setMaximumHeight(stateLabel->fontMetrics().lineSpacing() * 2 + 2);
    QFont caption = stateLabel->font();
    caption.setPointSizeF(caption.pointSizeF() * 0.85);
    stateLabel->setFont(caption);
    QPalette tinted = stateLabel->palette();
    tinted.setColor(QPalette::WindowText, failed ? failureRed : tinted.color(QPalette::PlaceholderText));
    stateLabel->setPalette(tinted);
    texts->addWidget(stateLabel);
    line->addLayout(texts);
    line->addStretch(1);
    if (failed) {
        auto* again = new QPushButton(qs(l10n.text("COMMON.RETRY")), row);
        again->setObjectName(QStringLiteral("uploadRetry"));
        again->setFlat(true);
        QObject::connect(again, &QPushButton::clicked, row, std::move(retry));
        line->addWidget(again);
        auto* away = new QPushButton(qs(l10n.text("COMMON.DELETE")), row);
        away->setObjectName(QStringLiteral("uploadRemove"));
        away->setFlat(true);
        QObject::connect(away, &QPushButton::clicked, row, std::move(remove));
        line->addWidget(away);
    }
    auto* divider = new QFrame(row);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Sunken);
    outer->addWidget(divider);
    return row;
}

void FileNameDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    QStyleOptionViewItem shown(option);
    initStyleOption(&shown, index);
    const QString name = shown.text;
    const QString note = index.data(FileTableModel::noteRole).toString();
    shown.text.clear();
    const QWidget* widget = option.widget;
    QStyle* style = widget ? widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &shown, painter, widget);
    // The text margin of a one-line cell, so both kinds of row line up.
    const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, widget) + 1;
    const QRect area = option.rect.adjusted(margin, 2, -margin, -2);
    const bool selected = option.state & QStyle::State_Selected;
    const QColor secondary = option.palette.color(selected ? QPalette::HighlightedText : QPalette::PlaceholderText);
    const bool faded = index.data(FileTableModel::faintRole).toBool();
    painter->save();
    painter->setPen(selected ? option.palette.color(QPalette::HighlightedText) : faded ? secondary : option.palette.color(QPalette::Text));
    const int half = area.height() / 2;
    const QRect top = note.isEmpty() ? area : QRect(area.left(), area.top(), area.width(), half);
    painter->drawText(top, Qt::AlignVCenter | Qt::AlignLeading, option.fontMetrics.elidedText(name, Qt::ElideMiddle, area.width()));
    if (!note.isEmpty()) {
        QFont small = option.font;
        small.setPointSizeF(small.pointSizeF() * 0.85);
        painter->setFont(small);
        const QFontMetrics metrics(small);
        const bool error = index.data(FileTableModel::noteIsErrorRole).toBool();
        const bool busy = index.data(FileTableModel::busyRole).toBool();
        const QColor colour = error && !selected ? failureRed : secondary;
        const int size = metrics.height();
        QRect lower(area.left(), area.top() + half, area.width(), area.height() - half);
        const bool rightToLeft = option.direction == Qt::RightToLeft;
        QRect mark(0, 0, size, size);
        mark.moveCenter(QPoint(rightToLeft ? lower.right() - size / 2 : lower.left() + size / 2, lower.center().y()));
        if (busy) {
            // A still wheel of twelve spokes, fading round: the table repaints while the backend works.
            painter->setRenderHint(QPainter::Antialiasing);
            const QPointF centre = QRectF(mark).center();
            for (int spoke = 0; spoke < 12; ++spoke) {
                QColor tint = colour;
                tint.setAlphaF(0.25 + 0.75 * spoke / 11.0);
                painter->setPen(QPen(tint, 1.5, Qt::SolidLine, Qt::RoundCap));
                const double angle = spoke * M_PI / 6;
                painter->drawLine(centre + QPointF(std::cos(angle), std::sin(angle)) * (size * 0.22),
                                  centre + QPointF(std::cos(angle), std::sin(angle)) * (size * 0.45));
            }
        } else {
            painter->drawPixmap(mark, symbolPixmap(error ? "exclamationmark.circle" : "info.circle", size, colour, painter->device()->devicePixelRatioF()));
        }
        const int indent = size + 4;
        const QRect words = lower.adjusted(rightToLeft ? 0 : indent, 0, rightToLeft ? -indent : 0, 0);
        painter->setPen(colour);
        painter->drawText(words, Qt::AlignVCenter | Qt::AlignLeading, metrics.elidedText(note, Qt::ElideRight, words.width()));
    }
    painter->restore();
}

} // namespace Korvane
