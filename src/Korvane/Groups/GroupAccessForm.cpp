// How a group's access and AI policy tabs are laid out and follow the model.

#include "Korvane/Groups/GroupAccessForm.h"

#include "Korvane/Localisation/L10n.h"
#include "Korvane/Widgets/Appearance.h"
#include "Korvane/Widgets/SymbolIcon.h"

#include <QCheckBox>
#include <QCollator>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QFormLayout>
#include <QFontDatabase>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace Korvane {
namespace {

QDateTime local(std::chrono::system_clock::time_point moment)
{
    return QDateTime::fromMSecsSinceEpoch(std::chrono::duration_cast<std::chrono::milliseconds>(moment.time_since_epoch()).count());
}

std::chrono::system_clock::time_point moment(const QDateTime& value)
{
    return std::chrono::system_clock::time_point(std::chrono::milliseconds(value.toMSecsSinceEpoch()));
}

QLabel* secondary(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setWordWrap(true);
    label->setForegroundRole(QPalette::PlaceholderText);
    return label;
}

// The form scrolls as a whole inside its tab.
QWidget* scrolled(QWidget* owner, QWidget*& content)
{
    auto* outer = new QVBoxLayout(owner);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(owner);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    content = new QWidget(scroll);
    scroll->setWidget(content);
    outer->addWidget(scroll);
    return scroll;
}

} // namespace

LimitField::LimitField(const QString& title, const std::optional<QString>& hint, QWidget* parent) : QWidget(parent)
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(1);
    auto* heading = new QLabel(title, this);
    titles->addWidget(heading);
    if (hint) titles->addWidget(secondary(*hint, this));
    row->addLayout(titles, 1);
    edit_ = new QLineEdit(this);
    edit_->setPlaceholderText(QStringLiteral("1\u2013100"));
    edit_->setAlignment(Qt::AlignTrailing | Qt::AlignVCenter);
    edit_->setMaximumWidth(90);
    edit_->setAccessibleName(title);
    heading->setBuddy(edit_);
    row->addWidget(edit_);
    connect(edit_, &QLineEdit::textEdited, this, [this](const QString& typed) {
        editing_ = true;
        value_ = GroupsPolicy::parseLimit(std::string_view(typed.toStdString()));
        Q_EMIT valueEdited(value_);
    });
    connect(edit_, &QLineEdit::editingFinished, this, [this] {
        editing_ = false;
        setValue(value_);
    });
}

void LimitField::setValue(std::optional<int> value)
{
    // While the teacher types, the text stays as typed: rewriting "12." to "12" would turn 12.5 into 125.
    // Once the edit ends, or the form is busy saving, the field shows the value itself.
    if (!isEnabled()) editing_ = false;
    if (editing_ && value == value_) return;
    editing_ = false;
    value_ = value;
    edit_->setText(value ? QString::number(*value) : QString());
}

