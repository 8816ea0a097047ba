// The console's shared form parts: the model's message lines, the message bar, the seat line and a labelled field.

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
    error_ = new ConsoleMessageLine(Appearance::Tone::error, QStringLiteral("adminMessagesError"), this);
    layout->addWidget(error_);
    notice_ = new ConsoleMessageLine(Appearance::Tone::success, QStringLiteral("adminMessagesNotice"), this);
    layout->addWidget(notice_);
    connect(&model, &NativeAdminModel::errorChanged, this, &AdminMessages::update);
    connect(&model, &NativeAdminModel::noticeChanged, this, &AdminMessages::update);
    update();
}

void AdminMessages::update()
{
    const auto error = model_ ? model_->error() : std::nullopt;
    const auto notice = model_ ? model_->notice() : std::nullopt;
    error_->setMessage(error);
    notice_->setMessage(notice);
    setVisible(error || notice);
}

AdminMessageBar::AdminMessageBar(NativeAdminModel& model, const L10n& l10n, QWidget* parent)
    : ConsoleMessageBar(QStringLiteral("adminMessageBar"), qt(l10n.text("COMMON.CLOSE")), parent), model_(&model)
{
    connect(closeButton(), &QToolButton::clicked, this, [this] {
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
    setMessage(error ? Appearance::Tone::error : Appearance::Tone::success, error ? error : notice);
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
