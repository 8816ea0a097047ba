// The window's question whether OpenAI may cache prompts.

#pragma once

#include <QPointer>

class QMessageBox;
class QWidget;

namespace Korvane {

class L10n;
class PromptCacheConsent;

// The window's question whether OpenAI may cache prompts, shown exactly while the consent asks.
class PromptCacheQuestion {
public:
    // The question's box follows the consent from now on, in the language of the moment it opens;
    // it lives as long as `window`, which `l10n` outlives.
    static void attach(PromptCacheConsent& consent, const L10n& l10n, QWidget* window);
};

} // namespace Korvane