GroupAccessForm::GroupAccessForm(GroupDetailModel& model, L10n& l10n, QWidget* parent)
    : QWidget(parent), model_(model), l10n_(l10n)
{
    setObjectName("groupAccessForm");
    QWidget* content = nullptr;
    scrolled(this, content);
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(20, 14, 20, 14);
    layout->setSpacing(12);

    auto* access = new QGroupBox(text("ADMIN.TOEGANGSTIJDEN.AI_ACCESS"), content);
    auto* accessLayout = new QVBoxLayout(access);
    auto* statusRow = new QHBoxLayout;
    symbol_ = new QLabel(access);
    status_ = new QLabel(access);
    status_->setObjectName("accessStatus");
    auto statusFont = status_->font();
    statusFont.setWeight(QFont::DemiBold);
    status_->setFont(statusFont);
    statusRow->addWidget(symbol_);
    statusRow->addWidget(status_, 1);
    accessLayout->addLayout(statusRow);
    remaining_ = secondary(QString(), access);
    remaining_->setObjectName("accessRemaining");
    remaining_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    accessLayout->addWidget(remaining_);

    temporary_ = new QWidget(access);
    auto* temporaryLayout = new QVBoxLayout(temporary_);
    temporaryLayout->setContentsMargins(0, 6, 0, 0);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(new QLabel(text("ADMIN.TOEGANGSTIJDEN.TEMPORARY_ACCESS"), temporary_), 1);
    for (const int minutes : {30, 45, 60}) {
        auto* button = new QPushButton(temporary_);
        button->setObjectName(QStringLiteral("minutes%1").arg(minutes));
        button->setProperty("minutes", minutes);
        connect(button, &QPushButton::clicked, this, [this, minutes] { model_.startSession(minutes); });
        buttons->addWidget(button);
        minutes_.push_back(button);
    }
    temporaryLayout->addLayout(buttons);
    temporaryLayout->addWidget(secondary(text("ADMIN.TOEGANGSTIJDEN.TEMPORARY_ACCESS_HINT"), temporary_));
    stop_ = new QPushButton(text("ADMIN.TOEGANGSTIJDEN.STOP_ACCESS"), temporary_);
    stop_->setObjectName("stopAccess");
    Appearance::showInTone(stop_, Appearance::Tone::error);
    connect(stop_, &QPushButton::clicked, this, [this] { model_.runAccessAction({{"action", "stop"}}); });
    temporaryLayout->addWidget(stop_, 0, Qt::AlignLeading);
    accessLayout->addWidget(temporary_);
    layout->addWidget(access);

    restrictions_ = new QGroupBox(text("ADMIN.TOEGANGSTIJDEN.SESSION_RESTRICTIONS"), content);
    auto* restrictionsLayout = new QVBoxLayout(restrictions_);
    const std::vector<std::pair<const char*, bool TeacherPolicyForm::*>> rows{
        {"ADMIN.TOEGANGSTIJDEN.BLOCK_INTERNET", &TeacherPolicyForm::blockInternet},
        {"ADMIN.TOEGANGSTIJDEN.BLOCK_IMAGES", &TeacherPolicyForm::blockImages},
        {"ADMIN.TOEGANGSTIJDEN.BLOCK_CODE_EXECUTION", &TeacherPolicyForm::blockCode},
        {"ADMIN.TOEGANGSTIJDEN.BLOCK_MCP", &TeacherPolicyForm::blockConnectors}};
    for (const auto& [key, field] : rows) {
        auto* box = new QCheckBox(text(key), restrictions_);
        connect(box, &QCheckBox::toggled, this, [this, field = field](bool on) {
            auto form = model_.sessionForm();
            form.*field = on;
            model_.setSessionForm(form);
        });
        restrictionsLayout->addWidget(box);
        switches_.emplace_back(box, field);
    }
    contextLimit_ = new LimitField(text("ADMIN.TOEGANGSTIJDEN.CONTEXT_LIMIT"), std::nullopt, restrictions_);
    sessionLimit_ = new LimitField(text("ADMIN.TOEGANGSTIJDEN.INTERACTION_LIMIT"), std::nullopt, restrictions_);
    connect(contextLimit_, &LimitField::valueEdited, this, [this](std::optional<int> value) {
        auto form = model_.sessionForm();
        form.contextLimit = value;
        model_.setSessionForm(form);
    });
    connect(sessionLimit_, &LimitField::valueEdited, this, [this](std::optional<int> value) {
        auto form = model_.sessionForm();
        form.sessionLimit = value;
        model_.setSessionForm(form);
    });
    restrictionsLayout->addWidget(contextLimit_);
    restrictionsLayout->addWidget(sessionLimit_);
    layout->addWidget(restrictions_);

    planned_ = new QGroupBox(text("ADMIN.TOEGANGSTIJDEN.PLANNED_ACCESS"), content);
    auto* plannedLayout = new QFormLayout(planned_);
    const auto created = local(model_.now());
    start_ = new QDateTimeEdit(created.addSecs(3600), planned_);
    end_ = new QDateTimeEdit(created.addSecs(7200), planned_);
    for (auto* edit : {start_, end_}) {
        edit->setCalendarPopup(true);
        edit->setDisplayFormat(QLocale().dateTimeFormat(QLocale::ShortFormat));
    }
    end_->setMinimumDateTime(start_->dateTime());
    plannedLayout->addRow(text("ADMIN.TOEGANGSTIJDEN.START_AT"), start_);
    plannedLayout->addRow(text("ADMIN.TOEGANGSTIJDEN.END_AT"), end_);
    addWindow_ = new QPushButton(text("ADMIN.TOEGANGSTIJDEN.ADD_WINDOW"), planned_);
    addWindow_->setObjectName("addWindow");
    const auto checkWindow = [this] {
        end_->setMinimumDateTime(start_->dateTime());
        addWindow_->setEnabled(start_->dateTime() < end_->dateTime());
    };
    connect(start_, &QDateTimeEdit::dateTimeChanged, this, checkWindow);
    connect(end_, &QDateTimeEdit::dateTimeChanged, this, checkWindow);
    connect(addWindow_, &QPushButton::clicked, this,
            [this] { model_.scheduleWindow(moment(start_->dateTime()), moment(end_->dateTime())); });
    plannedLayout->addRow(QString(), addWindow_);
    windows_ = new QWidget(planned_);
    windowRows_ = new QVBoxLayout(windows_);
    windowRows_->setContentsMargins(0, 0, 0, 0);
    plannedLayout->addRow(windows_);
    layout->addWidget(planned_);
    layout->addStretch(1);

    timer_ = new QTimer(this);
    timer_->setInterval(1000);
    connect(timer_, &QTimer::timeout, this, &GroupAccessForm::tick);
    connect(&model_, &GroupDetailModel::changed, this, &GroupAccessForm::refresh);
    refresh();
}

