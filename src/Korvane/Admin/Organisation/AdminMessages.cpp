#include "Korvane/Admin/Organisation/AdminMessages.h"

#include "Korvane/Admin/Model/NativeAdminModel.h"
#include "Korvane/Admin/Organisation/OrganisationRecords.h"
#include "Korvane/Admin/Shell/ConsoleMessageLine.h"
#include "Korvane/Localisation/L10n.h"
#include "Korvane/Widgets/Appearance.h"
#include "Korvane/Widgets/SymbolIcon.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>

namespace Korvane::Admin {

namespace {

QString qt(const std::string& text) { return QString::fromStdString(text); }

QFont footnote(QFont font)
{
    font.setPointSizeF(font.pointSizeF() * 0.85);
    return font;
}

} // namespace

AdminMessages::AdminMessages(NativeAdminModel& model, QWidget* parent) : QWidget(parent), model_(&model)
{
    setObjectName(QStringLiteral("adminMessages"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    error_ = new QLabel(this);
    error_->setObjectName(QStringLiteral("adminMessagesError"));
    error_->setWordWrap(true);
    error_->setTextFormat(Qt::PlainText);
    Appearance::showInTone(error_, Appearance::Tone::error);
    layout->addWidget(error_);
    noticeRow_ = new QWidget(this);
    auto* row = new QHBoxLayout(noticeRow_);
    row->setContentsMargins(0, 0, 0, 0);
    // The check in the notice's own green, as its text.
    auto* symbol = new QLabel(noticeRow_);
    symbol->setObjectName(QStringLiteral("adminMessagesNoticeSymbol"));
    symbol->setPixmap(symbolPixmap("checkmark.circle", 14, Appearance::tone(Appearance::Tone::success, palette()), devicePixelRatioF()));
    row->addWidget(symbol);
    notice_ = new QLabel(noticeRow_);
    notice_->setObjectName(QStringLiteral("adminMessagesNotice"));
    notice_->setWordWrap(true);
    notice_->setTextFormat(Qt::PlainText);
    Appearance::showInTone(notice_, Appearance::Tone::success);
    row->addWidget(notice_, 1);
    layout->addWidget(noticeRow_);
    connect(&model, &NativeAdminModel::errorChanged, this, &AdminMessages::update);
    connect(&model, &NativeAdminModel::noticeChanged, this, &AdminMessages::update);
    update();
}

void AdminMessages::update()
{
    const auto error = model_ ? model_->error() : std::nullopt;
    const auto notice = model_ ? model_->notice() : std::nullopt;
    error_->setText(error ? qt(*error) : QString());
    error_->setVisible(error.has_value());
    notice_->setText(notice ? qt(*notice) : QString());
    noticeRow_->setVisible(notice.has_value());
    setVisible(error || notice);
}

AdminMessageBar::AdminMessageBar(NativeAdminModel& model, const L10n& l10n, QWidget* parent) : QWidget(parent), model_(&model)
{
    setObjectName(QStringLiteral("adminMessageBar"));
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::AlternateBase);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 6, 12, 6);
    row->setSpacing(8);
    symbol_ = new QLabel(this);
    symbol_->setObjectName(QStringLiteral("adminMessageBarSymbol"));
    row->addWidget(symbol_, 0, Qt::AlignVCenter);
    text_ = new QLabel(this);
    text_->setObjectName(QStringLiteral("adminMessageBarText"));
    text_->setWordWrap(true);
    text_->setTextFormat(Qt::PlainText);
    text_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    row->addWidget(text_, 1, Qt::AlignVCenter);
    close_ = new QToolButton(this);
    close_->setObjectName(QStringLiteral("adminMessageBarClose"));
    close_->setIcon(symbolIcon("xmark", style()));
    close_->setAutoRaise(true);
    close_->setAccessibleName(qt(l10n.text("COMMON.CLOSE")));
    close_->setToolTip(close_->accessibleName());
    row->addWidget(close_, 0, Qt::AlignVCenter);
    connect(close_, &QToolButton::clicked, this, [this] {
        if (!model_) return;
        model_->setError(std::nullopt);
        model_->setNotice(std::nullopt);
    });
    connect(&model, &NativeAdminModel::errorChanged, this, &AdminMessageBar::update);
    connect(&model, &NativeAdminModel::noticeChanged, this, &AdminMessageBar::update);
    update();
}

void AdminMessageBar::setExtra(std::optional<std::string> extra)
{
    extra_ = std::move(extra);
    update();
}

void AdminMessageBar::update()
{
    const auto error = extra_ ? extra_ : model_ ? model_->error() : std::nullopt;
    const auto notice = model_ ? model_->notice() : std::nullopt;
    const auto shown = error ? error : notice;
    if (shown) {
        const auto tone = error ? Appearance::Tone::error : Appearance::Tone::success;
        showMessageSymbol(symbol_, tone);
        Appearance::showInTone(text_, tone);
    }
    text_->setText(shown ? qt(*shown) : QString());
    setVisible(shown.has_value());
}

NativeSeatUsageRow::NativeSeatUsageRow(const L10n& l10n, QWidget* parent) : QWidget(parent), l10n_(l10n)
{
    setObjectName(QStringLiteral("admin.seats"));
    setAccessibleName(QStringLiteral("admin.seats"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    symbol_ = new QLabel(this);
    symbol_->setObjectName(QStringLiteral("adminSeatsSymbol"));
    row->addWidget(symbol_);
    title_ = new QLabel(this);
    title_->setObjectName(QStringLiteral("organisationSeats"));
    title_->setTextFormat(Qt::PlainText);
    title_->setFont(footnote(title_->font()));
    row->addWidget(title_, 1);
}

void NativeSeatUsageRow::setUsage(const SeatUsage& usage)
{
    const auto line = seatUsageLine(usage, [this](std::string_view key, const TranslationParameters& parameters) {
        return l10n_.text(key, parameters);
    });
    full_ = line.full;
    title_->setText(qt(line.title));
    const auto name = full_ ? "exclamationmark.circle" : "chart.pie";
    symbol_->setAccessibleName(QString::fromLatin1(name));
    // Seats left: the pie in the secondary colour; none left: the warning in orange and the text in the primary colour.
    const auto colour = full_ ? Appearance::tone(Appearance::Tone::warning, palette()) : palette().color(QPalette::PlaceholderText);
    const auto icon = symbolPixmap(name, 14, colour, devicePixelRatioF());
    title_->setForegroundRole(full_ ? QPalette::WindowText : QPalette::PlaceholderText);
    symbol_->setPixmap(icon);
}

AdminField::AdminField(const QString& label, QWidget* input, QWidget* parent, QWidget* trailing) : QWidget(parent), input_(input)
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 2, 0, 2);
    column->setSpacing(2);
    label_ = new QLabel(label, this);
    label_->setObjectName(QStringLiteral("adminFieldLabel"));
    label_->setTextFormat(Qt::PlainText);
    label_->setFont(footnote(label_->font()));
    label_->setForegroundRole(QPalette::PlaceholderText);
    column->addWidget(label_);
    auto* row = new QHBoxLayout;
    input->setParent(this);
    input->setAccessibleName(label);
    row->addWidget(input, 1);
    if (trailing) {
        trailing->setParent(this);
        row->addWidget(trailing);
    }
    column->addLayout(row);
    label_->setBuddy(input);
}

} // namespace Korvane::Admin
