// The card that heads a chat started from a library item.

#pragma once

#include "Korvane/Assistants/AssistantChatContext.h"

#include <QFrame>

#include <optional>

class QLabel;
class QPushButton;

namespace Korvane {

class L10n;

// The card that heads a chat started from a library item: the item's name and symbol, its
// description, its first question as a button that sends it, and how many documents it brings.
// Shows nothing until a context is given, and for a chat that names no item.
class AssistantChatIntro : public QFrame {
    Q_OBJECT

public:
    explicit AssistantChatIntro(L10n& l10n, QWidget* parent = nullptr);

    void setContext(std::optional<AssistantChatContext> context);
    const std::optional<AssistantChatContext>& context() const { return context_; }
    QPushButton* suggestionButton() const { return suggestion_; }

Q_SIGNALS:
    void suggestionChosen(const QString& prompt);

private:
    void refresh();

    L10n& l10n_;
    std::optional<AssistantChatContext> context_;
    QLabel* symbol_ = nullptr;
    QLabel* title_ = nullptr;
    QLabel* summary_ = nullptr;
    QPushButton* suggestion_ = nullptr;
    QWidget* documentsRow_ = nullptr;
    QLabel* documentsSymbol_ = nullptr;
    QLabel* documents_ = nullptr;
};

} // namespace Korvane
