// The menus of a message view: the answer's and the prompt's context menus and the row's menus of
// export formats and earlier answers.

#include "Korvane/Chat/MessageView.h"

#include "Korvane/Localisation/L10n.h"
#include "Korvane/Widgets/SymbolIcon.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMenu>

#include <algorithm>
#include <tuple>

namespace Korvane {

namespace {

// The text is looked up at each call, so a label carries the wording of the moment its menu is
// built and does not change while the menu exists.
QString translated(const char* key)
{
    return QString::fromStdString(L10n::shared().text(key));
}

} // namespace

// Filled once, since no entry depends on the message. Unlike answerMenu(), it does not ask
// canExport(), so whether exporting is possible is for the caller to decide.
QMenu* MessageView::exportMenu(QWidget* parent)
{
    auto* menu = new QMenu(parent);
    menu->setObjectName(QStringLiteral("exportMenu"));
    const std::tuple<HistoryExportFormat, const char*, std::string_view> formats[] = {
        {HistoryExportFormat::word, "MESSAGE.EXPORT_TO_WORD", "doc.richtext"},
        {HistoryExportFormat::powerpoint, "MESSAGE.EXPORT_TO_POWERPOINT", "rectangle.on.rectangle"},
        {HistoryExportFormat::pdf, "MESSAGE.EXPORT_TO_PDF", "doc.text"},
    };
    // The init capture gives each entry its own copy of the format, which outlives the local
    // array. Passing this as the context ends the connection with the view, even when the menu's
    // parent lives longer.
    for (const auto& [format, key, symbol] : formats)
        menu->addAction(symbolIcon(symbol), translated(key), this, [this, format = format] { exportAnswer(format); });
    return menu;
}

// The menu stays empty until it is about to open; a caller that inspects its actions earlier finds
// none.
QMenu* MessageView::earlierVersionsMenu(QWidget* parent)
{
    auto* menu = new QMenu(parent);
    menu->setObjectName(QStringLiteral("earlierVersions"));
    // Filled as it opens, so it lists the versions of the message shown then.
    connect(menu, &QMenu::aboutToShow, this, [this, menu] {
        // Without this the entries of every opening would pile up below those of the one before.
        menu->clear();
        menu->addSection(translated("NATIVE.CHAT.EARLIER_VERSIONS"));
        // The version is captured by value because the entry is triggered long after the loop
        // variable is gone.
        for (const auto& version : AnswerActions::earlierVersions(m_message))
            menu->addAction(AnswerActions::versionRowTitle(version), this, [this, version] { applyEarlierVersion(version); });
    });
    return menu;
}

// Both menus with earlier versions end here. It only emits the signal: m_message stays as it is,
// and the switch is left to whoever is connected.
void MessageView::applyEarlierVersion(const MessageVersion& version)
{
    Q_EMIT versionChosen(version);
}

// Callers must expect null: it is returned when idleMenu() refuses and when the message offers
// nothing. The conditions and versions are read while building, so the menu is a snapshot to be
// made anew for each showing.
QMenu* MessageView::answerMenu(QWidget* parent)
{
    if (!idleMenu()) return nullptr;
    const auto offered = AnswerActions::available(m_message, m_actionContext);
    // Capturing by reference is enough, as the lambda is used only while the menu is built and no
    // entry keeps it.
    const auto offers = [&offered](AnswerAction action) { return std::ranges::find(offered, action) != offered.end(); };
    const QString ellipsis = QStringLiteral("\u2026");
    auto* menu = new QMenu(parent);
    menu->setObjectName(QStringLiteral("answerMenu"));
    if (canCopyResponse()) menu->addAction(translated("MESSAGE.COPY_RESPONSE"), this, [this] { copyAnswer(); });
    if (canAnnotateResponse())
        menu->addAction(translated("MESSAGE.ANNOTATE") + ellipsis, this, [this] { trigger(AnswerAction::annotate); });
    if (offers(AnswerAction::sources))
        menu->addAction(translated("PENDING_MESSAGE.SOURCES") + ellipsis, this, [this] { showSources(); });
    if (canReadAloud())
        menu->addAction(translated("MESSAGE.READ_ALOUD"), this, [this] { trigger(AnswerAction::readAloud); });
    if (canExport()) {
        auto* formats = menu->addMenu(translated("MESSAGE.EXPORT"));
        for (const auto& [format, key] : {std::pair{HistoryExportFormat::word, "MESSAGE.EXPORT_TO_WORD"},
                                          std::pair{HistoryExportFormat::powerpoint, "MESSAGE.EXPORT_TO_POWERPOINT"},
                                          std::pair{HistoryExportFormat::pdf, "MESSAGE.EXPORT_TO_PDF"}})
            formats->addAction(translated(key), this, [this, format = format] { exportAnswer(format); });
    }
    const auto versions = AnswerActions::earlierVersions(m_message);
    // Regenerating and the earlier versions share one group. With two versions and no
    // regenerating, the line is followed by the submenu alone; with neither there is no line, and
    // a goal entry would join the group above.
    if (canRegenerate() || !versions.empty()) menu->addSeparator();
    if (canRegenerate())
        menu->addAction(translated("MESSAGE.REGENERATE"), this, [this] { trigger(AnswerAction::regenerate); });
    if (!versions.empty()) {
        auto* earlier = menu->addMenu(translated("NATIVE.CHAT.EARLIER_VERSIONS"));
        for (const auto& version : versions)
            earlier->addAction(AnswerActions::versionRowTitle(version), this, [this, version] { applyEarlierVersion(version); });
    }
    if (offers(AnswerAction::setAsGoal))
        menu->addAction(translated("DESKTOP_PLAN_GOAL.SET_AS_GOAL"), this, [this] { trigger(AnswerAction::setAsGoal); });
    if (offers(AnswerAction::report)) {
        menu->addSeparator();
        menu->addAction(translated("CHAT.REPORT_ACTION") + ellipsis, this, [this] { trigger(AnswerAction::report); });
    }
    // The caller never sees this menu, so it is deleted here; otherwise it would stay behind as a
    // child of parent.
    if (menu->actions().isEmpty() || std::ranges::all_of(menu->actions(), &QAction::isSeparator)) {
        delete menu;
        return nullptr;
    }
    return menu;
}

// Null only when idleMenu() refuses. The copy entry is added without a condition, so this menu
// needs no check for being empty.
QMenu* MessageView::promptMenu(QWidget* parent)
{
    if (!idleMenu()) return nullptr;
    auto* menu = new QMenu(parent);
    menu->setObjectName(QStringLiteral("promptMenu"));
    // The entry copies the prompt exactly as stored, also when it is empty.
    menu->addAction(translated("MESSAGE.COPY_PROMPT"), this,
                    [prompt = QString::fromStdString(m_message.prompt)] { QGuiApplication::clipboard()->setText(prompt); });
    // The status is compared as an exact string. A message with that status but an empty prompt
    // still gets the copy entry, yet nothing to annotate.
    if (m_message.status == "afgerond" && !m_message.prompt.empty())
        menu->addAction(translated("MESSAGE.ANNOTATE") + QStringLiteral("\u2026"), this,
                        [this] { Q_EMIT promptAnnotationRequested(); });
    if (offersRestore()) {
        menu->addSeparator();
        auto* restore = menu->addAction(translated("MESSAGE.RESTORE_BUTTON"), this, &MessageView::restoreRequested);
        // While busy the entry stays visible but greyed out. The flag is read once, so a menu
        // already open does not follow a later change.
        restore->setEnabled(!m_actionContext.busy);
    }
    return menu;
}

} // namespace Korvane
