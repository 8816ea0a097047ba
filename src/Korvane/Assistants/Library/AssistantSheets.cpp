#include "Korvane/Assistants/Library/AssistantSheets.h"

#include "Korvane/Assistants/Library/AssistantsModel.h"
#include "Korvane/Localisation/L10n.h"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace Korvane {

namespace {

QString localized(const L10n& l10n, const char* key, const TranslationParameters& parameters = {})
{
    return QString::fromStdString(l10n.text(key, parameters));
}

QVBoxLayout* frame(QDialog& sheet, const QString& title, int width)
{
    sheet.setAttribute(Qt::WA_DeleteOnClose);
    sheet.setFixedWidth(width);
    sheet.setWindowTitle(title);
    auto* rows = new QVBoxLayout(&sheet);
    rows->setContentsMargins(22, 22, 22, 22);
    rows->setSpacing(14);
    auto* heading = new QLabel(title, &sheet);
    auto font = heading->font();
    font.setPointSizeF(font.pointSizeF() * 1.4);
    font.setWeight(QFont::DemiBold);
    heading->setFont(font);
    rows->addWidget(heading);
    return rows;
}

QLabel* secondaryText(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setWordWrap(true);
    auto palette = label->palette();
    palette.setColor(QPalette::WindowText, palette.color(QPalette::PlaceholderText));
    label->setPalette(palette);
    return label;
}

} // namespace

AssistantCodeSheet::AssistantCodeSheet(AssistantsModel& model, L10n& l10n, QWidget* parent) : QDialog(parent), model_(&model)
{
    setObjectName("assistantCodeSheet");
    auto* rows = frame(*this, localized(l10n, "SHARED.ASSISTANT_SHARE.ENTER_CODE"), 440);
    rows->addWidget(secondaryText(localized(l10n, "SHARED.ASSISTANT_SHARE.ENTER_CODE_DESCRIPTION"), this));
    rows->addWidget(new QLabel(localized(l10n, "SHARED.ASSISTANT_SHARE.CODE_LABEL"), this));
    code_ = new QLineEdit(this);
    code_->setObjectName("assistantCodeField");
    code_->setPlaceholderText(localized(l10n, "SHARED.ASSISTANT_SHARE.CODE_PLACEHOLDER"));
    auto font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPointSizeF(font.pointSizeF() * 1.3);
    code_->setFont(font);
    rows->addWidget(code_);
    rows->addWidget(secondaryText(localized(l10n, "SHARED.ASSISTANT_SHARE.CODE_HINT"), this));
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* cancel = new QPushButton(localized(l10n, "COMMON.CANCEL"), this);
    buttons->addWidget(cancel);
    add_ = new QPushButton(localized(l10n, "SHARED.ASSISTANT_SHARE.ADD_BUTTON"), this);
    add_->setObjectName("assistantCodeAdd");
    add_->setDefault(true);
    buttons->addWidget(add_);
    rows->addLayout(buttons);

    connect(code_, &QLineEdit::textChanged, this, [this](const QString& typed) {
        const auto normal = QString::fromStdString(AssistantsModel::normalisedCode(typed.toStdString()));
        if (normal != typed) code_->setText(normal);
        refresh();
    });
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(add_, &QPushButton::clicked, this, [this] {
        if (!model_) return;
        const QPointer<AssistantCodeSheet> guard(this);
        model_->redeem(code_->text().toStdString(), [guard](const std::optional<std::string>& name) {
            if (guard && name) guard->accept();
        });
    });
    connect(&model, &AssistantsModel::changed, this, &AssistantCodeSheet::refresh);
    refresh();
}

void AssistantCodeSheet::refresh() { add_->setEnabled(model_ && !model_->busy() && code_->text().size() == 6); }

AssistantCopySheet::AssistantCopySheet(AssistantsModel& model, AssistantItem item, L10n& l10n, QWidget* parent)
    : QDialog(parent), model_(&model), item_(std::move(item)), l10n_(l10n)
{
    setObjectName("assistantCopySheet");
    auto* rows = frame(*this, localized(l10n, "ASSISTANTS.COPY_CONFIRMATION.TITLE"), 460);
    auto* message = new QLabel(localized(l10n, "ASSISTANTS.COPY_CONFIRMATION.MESSAGE", {{"name", item_.name()}}), this);
    message->setWordWrap(true);
    rows->addWidget(message);
    rows->addWidget(new QLabel(localized(l10n, "ASSISTANTS.VISIBILITY.LABEL"), this));
    public_ = new QRadioButton(localized(l10n, "ASSISTANTS.VISIBILITY.PUBLIC"), this);
    personal_ = new QRadioButton(localized(l10n, "ASSISTANTS.VISIBILITY.PERSONAL"), this);
    personal_->setObjectName("assistantCopyPersonal");
    public_->setChecked(true);
    rows->addWidget(public_);
    rows->addWidget(personal_);
    hint_ = secondaryText({}, this);
    rows->addWidget(hint_);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* cancel = new QPushButton(localized(l10n, "COMMON.CANCEL"), this);
    buttons->addWidget(cancel);
    copy_ = new QPushButton(localized(l10n, "ASSISTANTS.COPY_ASSISTANT_TOOLTIP"), this);
    copy_->setObjectName("assistantCopyConfirm");
    copy_->setDefault(true);
    buttons->addWidget(copy_);
    rows->addLayout(buttons);

    connect(public_, &QRadioButton::toggled, this, &AssistantCopySheet::refresh);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(copy_, &QPushButton::clicked, this, [this] {
        if (!model_) return;
        const QPointer<AssistantCopySheet> guard(this);
        model_->copyItem(item_, public_->isChecked() ? "openbaar" : "persoonlijk", "ASSISTANTS.MESSAGES.ASSISTANT_COPIED", [guard](bool copied) {
            if (guard && copied) guard->accept();
        });
    });
    connect(&model, &AssistantsModel::changed, this, &AssistantCopySheet::refresh);
    refresh();
}

void AssistantCopySheet::refresh()
{
    hint_->setText(localized(l10n_, public_->isChecked() ? "ASSISTANTS.VISIBILITY.PUBLIC_HINT" : "ASSISTANTS.VISIBILITY.PERSONAL_HINT"));
    copy_->setEnabled(model_ && !model_->busy());
}

} // namespace Korvane
