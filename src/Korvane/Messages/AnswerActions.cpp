// Which entries the row under a finished answer offers, and the titles of its earlier versions.

#include "Korvane/Messages/AnswerActions.h"

#include "Korvane/ChatData/NativeChatMessage.h"

#include <QDateTime>
#include <QLocale>
#include <QTextBoundaryFinder>

#include <array>

namespace Korvane {

namespace {

// Decides from a message's type, status and content, together with the context's flags, which
// actions are offered under an answer. available puts the list together in a fixed order, partly
// through the public can... checks and partly through conditions of its own. The same
// earlierVersions that decides whether that entry appears also gives the versions, and
// versionRowTitle makes a line of text for one. Messages are only read, and the statuses and types
// are compared as exact strings.
bool isOneOf(std::string_view value, std::initializer_list<std::string_view> values)
{
    for (std::string_view candidate : values)
        if (value == candidate)
            return true;
    return false;
}

bool isEnded(std::string_view status) { return isOneOf(status, {"afgerond", "error", "gestopt", "feedback"}); }
// Narrower than isEnded: "error" and "feedback" are ended but do not count as showing text.
bool showsText(std::string_view status) { return isOneOf(status, {"afgerond", "gestopt"}); }
bool isTextType(std::string_view type) { return isOneOf(type, {"tekst", "multimodal"}); }
bool isRegenerable(std::string_view type) { return isOneOf(type, {"tekst", "multimodal", "quiz", "herhaler"}); }

qsizetype graphemeCount(const QString& text, qsizetype stopAfter)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype count = 0;
    // Stops one past the limit, so a very long text is not walked to its end: with stopAfter 1500
    // the result is at most 1501, enough to tell "more than 1500".
    while (finder.toNextBoundary() >= 0 && count <= stopAfter)
        ++count;
    return count;
}

} // namespace

// Long means more than 1500 graphemes or more than 30 lines that are not empty.
bool AnswerActions::isLongResponse(std::string_view response)
{
    const QString text = QString::fromUtf8(response.data(), qsizetype(response.size()));
    if (graphemeCount(text, 1500) > 1500)
        return true;
    int lines = 0;
    bool lineHasText = false;
    for (QChar c : text) {
        const char16_t u = c.unicode();
        if ((u >= 0x0A && u <= 0x0D) || u == 0x85 || u == 0x2028 || u == 0x2029) {
            // Only a line with at least one character counts, so the LF of a CRLF pair adds
            // nothing: "a", CRLF, CRLF, "b" gives 2 lines. A line of spaces does count.
            lines += lineHasText;
            lineHasText = false;
        } else {
            lineHasText = true;
        }
    }
    // The last line may have no line break after it.
    lines += lineHasText;
    return lines > 30;
}

// Keeps finished versions that differ from the current answer in text or in model, so the same
// text from another model stays in the list.
std::vector<MessageVersion> AnswerActions::earlierVersions(const ChatMessage& message)
{
    std::vector<MessageVersion> kept;
    for (const MessageVersion& version : message.versions())
        if (version.status == "afgerond"
            && (version.response != message.response || version.modelIdentifier != message.modelIdentifier))
            kept.push_back(version);
    return kept;
}

QString AnswerActions::versionRowTitle(const MessageVersion& version, const QString& time)
{
    QString title = QString::fromStdString(version.label);
    if (version.createdAt && !time.isEmpty())
        title += QStringLiteral(" · ") + time;
    title += QStringLiteral(" — ");
    QString response = QString::fromStdString(version.response);
    // One character replaces one, which keeps the title on a single line.
    response.replace(u'\n', u' ');
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, response);
    qsizetype cut = response.size();
    // Cuts after 48 graphemes and not 48 code units, so an emoji or a combined accent is not
    // split. A shorter response keeps its full length.
    for (int count = 0; finder.toNextBoundary() >= 0;)
        if (++count == 48) {
            cut = finder.position();
            break;
        }
    return title + response.left(cut) + QStringLiteral("…");
}