QString GroupAccessForm::text(std::string_view key, const TranslationParameters& parameters) const
{
    return QString::fromStdString(l10n_.text(key, parameters));
}

void GroupAccessForm::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    tick();
    timer_->start();
}

void GroupAccessForm::hideEvent(QHideEvent* event)
{
    timer_->stop();
    QWidget::hideEvent(event);
}

void GroupAccessForm::tick()
{
    const auto now = model_.now();
    const auto& context = model_.accessContext();
    status_->setText(text(context.statusKey(now)));
    const auto symbol = context.statusSymbol(now);
    if (symbol != symbolName_) {
        symbolName_ = symbol;
        showSymbol(symbol_, symbol, 18);
        symbol_->setAccessibleName(QString::fromStdString(symbol));
    }
    const auto until = accessUntil(context.groupPolicy, now);
    const auto left = until ? remainingText(*until, now) : std::nullopt;
    remaining_->setVisible(left.has_value());
    if (left) remaining_->setText(text("ADMIN.TOEGANGSTIJDEN.REMAINING") + QStringLiteral(": ") + QString::fromStdString(*left));
}

void GroupAccessForm::refresh()
{
    const auto now = model_.now();
    const auto& context = model_.accessContext();
    setEnabled(!model_.busy() && !model_.loading());
    const bool running = activeSessionExpiry(context.groupPolicy, now).has_value();
    const bool offers = context.offersTemporaryAccess(now);
    const auto mode = context.effectiveAccess(now).mode;
    const auto windows = plannedWindows(context.groupPolicy);
    temporary_->setVisible(offers);
    for (auto* button : minutes_)
        button->setText(text(running ? "ADMIN.TOEGANGSTIJDEN.EXTEND_MINUTES" : "ADMIN.TOEGANGSTIJDEN.START_MINUTES",
                             {{"minutes", std::to_string(button->property("minutes").toInt())}}));
    stop_->setVisible(running);
    restrictions_->setVisible(offers || mode != AccessMode::alwaysOn || !windows.empty());
    planned_->setVisible(mode != AccessMode::alwaysOn || !windows.empty());

    const auto& form = model_.sessionForm();
    for (auto& [box, field] : switches_) {
        const QSignalBlocker quiet(box);
        box->setChecked(form.*field);
    }
    contextLimit_->setValue(form.contextLimit);
    sessionLimit_->setValue(form.sessionLimit);

    // A row's trash button may be inside its own click (a removal redraws the form at once): the
    // rows go once that click has returned.
    while (auto* item = windowRows_->takeAt(0)) {
        if (auto* widget = item->widget()) {
            widget->hide();
            widget->setParent(nullptr);
            widget->deleteLater();
        }
        delete item;
    }
    const QLocale locale;
    for (const auto& window : windows) {
        auto* row = new QWidget(windows_);
        auto* rowLayout = new QHBoxLayout(row);
        rowLayout->setContentsMargins(0, 0, 0, 0);
        const auto start = local(window.start);
        const auto end = local(window.end);
        auto* label = new QLabel(locale.toString(start.date(), QStringLiteral("d MMM yyyy")) + QLatin1Char(' ') +
                                     locale.toString(start.time(), QLocale::ShortFormat) + QStringLiteral(" \u2013 ") +
                                     locale.toString(end.time(), QLocale::ShortFormat),
                                 row);
        label->setObjectName("windowRow");
        rowLayout->addWidget(label, 1);
        auto* remove = new QToolButton(row);
        const auto tint = [remove] {
            remove->setIcon(tintedSymbolIcon("trash", Appearance::tone(Appearance::Tone::error, remove->palette())));
        };
        tint();
        Appearance::followPalette(remove, tint);
        remove->setAutoRaise(true);
        remove->setToolTip(text("ADMIN.TOEGANGSTIJDEN.REMOVE_WINDOW"));
        remove->setAccessibleName(text("ADMIN.TOEGANGSTIJDEN.REMOVE_WINDOW"));
        connect(remove, &QToolButton::clicked, this, [this, id = window.id] { model_.removeWindow(id); });
        rowLayout->addWidget(remove);
        windowRows_->addWidget(row);
    }
    tick();
}

