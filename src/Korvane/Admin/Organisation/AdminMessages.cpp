// How the console's message lines and message bar follow the model's error and notice.

#include "Korvane/Admin/Organisation/AdminMessages.h"

#include "Korvane/Admin/Model/NativeAdminModel.h"
#include "Korvane/Admin/Shell/ConsoleMessageLine.h"
#include "Korvane/Localisation/L10n.h"
#include "Korvane/Localisation/Utf8Text.h"
#include "Korvane/Widgets/Appearance.h"

#include <QToolButton>
#include <QVBoxLayout>

namespace Korvane::Admin {

// Shows the console model's error and notice in two forms: AdminMessages gives each its own line,
// while AdminMessageBar reduces them to one message. Both run update() on either change signal and
// read both texts afresh, so the order of the signals does not matter. The model is held through a
// QPointer, so after its destruction they read no text from it. Each constructor ends with
// update() to pick up texts set before it connected.
AdminMessages::AdminMessages(NativeAdminModel& model, QWidget* parent) : QWidget(parent), model_(&model)
{
    setObjectName(QStringLiteral("adminMessages"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    error_ = new ConsoleMessageLine(Appearance::Tone::error, QStringLiteral("adminMessagesError"), this);
    layout->addWidget(error_);
    notice_ = new ConsoleMessageLine(Appearance::Tone::success, QStringLiteral("adminMessagesNotice"), this);
    layout->addWidget(notice_);
    error_->setSymbolName(QString());
    notice_->setSymbolName(QStringLiteral("checkmark.circle"));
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
    // With neither text present the whole widget hides, so it takes no room in the page's layout.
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
    // The screen's own failure comes first: with extra_ "A", model error "B" and notice "C" the
    // bar shows "A" in the error tone, and after setExtra(std::nullopt) it shows "B".
    const auto error = extra_ ? extra_ : model_ ? model_->error() : std::nullopt;
    const auto notice = model_ ? model_->notice() : std::nullopt;
    setMessage(error ? Appearance::Tone::error : Appearance::Tone::success, error ? error : notice);
}

} // namespace Korvane::Admin