// Gives the time of day in local time and the locale's short format. Without createdAt the time
// stays empty and the title leaves it out.
QString AnswerActions::versionRowTitle(const MessageVersion& version)
{
    QString time;
    if (version.createdAt) {
        const auto milliseconds =
            std::chrono::duration_cast<std::chrono::milliseconds>(version.createdAt->time_since_epoch()).count();
        time = QLocale().toString(QDateTime::fromMSecsSinceEpoch(milliseconds).time(), QLocale::ShortFormat);
    }
    return versionRowTitle(version, time);
}

bool AnswerActions::canCopyResponse(const ChatMessage& m)
{
    return isTextType(m.type) && showsText(m.status) && !m.response.empty();
}

// Stricter than copying: a stopped answer can be copied but not annotated, and neither can one
// that belongs to a workflow.
bool AnswerActions::canAnnotateResponse(const ChatMessage& m)
{
    return isTextType(m.type) && m.status == "afgerond" && !m.response.empty() && !m.workflowId() &&
           m.workflowSteps().empty();
}

bool AnswerActions::canReadAloud(const ChatMessage& m, const AnswerActionContext& c)
{
    // Excludes only "beeld", so types outside isTextType can be read aloud as well.
    return c.readAloudEnabled && m.type != "beeld" && showsText(m.status);
}

bool AnswerActions::canExport(const ChatMessage& m, const AnswerActionContext& c)
{
    return !c.basicInterface && isTextType(m.type) && m.status == "afgerond" && !m.response.empty();
}

// Only the last message qualifies, with a model at hand and nothing busy. Unlike copying, this
// also takes answers that ended in "error" or "feedback".
bool AnswerActions::canRegenerate(const ChatMessage& m, const AnswerActionContext& c)
{
    return !m.workflowId() && m.workflowSteps().empty() && isRegenerable(m.type) && c.isLastMessage &&
           isEnded(m.status) && c.hasModel && !c.busy;
}

// The order of the checks is the order of the entries in the result.
std::vector<AnswerAction> AnswerActions::available(const ChatMessage& m, const AnswerActionContext& c)
{
    std::vector<AnswerAction> actions;
    // Looks at the text alone, so this entry can appear whatever the status is.
    if (isLongResponse(m.response))
        actions.push_back(AnswerAction::scrollToStart);
    if (!m.internetURLs().empty() && m.status == "afgerond")
        actions.push_back(AnswerAction::sources);
    if (canCopyResponse(m)) actions.push_back(AnswerAction::copy);
    if (canAnnotateResponse(m)) actions.push_back(AnswerAction::annotate);
    if (m.deepAgent() && !m.plan() && !m.prompt.empty())
        actions.push_back(AnswerAction::setAsGoal);
    if (!earlierVersions(m).empty())
        actions.push_back(AnswerAction::earlierVersions);
    if (canRegenerate(m, c)) actions.push_back(AnswerAction::regenerate);
    if (canReadAloud(m, c)) actions.push_back(AnswerAction::readAloud);
    if (canExport(m, c)) actions.push_back(AnswerAction::exportAnswer);
    // Either offline flag rules reporting out, and an ended status is not enough without a settled
    // answer.
    if (isEnded(m.status) && !c.offlineChat && !c.offlineMode && hasSettledAnswer(m.status, m.response))
        actions.push_back(AnswerAction::report);
    return actions;
}

const char* AnswerActions::key(AnswerAction action)
{
    // With no default case, compilers can warn when a new action has no key; the empty string
    // after the switch covers values outside the enumerators.
    switch (action) {
    case AnswerAction::scrollToStart: return "MESSAGE.SCROLL_TO_RESPONSE_START";
    case AnswerAction::sources: return "PENDING_MESSAGE.SOURCES";
    case AnswerAction::copy: return "MESSAGE.COPY_RESPONSE";
    case AnswerAction::annotate: return "MESSAGE.ANNOTATE";
    case AnswerAction::setAsGoal: return "DESKTOP_PLAN_GOAL.SET_AS_GOAL";
    case AnswerAction::earlierVersions: return "NATIVE.CHAT.EARLIER_VERSIONS";
    case AnswerAction::regenerate: return "MESSAGE.REGENERATE";
    case AnswerAction::readAloud: return "MESSAGE.READ_ALOUD";
    case AnswerAction::exportAnswer: return "MESSAGE.EXPORT";
    case AnswerAction::report: return "CHAT.REPORT_ACTION";
    }
    return "";
}

} // namespace Korvane