GroupPolicyForm::GroupPolicyForm(GroupDetailModel& model, L10n& l10n, QWidget* parent)
    : QWidget(parent), model_(model), l10n_(l10n)
{
    setObjectName("groupPolicyForm");
    QWidget* content = nullptr;
    scrolled(this, content);
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(20, 14, 20, 14);
    layout->setSpacing(12);
    const bool home = model_.entry().group.kind == TeacherGroup::Kind::home;

    auto* targetBox = new QGroupBox(content);
    auto* targetLayout = new QVBoxLayout(targetBox);
    auto* header = new QHBoxLayout;
    auto* title = new QLabel(text("GROUP_PAGE.AI_POLICY.TITLE"), targetBox);
    auto titleFont = title->font();
    titleFont.setWeight(QFont::DemiBold);
    title->setFont(titleFont);
    header->addWidget(title);
    header->addStretch(1);
    count_ = secondary(QString(), targetBox);
    count_->setWordWrap(false);
    header->addWidget(count_);
    targetLayout->addLayout(header);
    if (home) targetLayout->addWidget(secondary(text("GROUP_PAGE.AI_POLICY.HINT"), targetBox));
    auto* pickerRow = new QFormLayout;
    target_ = new QComboBox(targetBox);
    target_->setObjectName("policyTarget");
    pickerRow->addRow(text("GROUP_PAGE.AI_POLICY.TARGET_LABEL"), target_);
    targetLayout->addLayout(pickerRow);
    note_ = secondary(QString(), targetBox);
    targetLayout->addWidget(note_);
    connect(target_, &QComboBox::activated, this, [this](int index) {
        model_.setPolicyTarget(target_->itemData(index).toString().toStdString());
    });
    layout->addWidget(targetBox);

    const auto addSwitches = [&](const char* sectionKey,
                                 std::initializer_list<std::pair<const char*, bool TeacherPolicyForm::*>> rows) {
        auto* box = new QGroupBox(text(sectionKey), content);
        auto* boxLayout = new QVBoxLayout(box);
        for (const auto& [key, field] : rows) {
            auto* check = new QCheckBox(text(key), box);
            connect(check, &QCheckBox::toggled, this, [this, field = field](bool on) {
                auto form = model_.policyForm();
                form.*field = on;
                model_.setPolicyForm(form);
            });
            boxLayout->addWidget(check);
            switches_.emplace_back(check, field);
        }
        layout->addWidget(box);
        return boxLayout;
    };
    addSwitches("GROUP_PAGE.AI_POLICY.SECTION_ACCESS", {{"GROUP_PAGE.AI_POLICY.BLOCK_ACCESS", &TeacherPolicyForm::blockAccess},
                                                        {"GROUP_PAGE.AI_POLICY.CLOSED_MODE", &TeacherPolicyForm::closedMode}});
    addSwitches("GROUP_PAGE.AI_POLICY.SECTION_FEATURES", {{"GROUP_PAGE.AI_POLICY.BLOCK_INTERNET", &TeacherPolicyForm::blockInternet},
                                                          {"GROUP_PAGE.AI_POLICY.BLOCK_IMAGES", &TeacherPolicyForm::blockImages},
                                                          {"GROUP_PAGE.AI_POLICY.BLOCK_CODE", &TeacherPolicyForm::blockCode},
                                                          {"GROUP_PAGE.AI_POLICY.BLOCK_CONNECTORS", &TeacherPolicyForm::blockConnectors}});
    auto* limits = new QGroupBox(text("GROUP_PAGE.AI_POLICY.SECTION_LIMITS"), content);
    auto* limitsLayout = new QVBoxLayout(limits);
    contextLimit_ = new LimitField(text("GROUP_PAGE.AI_POLICY.CONTEXT_LIMIT"), text("GROUP_PAGE.AI_POLICY.EMPTY_INHERITS"), limits);
    sessionLimit_ = new LimitField(text("GROUP_PAGE.AI_POLICY.SESSION_LIMIT"), text("GROUP_PAGE.AI_POLICY.EMPTY_INHERITS"), limits);
    connect(contextLimit_, &LimitField::valueEdited, this, [this](std::optional<int> value) {
        auto form = model_.policyForm();
        form.contextLimit = value;
        model_.setPolicyForm(form);
    });
    connect(sessionLimit_, &LimitField::valueEdited, this, [this](std::optional<int> value) {
        auto form = model_.policyForm();
        form.sessionLimit = value;
        model_.setPolicyForm(form);
    });
    limitsLayout->addWidget(contextLimit_);
    limitsLayout->addWidget(sessionLimit_);
    layout->addWidget(limits);

    auto* actions = new QHBoxLayout;
    unsaved_ = new QLabel(text("GROUP_PAGE.AI_POLICY.UNSAVED"), content);
    unsaved_->setObjectName("policyUnsaved");
    Appearance::showInTone(unsaved_, Appearance::Tone::warning);
    actions->addWidget(unsaved_);
    actions->addStretch(1);
    remove_ = new QPushButton(text("GROUP_PAGE.AI_POLICY.REMOVE"), content);
    remove_->setObjectName("policyRemove");
    Appearance::showInTone(remove_, Appearance::Tone::error);
    connect(remove_, &QPushButton::clicked, this, [this] { model_.savePolicy(TeacherPolicyForm{}); });
    actions->addWidget(remove_);
    save_ = new QPushButton(content);
    save_->setObjectName("policySave");
    save_->setDefault(true);
    connect(save_, &QPushButton::clicked, this, [this] { model_.savePolicy(model_.policyForm()); });
    actions->addWidget(save_);
    layout->addLayout(actions);
    layout->addStretch(1);

    connect(&model_, &GroupDetailModel::changed, this, &GroupPolicyForm::refresh);
    refresh();
}

