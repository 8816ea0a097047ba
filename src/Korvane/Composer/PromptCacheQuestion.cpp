// The window's question whether OpenAI may cache prompts.

#include "Korvane/Composer/PromptCacheQuestion.h"

#include "Korvane/Workspace/PromptCacheConsent.h"
#include "Korvane/Localisation/L10n.h"

#include <QMessageBox>
#include <QPushButton>

namespace Korvane {

void PromptCacheQuestion::attach(PromptCacheConsent& consent, const L10n& l10n, QWidget* window)
{
    auto* box = new QMessageBox(window);
    box->setObjectName(QStringLiteral("promptCacheQuestion"));
    box->setIcon(QMessageBox::Question);
    auto* approve = box->addButton(QString(), QMessageBox::AcceptRole);
    approve->setObjectName(QStringLiteral("approve"));
    auto* decline = box->addButton(QString(), QMessageBox::RejectRole);
    decline->setObjectName(QStringLiteral("decline"));
    box->setEscapeButton(decline);
    QPointer<PromptCacheConsent> guard(&consent);
    QObject::connect(box, &QMessageBox::buttonClicked, box, [guard, approve](QAbstractButton* button) {
        if (guard && guard->asking()) guard->resolve(button == approve);
    });
    // In the language of the moment: the window stays through a change of language.
    const auto translate = [box, approve, decline, &l10n] {
        const auto text = [&l10n](std::string_view key) { return QString::fromStdString(l10n.text(key)); };
        approve->setText(text("OPENAI_PROMPT_CACHE.APPROVE"));
        decline->setText(text("OPENAI_PROMPT_CACHE.DECLINE"));
        box->setWindowTitle(text("OPENAI_PROMPT_CACHE.TITLE"));
        box->setText(text("OPENAI_PROMPT_CACHE.TITLE"));
        QStringList parts;
        for (const auto* key : {"OPENAI_PROMPT_CACHE.INTRO", "OPENAI_PROMPT_CACHE.WHAT", "OPENAI_PROMPT_CACHE.SCOPE",
                                "OPENAI_PROMPT_CACHE.DECLINE_EFFECT"})
            parts << text(key);
        box->setInformativeText(parts.join(QStringLiteral("\n\n")));
    };
    // Whether the box shows follows the consent alone; the box itself never asks.
    const auto follow = [box, guard, translate] {
        if (!guard) return;
        if (!guard->asking()) return box->hide();
        translate();
        box->open();
    };
    QObject::connect(&consent, &PromptCacheConsent::askingChanged, box, follow);
    QObject::connect(&l10n, &L10n::changed, box, translate);
    // Closed without a button (the window manager's close): still unanswered, so it comes back.
    QObject::connect(box, &QDialog::finished, box, [box, guard] {
        if (guard && guard->asking()) QMetaObject::invokeMethod(box, [box] { box->open(); }, Qt::QueuedConnection);
    });
    follow();
}

} // namespace Korvane
