// The sheets the budget screen opens: editing a budget, finding a person and a person's history.

#include "Korvane/Admin/Budget/NativeBudgetView.h"

#include "Korvane/Admin/AdminConsoleDestination.h"
#include "Korvane/Admin/Model/AdminWorkspace.h"
#include "Korvane/Admin/Shell/ConsoleLabels.h"
#include "Korvane/Admin/Shell/RecentMonths.h"
#include "Korvane/Admin/Shell/WrappingScrollArea.h"
#include "Korvane/Backend/ModelThreads.h"
#include "Korvane/Errors/ErrorMessages.h"
#include "Korvane/Localisation/L10n.h"
#include "Korvane/Pricing/Decimal.h"
#include "Korvane/Pricing/ModelPricing.h"
#include "Korvane/Records/GroupRecords.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <charconv>
#include <chrono>
#include <cmath>
#include "NativeBudgetViewFields.h"

namespace Korvane::Admin {

using DesktopCore::AnyValue;

// Opens the budget editor and the history sheet, and looks a person up by email so that their
// exception can be edited. Both requests go the same way: loading_ is raised, the report is asked
// for in the background, and the answer is handled on the main thread, where loading_ drops first.
// That one flag holds back a second request and the editor, while editor_ and history_ point at
// the open sheets and return to null when those finish. A found person flows on into edit(), and a
// failed request ends as error_ on the screen.
void NativeBudgetView::edit(const QString& title, BudgetMap target, const std::string& school)
{
    // At most one editor is open, and none is opened while a request runs; a call in either state
    // does nothing and gives no message.
    if (loading_ || editor_) return;
    editor_ = new NativeBudgetEditor(model_, l10n_, NativeBudgetTarget{.title = title, .data = std::move(target), .school = school}, month_, this);
    editor_->setAttribute(Qt::WA_DeleteOnClose);
    // The queued call starts the reload from the event loop, after the editor has finished
    // emitting saved.
    connect(editor_, &NativeBudgetEditor::saved, this, [this] { QMetaObject::invokeMethod(this, &NativeBudgetView::load, Qt::QueuedConnection); });
    // Let go of the sheet as it closes, not when its deferred deletion runs: until then a closed
    // sheet would still count as open and swallow the next Edit.
    connect(editor_, &QDialog::finished, this, [this] { editor_ = nullptr; });
    editor_->open();
}

// Asks for the person behind the typed email and, when the answer carries an exception, opens the
// editor on it. Each unusable answer ends in error_ followed by sync(), so the reason shows on the
// screen.
void NativeBudgetView::findPerson()
{
    const auto email = email_->text().trimmed().toStdString();
    // An entry without an at sign is dropped silently and costs no request; spaces around the
    // address are already trimmed off.
    if (loading_ || email.find('@') == std::string::npos) return;
    loading_ = true;
    sync();
    // The worker gets copies of the month, school and email and a weak pointer to the screen,
    // which can be closed while the request runs; the answer tests that pointer before it touches
    // anything.
    inBackground([scope = model_.scope(), month = month_, school = school_, email, guard = QPointer<NativeAdminModel>(&model_),
                  screen = QPointer<NativeBudgetView>(this)] {
        auto reply = scope->schoolChatReport("getSchoolBudgetReport", month, school,
                                      {{"part", AnyValue("findPerson")}, {"email", AnyValue(email)}});
        onMainThread(guard, [screen, reply = std::move(reply)](NativeAdminModel&) {
            if (!screen) return;
            // Lowered before edit() is reached further down, because edit() does nothing while
            // loading_ is set.
            screen->loading_ = false;
            if (!reply) {
                screen->error_ = userMessage(reply.error());
                return screen->sync();
            }
            const auto* person = mapAt(*reply, "person");
            const auto* exception = person ? mapAt(*person, "exception") : nullptr;
            const auto* uid = person ? member(*person, "uid") : nullptr;
            // A missing person, a missing exception and a uid that is not text all read as not
            // found. After this test the three pointers can be dereferenced.
            if (!person || !exception || !uid || !uid->stringValue()) {
                screen->error_ = screen->text("SCHOOL_BUDGET.NOT_FOUND").toStdString();
                return screen->sync();
            }
            // A found pupil ends in a message of its own instead of the editor.
            if (textAt(*person, "role") == "leerling") {
                screen->error_ = screen->text("SCHOOL_BUDGET.NO_PUPIL_EXCEPTION").toStdString();
                return screen->sync();
            }
            screen->error_.reset();
            screen->sync();
            // A copy, because the reply is const here. The exception's other fields stay as they
            // came; only scope and uid are set for the person.
            auto target = *exception;
            target["scope"] = AnyValue("person");
            target["uid"] = *uid;
            screen->edit(qt(personTitle(*person)), target, screen->school_);
        });
    });
}

// Without an open editor there is nothing to lose. A save still under way counts as unsaved too,
// since its outcome is not known yet.
bool NativeBudgetView::hasUnsavedEdits() const { return editor_ && (editor_->hasChanges() || editor_->saving()); }

void NativeBudgetView::showHistory(const BudgetMap& data, const std::string& school)
{
    loadHistory(data, school);
}

// Loads the changes of one budget and builds the sheet only once they are in, so a slow request
// leaves no empty window behind.
void NativeBudgetView::loadHistory(const BudgetMap& data, const std::string& school)
{
    if (loading_) return;
    auto extra = budgetHistoryScopeFields(data);
    extra["part"] = AnyValue("history");
    const auto* own = member(data, "schoolId");
    // The budget's own school wins over the caller's when it is text: data with schoolId "s2" and
    // school "s1" sends the request for s1 with budgetSchoolId s2.
    extra["budgetSchoolId"] = own && own->stringValue() ? *own : AnyValue(school);
    loading_ = true;
    sync();
    inBackground([scope = model_.scope(), month = month_, school, extra = std::move(extra), guard = QPointer<NativeAdminModel>(&model_),
                  screen = QPointer<NativeBudgetView>(this)] {
        auto reply = scope->schoolChatReport("getSchoolBudgetReport", month, school, extra);
        onMainThread(guard, [screen, reply = std::move(reply)](NativeAdminModel&) {
            if (!screen) return;
            screen->loading_ = false;
            if (!reply) {
                // A failed load says why on the screen and opens no sheet.
                screen->error_ = userMessage(reply.error());
                return screen->sync();
            }
            screen->error_.reset();
            screen->sync();
            auto* sheet = new QDialog(screen);
            sheet->setObjectName(QStringLiteral("budgetHistorySheet"));
            sheet->setWindowTitle(screen->text("SCHOOL_BUDGET.HISTORY"));
            sheet->setAttribute(Qt::WA_DeleteOnClose);
            sheet->resize(480, 520);
            auto* layout = new QVBoxLayout(sheet);
            layout->addWidget(leadingLine(screen->text("SCHOOL_BUDGET.HISTORY"), sheet, true));
            auto* scroll = new QScrollArea(sheet);
            scroll->setWidgetResizable(true);
            scroll->setFrameShape(QFrame::NoFrame);
            auto* entries = new QWidget(scroll);
            auto* list = new QVBoxLayout(entries);
            for (const auto& entry : budgetHistoryEntries(*reply)) {
                auto* box = new QGroupBox(entries);
                box->setProperty("budgetHistoryEntry", true);
                auto* rows = new QVBoxLayout(box);
                for (const char* key : {"changedAt", "actor", "reason"}) rows->addWidget(leadingLine(qt(textAt(entry, key)), box));
                rows->addWidget(leadingLine(screen->text("SCHOOL_BUDGET.HISTORY_CHANGE",
                                                  {{"old", screen->cents(member(entry, "oldBudgetCents")).toStdString()},
                                                   {"new", screen->cents(member(entry, "newBudgetCents")).toStdString()},
                                                   {"month", textAt(entry, "from")}}),
                                     box));
                list->addWidget(box);
            }
            // The stretch takes the spare height, so a short history stays at the top instead of
            // spreading over the sheet.
            list->addStretch(1);
            scroll->setWidget(entries);
            layout->addWidget(scroll, 1);
            auto* buttons = new QDialogButtonBox(sheet);
            buttons->addButton(screen->text("COMMON.CLOSE"), QDialogButtonBox::RejectRole);
            connect(buttons, &QDialogButtonBox::rejected, sheet, &QDialog::reject);
            layout->addWidget(buttons);
            // One history is shown at a time: a newer list replaces the sheet of an older one.
            if (auto* older = screen->history_) older->close();
            screen->history_ = sheet;
            // The sheet clears history_ only while it is still the current one, so an older sheet
            // cannot erase the pointer to its successor.
            connect(sheet, &QDialog::finished, screen, [screen, sheet] {
                if (screen->history_ == sheet) screen->history_ = nullptr;
            });
            sheet->open();
        });
    });
}

} // namespace Korvane::Admin