QString GroupPolicyForm::text(std::string_view key, const TranslationParameters& parameters) const
{
    return QString::fromStdString(l10n_.text(key, parameters));
}

QString GroupPolicyForm::optionLabel(const QString& name, bool configured, const QString& configuredText)
{
    return configured ? name + QStringLiteral(" \u00B7 ") + configuredText : name;
}

QCheckBox* GroupPolicyForm::switchFor(bool TeacherPolicyForm::*field) const
{
    const auto found = std::ranges::find(switches_, field, &std::pair<QCheckBox*, bool TeacherPolicyForm::*>::second);
    return found == switches_.end() ? nullptr : found->first;
}

void GroupPolicyForm::refresh()
{
    setEnabled(!model_.busy() && !model_.loading());
    const auto count = model_.configuredPolicyCount();
    count_->setText(count > 0 ? text("GROUP_PAGE.AI_POLICY.CONFIGURED_COUNT", {{"count", std::to_string(count)}})
                              : text("GROUP_PAGE.AI_POLICY.DEFAULT"));
    const auto configured = text("GROUP_PAGE.AI_POLICY.CONFIGURED");
    {
        const QSignalBlocker quiet(target_);
        target_->clear();
        target_->addItem(optionLabel(text("GROUP_PAGE.AI_POLICY.WHOLE_GROUP"),
                                     model_.formForTarget(GroupDetailModel::groupTarget).restricts(), configured),
                         QString::fromUtf8(GroupDetailModel::groupTarget.data(), GroupDetailModel::groupTarget.size()));
        // A home group's pupils follow below a divider, also when there are none yet.
        if (model_.entry().group.kind == TeacherGroup::Kind::home) {
            auto pupils = model_.students();
            const auto collator = nameCollator();
            std::ranges::stable_sort(pupils, [&](const StudentRow& a, const StudentRow& b) {
                return collator.compare(QString::fromStdString(a.fullName()), QString::fromStdString(b.fullName())) < 0;
            });
            target_->insertSeparator(target_->count());
            for (const auto& pupil : pupils)
                target_->addItem(optionLabel(QString::fromStdString(pupil.fullName()), pupil.policy.restricts(), configured),
                                 QString::fromStdString(pupil.id));
        }
        target_->setCurrentIndex(target_->findData(QString::fromStdString(model_.policyTarget())));
    }
    const bool group = model_.policyTarget() == GroupDetailModel::groupTarget;
    note_->setText(text(group ? "GROUP_PAGE.AI_POLICY.GROUP_HINT" : "GROUP_PAGE.AI_POLICY.STUDENT_HINT") + QLatin1Char(' ') +
                   text("GROUP_PAGE.AI_POLICY.INHERIT_HINT"));
    const auto& form = model_.policyForm();
    for (auto& [box, field] : switches_) {
        const QSignalBlocker quiet(box);
        box->setChecked(form.*field);
    }
    contextLimit_->setValue(form.contextLimit);
    sessionLimit_->setValue(form.sessionLimit);
    const auto stored = model_.formForTarget(model_.policyTarget());
    const bool dirty = form != stored;
    unsaved_->setVisible(dirty);
    remove_->setVisible(stored.restricts());
    save_->setText(text(group ? "GROUP_PAGE.AI_POLICY.SAVE_GROUP" : "GROUP_PAGE.AI_POLICY.SAVE_STUDENT"));
    save_->setEnabled(dirty);
}

} // namespace Korvane
