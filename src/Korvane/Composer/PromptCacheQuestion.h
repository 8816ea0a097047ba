// The window's question whether OpenAI may cache prompts.

#pragma once

#include <QPointer>

class QMessageBox;
class QWidget;

namespace Korvane {

class PromptCacheConsent;

// The window's question whether OpenAI may cache prompts, shown exactly while the consent asks.
class PromptCacheQuestion {
public:
    // The question's box follows the consent from now on; it lives as long as `window`.
    static void attach(PromptCacheConsent& consent, QWidget* window);
};

} // namespace Korvane
