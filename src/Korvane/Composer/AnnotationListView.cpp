// How a list of annotations behind its count button is laid out, pending or sent.

#include "Korvane/Composer/AnnotationListView.h"

#include "Korvane/Widgets/LineLimitedLabel.h"
#include "Korvane/Widgets/MonospacedFont.h"
#include "Korvane/Widgets/SymbolIcon.h"

#include "Korvane/Composer/ComposerModel.h"
#include "Korvane/Localisation/L10n.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QToolButton>
#include <QVariantAnimation>
#include <QVBoxLayout>

namespace Korvane {

namespace {

// With a line limit the text shows its first lines from the top, the last cut with an ellipsis; a
// capped plain label would centre the text and show its middle lines instead.
QLabel* plain(const std::string& text, QWidget* parent, int maximumLines)
{
    const auto shown = QString::fromStdString(text);
    if (maximumLines > 0) {
        auto* label = new LineLimitedLabel(shown, maximumLines, parent);
        label->setAlignment(Qt::AlignLeading | Qt::AlignTop);
        // A long quote is cut, not allowed to widen the composer, nor given room below its lines.
        auto policy = label->sizePolicy();
        policy.setHorizontalPolicy(QSizePolicy::Ignored);
        policy.setVerticalPolicy(QSizePolicy::Maximum);
        label->setSizePolicy(policy);
        return label;
    }
    auto* label = new QLabel(shown, parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    return label;
}

// The accent at 60 % along the leading edge of a sent annotation: a quotation's mark-up. Painted
// from the palette, so it follows a change of appearance.
class AccentBar final : public QWidget {
public:
    explicit AccentBar(QWidget* parent) : QWidget(parent) { setFixedWidth(2); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QColor accent = palette().color(QPalette::Highlight);
        accent.setAlphaF(0.6F);
        QPainter(this).fillRect(rect(), accent);
    }
};

} // namespace

AnnotationListView::AnnotationListView(Mode mode, L10n& l10n, QWidget* parent) : QWidget(parent), mode_(mode), l10n_(l10n)
{
    setObjectName(mode_ == Mode::composer ? QStringLiteral("composerAnnotations") : QStringLiteral("submittedAnnotations"));
    layout_ = new QVBoxLayout(this);
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setSpacing(6);
    rebuild();
}

void AnnotationListView::setAnnotations(std::vector<ChatTextAnnotation> annotations)
{
    annotations_ = std::move(annotations);
    rebuild();
}

void AnnotationListView::setExpanded(bool expanded)
{
    if (expanded == expanded_) return;
    expanded_ = expanded;
    if (fade_) fade_->stop();
    if (!expanded && entries_) {
        // The entries fade out before they go.
        fade(false);
        return;
    }
    // The count button is rebuilt too: not within its own signal.
    QMetaObject::invokeMethod(
        this,
        [this] {
            rebuild();
            if (entries_) fade(true);
        },
        Qt::QueuedConnection);
}

void AnnotationListView::fade(bool in)
{
    auto* effect = new QGraphicsOpacityEffect(entries_);
    effect->setOpacity(in ? 0.0 : 1.0);
    entries_->setGraphicsEffect(effect);
    auto* animation = new QVariantAnimation(this);
    animation->setDuration(fadeMilliseconds);
    animation->setEasingCurve(QEasingCurve::InOutQuad);
    animation->setStartValue(in ? 0.0 : 1.0);
    animation->setEndValue(in ? 1.0 : 0.0);
    connect(animation, &QVariantAnimation::valueChanged, effect, [effect](const QVariant& value) { effect->setOpacity(value.toDouble()); });
    connect(animation, &QVariantAnimation::finished, this, [this, in] {
        fade_ = nullptr;
        if (in) {
            if (entries_) entries_->setGraphicsEffect(nullptr);
        } else {
            rebuild();
        }
    });
    fade_ = animation;
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

void AnnotationListView::rebuild()
{
    while (auto* item = layout_->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    entries_ = nullptr;
    setVisible(!annotations_.empty());
    if (annotations_.empty()) return;
    const Qt::Alignment side = mode_ == Mode::composer ? Qt::AlignLeading : Qt::AlignTrailing;
    auto* count = new QToolButton(this);
    count->setObjectName(QStringLiteral("annotationCount"));
    // A small bordered button: the count beside its speech bubble.
    count->setIcon(symbolIcon("text.bubble"));
    count->setIconSize(QSize(14, 14));
    count->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    count->setAutoRaise(false);
    auto small = count->font();
    small.setPointSizeF(small.pointSizeF() - 1);
    count->setFont(small);
    count->setText(QString::fromStdString(annotationCountText(
        annotations_.size(), [this](std::string_view key, const auto& parameters) { return l10n_.text(key, parameters); })));
    connect(count, &QToolButton::clicked, this, [this] { setExpanded(!expanded_); });
    layout_->addWidget(count, 0, side);
    if (!expanded_) return;
    entries_ = new QWidget(this);
    entries_->setObjectName(QStringLiteral("annotationEntries"));
    auto* list = new QVBoxLayout(entries_);
    list->setContentsMargins(0, 0, 0, 0);
    list->setSpacing(6);
    layout_->addWidget(entries_);

    for (std::size_t i = 0; i < annotations_.size(); ++i) {
        const auto& annotation = annotations_[i];
        auto* entry = new QWidget(entries_);
        entry->setObjectName(QStringLiteral("annotationEntry"));
        auto* row = new QHBoxLayout(entry);
        row->setContentsMargins(8, 6, 8, 6);
        const bool composer = mode_ == Mode::composer;
        if (!composer) {
            // The bar runs the entry's whole height at its leading edge.
            row->setContentsMargins(0, 0, 8, 0);
            row->setSpacing(8);
            row->addWidget(new AccentBar(entry));
        }
        if (composer) {
            auto* number = new QLabel(QString::number(i + 1), entry);
            number->setObjectName(QStringLiteral("annotationNumber"));
            // Small bold type with digits of equal width, so the numbers line up from one row to the next.
            auto font = monospacedFont(number->font());
            font.setPointSizeF(font.pointSizeF() * 0.85);
            font.setBold(true);
            number->setFont(font);
            number->setForegroundRole(QPalette::PlaceholderText);
            row->addWidget(number, 0, Qt::AlignTop);
        }
        auto* texts = new QVBoxLayout;
        if (!composer) texts->setContentsMargins(0, 6, 0, 6);
        auto* quote = plain(annotation.text, entry, composer ? 2 : 0);
        quote->setObjectName(QStringLiteral("annotationQuote"));
        auto italic = quote->font();
        italic.setItalic(true);
        quote->setFont(italic);
        quote->setForegroundRole(QPalette::PlaceholderText);
        auto* comment = plain(annotation.comment, entry, composer ? 3 : 0);
        comment->setObjectName(QStringLiteral("annotationComment"));
        if (!composer) {
            for (auto* label : {quote, comment}) label->setTextInteractionFlags(Qt::TextSelectableByMouse);
            entry->setMaximumWidth(520);
        }
        texts->addWidget(quote);
        texts->addWidget(comment);
        row->addLayout(texts, 1);
        if (composer) {
            auto* remove = new QPushButton(symbolIcon("xmark"), QString(), entry);
            remove->setObjectName(QStringLiteral("annotationRemove"));
            remove->setFlat(true);
            remove->setToolTip(QString::fromStdString(l10n_.text("COMMON.DELETE")).toHtmlEscaped());
            remove->setAccessibleName(QString::fromStdString(l10n_.text("COMMON.DELETE")));
            connect(remove, &QPushButton::clicked, this,
                    [this, id = QString::fromStdString(annotation.id())] { Q_EMIT removeRequested(id); });
            row->addWidget(remove, 0, Qt::AlignTop);
        }
        if (composer) {
            // A soft, rounded fill behind each pending annotation.
            entry->setStyleSheet(QStringLiteral("#annotationEntry { background: rgba(128, 128, 128, 26); border-radius: 8px; }"));
            list->addWidget(entry);
            continue;
        }
        // Under a sent prompt the entries stand at the trailing side, at most 520 wide.
        auto* line = new QHBoxLayout;
        line->addStretch(1);
        line->addWidget(entry, 100);
        list->addLayout(line);
    }
}

} // namespace Korvane
