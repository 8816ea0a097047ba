// How the group chat sheets are laid out and check their input.

#include "Korvane/GroupChats/GroupChatSheets.h"

#include "Korvane/GroupChats/GroupChatsModel.h"
#include "Korvane/Localisation/L10n.h"
#include "Korvane/Localisation/Utf8Text.h"
#include "Korvane/Widgets/Appearance.h"
#include "Korvane/Widgets/MonospacedFont.h"
#include "Korvane/Widgets/SheetBody.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QStyle>
#include <QStyleOptionButton>
#include <QVBoxLayout>

#include <algorithm>

namespace Korvane {
namespace {

// Builds the four modal sheets of the group chats on one shared frame: a form on top, a rule, then
// a bar with the buttons. The sheets for setup, AI help and access listen to the model's changed
// signal, so what a poll brings reaches a sheet that is already open. What the user enters is read
// back by a refresh method, which works out texts and button states from it. Rows of checkboxes or
// pickers are rebuilt only when the listed data differ from the copy last shown. The setup sheet
// waits for the reply to its call, while the AI sheet closes before its request starts.
QLabel* secondaryLabel(const QString& text, QWidget* parent, double scale = 0.93)
{
    auto* label = new QLabel(text, parent);
    label->setWordWrap(true);
    label->setForegroundRole(QPalette::PlaceholderText);
    auto font = label->font();
    font.setPointSizeF(font.pointSizeF() * scale);
    label->setFont(font);
    return label;
}

QProgressBar* spinner(QWidget* parent)
{
    auto* bar = new QProgressBar(parent);
    // A range of 0 to 0 makes Qt draw a busy bar without a percentage. The bar starts hidden, and
    // the owning sheet's refresh shows it while work is under way.
    bar->setRange(0, 0);
    bar->setFixedWidth(60);
    bar->setTextVisible(false);
    bar->hide();
    return bar;
}

// Ticked identifiers keep the order of ticking; unticking removes every occurrence.
void toggle(std::vector<std::string>& ids, const std::string& id, bool on)
{
    if (on) {
        // An id already held stays where it is, so the count checked against the limit does not
        // grow. Ticking b, then a, then unticking and reticking b gives a, b.
        if (std::ranges::find(ids, id) == ids.end()) ids.push_back(id);
    } else {
        std::erase(ids, id);
    }
}

void showTone(QLabel* label, bool error)
{
    if (error) {
        Appearance::showInTone(label, Appearance::Tone::error);
    } else {
        // An empty palette drops the label's own colours, so it inherits its parent's again. The
        // foreground role is a separate property and is set as well, which brings back the muted
        // look secondaryLabel starts with.
        label->setPalette(QPalette());
        label->setForegroundRole(QPalette::PlaceholderText);
    }
}

} // namespace

GroupChatSheet::GroupChatSheet(L10n& l10n, QSize size, QWidget* parent) : QDialog(parent), l10n_(l10n)
{
    setModal(true);
    setFixedSize(size);
    auto* layout = new QVBoxLayout(this);
    // No outer margin or spacing, so the rule runs from edge to edge; the bar brings its own
    // margins.
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // Must be set before a subclass calls section() or form(), which both use this layout.
    form_ = addSheetBody(layout, this).sections;
    auto* rule = new QFrame(this);
    rule->setFrameShape(QFrame::HLine);
    rule->setFrameShadow(QFrame::Sunken);
    layout->addWidget(rule);
    bar_ = new QHBoxLayout;
    bar_->setContentsMargins(14, 14, 14, 14);
    bar_->setSpacing(8);
    layout->addLayout(bar_);
}

QString GroupChatSheet::text(std::string_view key) const { return qt(l10n_.text(key)); }

// Appends title, framed box and footer to the form in that order, so sections appear in the order
// of the calls. The returned layout is the inside of the box, for the caller to fill.
QVBoxLayout* GroupChatSheet::section(std::string_view header, std::string_view footer, QLabel** footerLabel)
{
    auto* title = new QLabel(text(header), this);
    auto font = title->font();
    font.setBold(true);
    title->setFont(font);
    form_->addWidget(title);
    auto* box = new QFrame(this);
    box->setFrameShape(QFrame::StyledPanel);
    auto* inner = new QVBoxLayout(box);
    inner->setContentsMargins(12, 10, 12, 10);
    inner->setSpacing(8);
    form_->addWidget(box);
    // Without a footer the caller's pointer is not written and keeps the value it had, so it
    // should start as null.
    if (!footer.empty()) {
        auto* note = secondaryLabel(text(footer), this, 0.85);
        form_->addWidget(note);
        if (footerLabel) *footerLabel = note;
    }
    return inner;
}

// New chat.

ChatSetupSheet::ChatSetupSheet(GroupChatsModel& model, L10n& l10n, std::optional<std::string> preselectedGroup,
                               std::function<void(const std::string&)> created, QWidget* parent)
    : GroupChatSheet(l10n, {520, 560}, parent), model_(model), created_(std::move(created)),
      preselectedGroup_(std::move(preselectedGroup)), requestID_(GroupChatsModel::randomRequestID())
{
    setObjectName("groupChatSetupSheet");
    setWindowTitle(text("GROUP_CHAT.CREATE"));
    auto* first = section("GROUP_CHAT.CREATE");
    auto* fields = new QFormLayout;
    name_ = new QLineEdit(this);
    name_->setObjectName("groupChatName");
    connect(name_, &QLineEdit::textChanged, this, &ChatSetupSheet::refresh);
    activity_ = new QComboBox(this);
    activity_->setObjectName("groupChatActivity");
    // The label is translated, while the item's data holds the raw activity. "debate" is looked up
    // as GROUP_CHAT.ACTIVITY_debate but sent to the model as "debate", whatever the language.
    for (const auto activity : groupChatActivities)
        activity_->addItem(text("GROUP_CHAT.ACTIVITY_" + std::string(activity)), qt(activity));
    fields->addRow(text("GROUP_CHAT.NAME"), name_);
    fields->addRow(text("GROUP_CHAT.ACTIVITY"), activity_);
    first->addLayout(fields);
    steps_ = secondaryLabel({}, this);
    steps_->setObjectName("groupChatSteps");
    first->addWidget(steps_);
    // Connected after the items are added: the first addItem moves the index from -1 to 0, and
    // refresh would then use the buttons and the spinner, which do not exist yet.
    connect(activity_, &QComboBox::currentIndexChanged, this, &ChatSetupSheet::refresh);

    groups_ = section("GROUP_CHAT.GROUPS", "GROUP_CHAT.GROUPS_HINT");
    // First fill. groupIDs_ is still empty, so no box is ticked until applyPreselection runs
    // below.
    showGroups();
    // The list poll may change the groups on offer while the sheet is open.
    connect(&model_, &GroupChatsModel::changed, this, &ChatSetupSheet::showGroups);
    // One fixed text for every failed create; the error's own details are not shown here.
    failure_ = new QLabel(text("GROUP_CHAT.ERROR"), this);
    failure_->setObjectName("groupChatSetupFailure");
    Appearance::showInTone(failure_, Appearance::Tone::error);
    failure_->hide();
    form()->addWidget(failure_);
    form()->addStretch(1);

    progress_ = spinner(this);
    cancel_ = new QPushButton(text("GROUP_CHAT.CANCEL"), this);
    connect(cancel_, &QPushButton::clicked, this, &ChatSetupSheet::reject);
    create_ = new QPushButton(text("GROUP_CHAT.CREATE"), this);
    create_->setObjectName("groupChatCreate");
    create_->setDefault(true);
    connect(create_, &QPushButton::clicked, this, &ChatSetupSheet::submit);
    bar()->addWidget(progress_);
    bar()->addStretch(1);
    bar()->addWidget(cancel_);
    bar()->addWidget(create_);
    applyPreselection();
    // applyPreselection returns early when there is nothing to preselect, so the first button
    // states and the steps text have to come from here.
    refresh();
}

void ChatSetupSheet::applyPreselection()
{
    const auto& available = model_.availableGroups();
    // A group the model does not offer leaves the present ticks as they are.
    if (!preselectedGroup_ || std::ranges::none_of(available, [&](const auto& group) { return group.id == *preselectedGroup_; }))
        return;
    groupIDs_ = {*preselectedGroup_};
    // showGroups fills boxes_ and shownGroups_ in the same order, so one index names the same
    // group in both.
    for (std::size_t index = 0; index < boxes_.size() && index < shownGroups_.size(); ++index) {
        // groupIDs_ already holds the result. Without the blocker each changed box would run its
        // toggled handler, which edits groupIDs_ and refreshes again.
        const QSignalBlocker quiet(boxes_[index]);
        boxes_[index]->setChecked(shownGroups_[index].first == *preselectedGroup_);
    }
    refresh();
}

void ChatSetupSheet::showGroups()
{
    std::vector<std::pair<std::string, QString>> listed;
    for (const auto& group : model_.availableGroups()) listed.emplace_back(group.id, groupLabel(group));
    // The model's changed signal also comes when the groups are the same. Leaving here keeps the
    // existing boxes, and with them the keyboard focus.
    if (listed == shownGroups_) return;
    shownGroups_ = listed;
    for (auto* box : boxes_) {
        // deleteLater waits for the event loop, so the old boxes are hidden now; otherwise they
        // could show beside the new ones for a moment.
        box->hide();
        box->deleteLater();
    }
    boxes_.clear();
    for (const auto& [id, label] : listed) {
        auto* box = new QCheckBox(label, this);
        // Ticks survive a rebuild because they live in groupIDs_, not in the boxes. Set before the
        // connect, so restoring a tick is not taken for a click.
        box->setChecked(std::ranges::find(groupIDs_, id) != groupIDs_.end());
        // The id is copied into the handler, since the list it comes from is local and gone when
        // this method returns.
        connect(box, &QCheckBox::toggled, this, [this, id = id](bool on) {
            toggle(groupIDs_, id, on);
            refresh();
        });
        boxes_.push_back(box);
        groups_->addWidget(box);
    }
}

// An anonymous group named 3B is listed as 3B followed by the translated word in brackets. The
// label is part of what showGroups compares, so a renamed group gets a new box.
QString ChatSetupSheet::groupLabel(const GroupChatSummary& group) const
{
    auto label = qt(group.name);
    if (group.isAnonymous) label += QStringLiteral(" (") + text("SHARED.ACCOUNT.ANONYMOUS") + QStringLiteral(")");
    return label;
}

// A name of blanks alone is refused. The length is taken from the name as typed, not from the
// trimmed one that submit sends. Both ends of the group range count: 1 and 20 pass, 0 and 21 do
// not.
bool ChatSetupSheet::isValid(const std::string& name, std::size_t groups)
{
    return !GroupChatsModel::trimmed(name).empty() && GroupChatsModel::characterCount(name) <= 100 && groups >= 1 && groups <= 20;
}

// Works out every state afresh from the fields, groupIDs_ and saving_, so whoever changes one of
// those calls this afterwards. Create uses the same isValid as submit, so the button and the check
// agree.
void ChatSetupSheet::refresh()
{
    const auto activity = activity_->currentData().toString().toStdString();
    steps_->setText(text("GROUP_CHAT.STEPS_" + activity));
    create_->setEnabled(!saving_ && isValid(name_->text().toStdString(), groupIDs_.size()));
    cancel_->setEnabled(!saving_);
    progress_->setVisible(saving_);
}

// Qt sends Escape and the window's close button here too, as well as Cancel, so the one test
// covers every way of dismissing the sheet.
void ChatSetupSheet::reject()
{
    // A create on its way cannot be walked away from.
    if (saving_) return;
    QDialog::reject();
}

void ChatSetupSheet::submit()
{
    // Tested again because submit is public and can be called without the button. The saving_ test
    // keeps a second create from starting while the first is unanswered.
    if (saving_ || !isValid(name_->text().toStdString(), groupIDs_.size())) return;
    // Set before the call, so that a reply, however soon it comes, is what ends the saving state.
    saving_ = true;
    failure_->hide();
    refresh();
    model_.create(GroupChatsModel::trimmed(name_->text().toStdString()), groupIDs_, activity_->currentData().toString().toStdString(),
                  requestID_, [guard = QPointer(this)](std::expected<std::string, ErrorInfo> result) {
                      // The sheet may have been destroyed before the reply came; the guard is null
                      // then and the result is dropped.
                      if (!guard) return;
                      if (result) {
                          guard->saving_ = false;
                          // Copied out because accept() closes the sheet, which is deleted if it
                          // was opened with WA_DeleteOnClose. The copy does not depend on the
                          // sheet, and it runs after closing, so moving to the new chat happens
                          // without the modal sheet in front.
                          const auto created = guard->created_;
                          guard->accept();
                          if (created) created(*result);
                          return;
                      }
                      // The sheet stays open with its name, ticks and request id, so pressing
                      // Create again repeats the same request. saving_ is cleared before refresh,
                      // which reads it to enable the buttons.
                      guard->failure_->show();
                      guard->saving_ = false;
                      guard->refresh();
                  });
}

// AI help.

ChatAISheet::ChatAISheet(GroupChatsModel& model, L10n& l10n, QWidget* parent)
    : GroupChatSheet(l10n, {580, 600}, parent), model_(model), draft_(model.suggestedAIDraft())
{
    setObjectName("groupChatAISheet");
    setWindowTitle(text("GROUP_CHAT.ASK_AI"));
    auto* first = section("GROUP_CHAT.ASK_AI");
    auto* fields = new QFormLayout;
    help_ = new QComboBox(this);
    help_->setObjectName("groupChatHelp");
    for (const auto help : groupChatHelpKinds) help_->addItem(text("GROUP_CHAT.HELP_" + std::string(help)), qt(help));
    // findData gives -1 for a kind that is not on offer, and the picker then stays on its first
    // item. The index is set before the connect, because refresh needs the counter and the ask
    // button, made further down.
    if (const auto at = help_->findData(qt(draft_.help)); at >= 0) help_->setCurrentIndex(at);
    connect(help_, &QComboBox::currentIndexChanged, this, [this] {
        draft_.help = help_->currentData().toString().toStdString();
        refresh();
    });
    fields->addRow(text("GROUP_CHAT.HELP"), help_);
    first->addLayout(fields);
    first->addWidget(new QLabel(text("GROUP_CHAT.QUESTION"), this));
    question_ = new QPlainTextEdit(this);
    question_->setObjectName("groupChatQuestion");
    question_->setAccessibleName(text("GROUP_CHAT.QUESTION"));
    question_->setMinimumHeight(70);
    question_->setPlainText(qt(draft_.question));
    // The draft is the one store for the question: each edit is copied into it, and the counter
    // and the checks read it from there.
    connect(question_, &QPlainTextEdit::textChanged, this, [this] {
        draft_.question = question_->toPlainText().toStdString();
        refresh();
    });
    first->addWidget(question_);
    counter_ = secondaryLabel({}, this, 0.85);
    counter_->setObjectName("groupChatQuestionCounter");
    counter_->setAlignment(Qt::AlignRight);
    // Digits of equal width keep the counter steady while the user types.
    counter_->setFont(monospacedFont(counter_->font()));
    first->addWidget(counter_);

    context_ = section("GROUP_CHAT.CONTEXT", "GROUP_CHAT.CONTEXT_HINT", &contextFooter_);
    form()->addStretch(1);
    auto* cancel = new QPushButton(text("GROUP_CHAT.CANCEL"), this);
    connect(cancel, &QPushButton::clicked, this, &ChatAISheet::reject);
    ask_ = new QPushButton(text("GROUP_CHAT.ASK_AI"), this);
    ask_->setObjectName("groupChatAsk");
    ask_->setDefault(true);
    connect(ask_, &QPushButton::clicked, this, &ChatAISheet::ask);
    bar()->addStretch(1);
    bar()->addWidget(cancel);
    bar()->addWidget(ask_);
    connect(&model_, &GroupChatsModel::changed, this, &ChatAISheet::refresh);
    refresh();
}

// Looks at the draft alone; whether the model takes a request now is a separate question that
// refresh and ask add. A question of 2000 characters passes and one of 2001 does not, and the same
// goes for 20 and 21 messages.
bool ChatAISheet::isValid(const GroupChatAIDraft& draft)
{
    return !GroupChatsModel::trimmed(draft.question).empty() && GroupChatsModel::characterCount(draft.question) <= questionLimit &&
           !draft.contextIDs.empty() && draft.contextIDs.size() <= contextLimit;
}

void ChatAISheet::showContext()
{
    // The conversation poll brings new messages while the sheet is open; they are offered too.
    std::vector<std::tuple<std::string, std::string, std::string>> listed;
    if (const auto& held = model_.conversation())
        for (const auto& message : held->messages) listed.emplace_back(message.id, message.author, message.text);
    // refresh comes here on each keystroke and tick as well as on model changes. This return keeps
    // a tick from rebuilding the very box whose signal is being handled.
    if (listed == shownMessages_) return;
    shownMessages_ = listed;
    for (auto* entry : entries_) {
        entry->hide();
        entry->deleteLater();
    }
    entries_.clear();
    // The boxes are children of the entries and go with them, so the pointers to them must be
    // dropped too.
    boxes_.clear();
    for (const auto& [id, author, said] : listed) {
        // The writer over the first two lines of the message.
        auto* entry = new QWidget(this);
        auto* column = new QVBoxLayout(entry);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(1);
        auto* box = new QCheckBox(qt(author), entry);
        auto authorFont = box->font();
        authorFont.setPointSizeF(authorFont.pointSizeF() * 0.93);
        authorFont.setWeight(QFont::DemiBold);
        box->setFont(authorFont);
        // A screen reader gets the writer and the whole message, although the box shows only the
        // name and the excerpt is cut short.
        box->setAccessibleName(qt(author) + QStringLiteral(", ") + qt(said));
        auto* excerpt = secondaryLabel(qt(said), entry, 1.0);
        excerpt->setObjectName("groupChatContextText");
        // A message such as "<b>hello</b>" is shown as typed instead of being read as markup.
        excerpt->setTextFormat(Qt::PlainText);
        // From the top, so that what a longer text loses is its third line on.
        excerpt->setAlignment(Qt::AlignTop | Qt::AlignLeading);
        // Two lines of the font in use: a line spacing of 17 pixels gives a limit of 34.
        excerpt->setMaximumHeight(2 * excerpt->fontMetrics().lineSpacing());
        QStyleOptionButton option;
        option.initFrom(box);
        // The style tells where a checkbox's label starts, after the indicator. Using that as the
        // left margin lines the excerpt up under the writer's name in any style.
        excerpt->setContentsMargins(style()->subElementRect(QStyle::SE_CheckBoxContents, &option, box).left(), 0, 0, 0);
        column->addWidget(box);
        column->addWidget(excerpt);
        // The suggested draft may already name messages. Set before the connect, so that this does
        // not enter refresh again from within refresh.
        box->setChecked(std::ranges::find(draft_.contextIDs, id) != draft_.contextIDs.end());
        connect(box, &QCheckBox::toggled, this, [this, id = id](bool on) {
            toggle(draft_.contextIDs, id, on);
            refresh();
        });
        boxes_.push_back(box);
        entries_.push_back(entry);
        context_->addWidget(entry);
    }
}

void ChatAISheet::refresh()
{
    showContext();
    const auto count = GroupChatsModel::characterCount(draft_.question);
    counter_->setText(QStringLiteral("%1 / %2").arg(count).arg(questionLimit));
    // The error tone starts past the limit: "2000 / 2000" is still muted, "2001 / 2000" is not.
    showTone(counter_, count > questionLimit);
    // Too many messages colours the hint. None at all only disables the button, so a sheet just
    // opened does not greet the user with an error.
    if (contextFooter_) showTone(contextFooter_, draft_.contextIDs.size() > contextLimit);
    ask_->setEnabled(isValid(draft_) && model_.canAskAI());
}

void ChatAISheet::ask()
{
    // The button shows the state of the last refresh and ask is public, so both conditions are
    // tested again at the moment of asking.
    if (!isValid(draft_) || !model_.canAskAI()) return;
    // Draft and model pointer are taken before accept(), which closes the sheet and may lead to
    // its deletion. After that line no member of the sheet is used.
    const auto draft = draft_;
    auto* model = &model_;
    accept();
    model->requestAI(draft);
}

// AI access.

ChatManagementSheet::ChatManagementSheet(GroupChatsModel& model, L10n& l10n, QWidget* parent)
    : GroupChatSheet(l10n, {500, 520}, parent), model_(model)
{
    setObjectName("groupChatManagementSheet");
    setWindowTitle(text("GROUP_CHAT.MANAGE"));
    students_ = section("GROUP_CHAT.MANAGE", "GROUP_CHAT.GRANT_HINT");
    none_ = secondaryLabel(text("GROUP_CHAT.NO_STUDENTS"), this);
    none_->setObjectName("groupChatNoStudents");
    students_->addWidget(none_);
    form()->addStretch(1);
    progress_ = spinner(this);
    auto* close = new QPushButton(text("GROUP_CHAT.CLOSE"), this);
    close->setDefault(true);
    connect(close, &QPushButton::clicked, this, &ChatManagementSheet::accept);
    bar()->addWidget(progress_);
    bar()->addStretch(1);
    bar()->addWidget(close);
    connect(&model_, &GroupChatsModel::changed, this, &ChatManagementSheet::refresh);
    refresh();
}

void ChatManagementSheet::changeAccess(const std::string& studentID, GroupChatStudent::Access access)
{
    model_.setAIAccess(studentID, access);
}

// Works in two steps: rows are rebuilt when the pupils differ, then each picker is set to the
// access the model holds. The second step also runs when the rows stay.
void ChatManagementSheet::refresh()
{
    const auto& held = model_.conversation();
    const std::vector<GroupChatStudent> students = held ? held->students : std::vector<GroupChatStudent>{};
    std::vector<std::string> ids;
    for (const auto& student : students) ids.push_back(student.id);
    // Compares ids and their order only. A changed access alone keeps the rows, so a picker in use
    // is not destroyed under the user.
    if (ids != shownIDs_) {
        // The picker's parent is its row, so deleting that takes the name label along.
        for (auto* picker : pickers_) picker->parentWidget()->deleteLater();
        pickers_.clear();
        shownIDs_ = ids;
        for (const auto& student : students) {
            auto* row = new QWidget(this);
            auto* line = new QHBoxLayout(row);
            line->setContentsMargins(0, 0, 0, 0);
            line->addWidget(new QLabel(qt(student.name), row), 1);
            auto* picker = new QComboBox(row);
            picker->setObjectName("groupChatAccess");
            picker->setAccessibleName(qt(student.name));
            using Access = GroupChatStudent::Access;
            for (const auto& [access, key] : {std::pair{Access::off, "GROUP_CHAT.OFF"}, std::pair{Access::once, "GROUP_CHAT.ONCE"},
                                              std::pair{Access::always, "GROUP_CHAT.ALWAYS"}})
                picker->addItem(text(key), qt(GroupChatStudent::rawValue(access)));
            // activated comes from the user's choice and not from setCurrentIndex, so showing the
            // model's value below does not send it back as a new request.
            connect(picker, &QComboBox::activated, this, [this, picker, id = student.id](int index) {
                if (const auto access = GroupChatStudent::accessFromRawValue(picker->itemData(index).toString().toStdString()))
                    changeAccess(id, *access);
            });
            line->addWidget(picker);
            pickers_.push_back(picker);
            students_->addWidget(row);
        }
    }
    none_->setVisible(students.empty());
    const bool locked = model_.managing() || (held && held->chat.archived);
    // The ids were just compared or the rows just rebuilt, so pickers_ and students have the same
    // length and order here.
    for (std::size_t index = 0; index < pickers_.size(); ++index) {
        auto* picker = pickers_[index];
        const QSignalBlocker quiet(picker);
        // A choice the model does not hold yet is put back: with "always" picked and "off" still
        // in the model, the picker returns to "off" until the model changes.
        picker->setCurrentIndex(picker->findData(qt(GroupChatStudent::rawValue(students[index].access))));
        picker->setEnabled(!locked);
    }
    progress_->setVisible(model_.managing());
}

// The AI request behind an answer.

AIRequestSheet::AIRequestSheet(const GroupChatMessage& message, L10n& l10n, QWidget* parent)
    : GroupChatSheet(l10n, {460, 300}, parent)
{
    // Copies its texts from the message and does not listen to the model, so later changes to the
    // chat leave an open sheet as it is.
    setObjectName("groupChatAIRequestSheet");
    setWindowTitle(text("GROUP_CHAT.AI_REQUEST_DETAILS"));
    auto* details = section("GROUP_CHAT.AI_REQUEST_DETAILS");
    auto* help = new QFormLayout;
    // An answer without a kind of help is shown as the kind "question".
    auto* kind = new QLabel(text("GROUP_CHAT.HELP_" + message.help.value_or("question")), this);
    kind->setObjectName("groupChatRequestHelp");
    help->addRow(text("GROUP_CHAT.HELP"), kind);
    details->addLayout(help);
    details->addWidget(secondaryLabel(text("GROUP_CHAT.SUBMITTED_QUESTION"), this, 0.85));
    auto* question = new QLabel(qt(message.aiQuestion.value_or("")), this);
    question->setObjectName("groupChatRequestQuestion");
    question->setWordWrap(true);
    question->setTextFormat(Qt::PlainText);
    // The text is read-only, yet can be selected and copied with mouse or keyboard.
    question->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    details->addWidget(question);
    form()->addStretch(1);
    auto* close = new QPushButton(text("GROUP_CHAT.CLOSE"), this);
    close->setDefault(true);
    connect(close, &QPushButton::clicked, this, &AIRequestSheet::accept);
    bar()->addStretch(1);
    bar()->addWidget(close);
}

} // namespace Korvane
