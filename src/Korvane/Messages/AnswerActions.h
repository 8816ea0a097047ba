// The entries of the row under a finished answer.

#pragma once

#include "Korvane/ChatData/ChatMessage.h"

#include <QString>

#include <vector>

namespace Korvane {

// The entries of the row under a finished answer, in the row's order.
enum class AnswerAction {
    scrollToStart,
    sources,
    copy,
    annotate,
    setAsGoal,
    earlierVersions,
    regenerate,
    readAloud,
    exportAnswer,
    report,
};

// What, beside the message itself, decides which entries the row offers.
struct AnswerActionContext {
    bool isLastMessage = false;
    bool offlineChat = false;   // the chat identifier begins with "offline-"
    bool offlineMode = false;   // the workspace works without the backend
    bool hasModel = false;      // the workspace finds a model for the chat
    bool busy = false;          // the run coordinator runs this chat
    bool readAloudEnabled = false;
    bool basicInterface = false;
    bool mayDeleteOwnMessages = false; // the account may delete its own chat messages
};

struct AnswerActions {
    // The entries offered, in the row's order; each by its rule below or by one of its own.
    static std::vector<AnswerAction> available(const ChatMessage& message, const AnswerActionContext& context);

    // The rules the answer's row and its menu share.
    static bool canCopyResponse(const ChatMessage& message);
    static bool canAnnotateResponse(const ChatMessage& message);
    static bool canReadAloud(const ChatMessage& message, const AnswerActionContext& context);
    static bool canExport(const ChatMessage& message, const AnswerActionContext& context);
    static bool canRegenerate(const ChatMessage& message, const AnswerActionContext& context);

    // The localisation key of the entry's tooltip and accessibility label.
    static const char* key(AnswerAction action);

    // More than 1,500 characters, or else more than 30 non-empty lines.
    static bool isLongResponse(std::string_view response);
    // The versions the earlier-answers menu lists: finished, and different in text or model.
    static std::vector<MessageVersion> earlierVersions(const ChatMessage& message);
    // "label · 14:05 — first 48 characters…"; `time` is the formatted creation time, if any.
    static QString versionRowTitle(const MessageVersion& version, const QString& time);
    // The same title with the creation time in the short time style of the interface's locale.
    static QString versionRowTitle(const MessageVersion& version);
};

} // namespace Korvane
