// How the console's AI policy screen and its editor sheet are built, and the target row delegate draws.

#include "Korvane/Admin/Policy/AiPolicyScreen.h"

#include "Korvane/Admin/Shell/ConsoleMessageLine.h"
#include "Korvane/Admin/AdminConsoleDestination.h"
#include "Korvane/Admin/Policy/AiPolicyModel.h"
#include "Korvane/Admin/Policy/AiPolicySections.h"
#include "Korvane/Admin/Shell/ConsoleLabels.h"
#include "Korvane/Errors/ErrorMessages.h"
#include "Korvane/Localisation/L10n.h"
#include "Korvane/Records/GroupRecords.h"
#include "Korvane/Widgets/CaptionLabel.h"

#include "DesktopCore/ResourceFolder.h"

#include <QApplication>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QShortcut>
#include <QStandardItemModel>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

namespace Korvane::Admin {

using DesktopCore::AnyValue;

namespace {

const std::vector<std::string>& prefilledNumberKeys() { return policyLimitKeys(); }

void setOptionEnabled(QComboBox* box, int index, bool enabled)
{
    if (auto* items = qobject_cast<QStandardItemModel*>(box->model()))
        if (auto* item = items->item(index)) item->setEnabled(enabled);
}


// A target row: its title and, below it in a smaller grey font, its level; at least 44 points high.
class PolicyTargetDelegate final : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        QStyleOptionViewItem base = option;
        initStyleOption(&base, index);
        base.text.clear();
        const auto* style = option.widget ? option.widget->style() : QApplication::style();
        style->drawControl(QStyle::CE_ItemViewItem, &base, painter, option.widget);
        const auto area = option.rect.adjusted(8, 4, -8, -4);
        const auto align = QStyle::visualAlignment(option.direction, Qt::AlignLeft) | Qt::AlignAbsolute;
        const bool selected = option.state & QStyle::State_Selected;
        painter->save();
        painter->setPen(option.palette.color(selected ? QPalette::HighlightedText : QPalette::Text));
        painter->setFont(option.font);
        const QFontMetrics metrics(option.font);
        painter->drawText(QRect(area.left(), area.top(), area.width(), metrics.height()), align | Qt::AlignVCenter,
                          metrics.elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideRight, area.width()));
        auto small = option.font;
        small.setPointSizeF(small.pointSizeF() * 0.9);
        painter->setFont(small);
        painter->setPen(option.palette.color(selected ? QPalette::HighlightedText : QPalette::PlaceholderText));
        painter->drawText(QRect(area.left(), area.top() + metrics.height(), area.width(), QFontMetrics(small).height()),
                          align | Qt::AlignVCenter, index.data(Qt::UserRole).toString());
        painter->restore();
    }
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const override
    {
        auto small = option.font;
        small.setPointSizeF(small.pointSizeF() * 0.9);
        return {200, std::max(44, QFontMetrics(option.font).height() + QFontMetrics(small).height() + 8)};
    }
};

} // namespace

QStyledItemDelegate* makePolicyTargetDelegate(QObject* parent) { return new PolicyTargetDelegate(parent); }

const std::vector<AiPolicyField>& aiPolicyFields()
{
    static const auto fields = [] {
        const auto text = DesktopCore::ResourceFolder::readText("AiPolicyFields.json");
        if (!text) return std::vector<AiPolicyField>{};
        return decodePolicyFields(*text).value_or(std::vector<AiPolicyField>{});
    }();
    return fields;
}

QLabel* AiPolicyEditor::errorLabel() const { return error_->textLabel(); }

AiPolicyEditor::AiPolicyEditor(NativeAdminModel& model, AiPolicyTarget target, std::vector<PolicyMap> ancestors, L10n& l10n,
                               QWidget* parent)
    : QDialog(parent), model_(model), target_(std::move(target)), ancestors_(std::move(ancestors)), l10n_(l10n)
{
    setObjectName(QStringLiteral("aiPolicyEditor"));
    setWindowTitle(QString::fromStdString(target_.title));
    setModal(true);
    resize(560, 640);
    load();
    build();
    connect(&model_, &NativeAdminModel::busyChanged, this, &AiPolicyEditor::sync);
    connect(&model_, &NativeAdminModel::errorChanged, this, &AiPolicyEditor::sync);
    connect(&model_, &NativeAdminModel::noticeChanged, this, &AiPolicyEditor::sync);
    sync();
}

QString AiPolicyEditor::text(std::string_view key) const { return QString::fromStdString(l10n_.text(key)); }

void AiPolicyEditor::load()
{
    model_.setError(std::nullopt);
    model_.setNotice(std::nullopt);
    policy_ = effectiveFeatureSwitches(target_);
    fields_ = aiPolicyFields();
    for (const auto& key : prefilledNumberKeys()) {
        const auto found = policy_.find(key);
        if (found == policy_.end()) continue;
        if (found->second.kind() == AnyValue::Kind::Integer) numberInputs_[key] = std::to_string(*found->second.intValue());
        else if (found->second.kind() == AnyValue::Kind::Double)
            numberInputs_[key] = QString::number(*found->second.doubleValue(), 'g', 17).toStdString();
    }
}

void AiPolicyEditor::build()
{
    auto* outer = new QVBoxLayout(this);
    error_ = new ConsoleMessageLine(Appearance::Tone::error, QStringLiteral("aiPolicyError"), this);
    notice_ = new ConsoleMessageLine(Appearance::Tone::success, QStringLiteral("aiPolicyNotice"), this);
    outer->addWidget(error_);
    outer->addWidget(notice_);
    outer->addWidget(captionLabel(text("ADMIN.FEATURES.HIGHER_LEVEL_BLOCK"), this, 0.9));

    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* content = new QWidget(scroll);
    auto* sections = new QVBoxLayout(content);
    for (const auto& section : policySections(target_.scope)) {
        auto* box = new QGroupBox(text(policySectionTitleKey(section)), content);
        box->setObjectName(QStringLiteral("aiPolicySection_") + QString::fromStdString(section));
        auto* form = new QFormLayout(box);
        form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
        for (const auto& field : sectionFields(fields_, section))
            form->addRow(text(field.label), fieldRow(field, box));
        sections->addWidget(box);
    }
    // The themes and the weekly hours edit the same working copy; the access actions go out at once.
    const PolicyBinding binding{[this]() -> const PolicyMap& { return policy_; },
                                [this](PolicyMap changed) {
                                    policy_ = std::move(changed);
                                    dirty_ = true;
                                    sync();
                                },
                                [this] { return dirty_; }};
    themes_ = new PolicyAlertThemes(binding, l10n_, content);
    sections->addWidget(themes_);
    access_ = new PolicyAccessControls(model_, target_, binding, [this] {
        closing_ = true;
        accept();
    }, l10n_, content);
    sections->addWidget(access_);
    sections->addStretch();
    scroll->setWidget(content);
    outer->addWidget(scroll, 1);

    auto* actions = new QHBoxLayout;
    close_ = new QPushButton(text("COMMON.CLOSE"), this);
    close_->setObjectName(QStringLiteral("aiPolicyClose"));
    save_ = new QPushButton(text("COMMON.SAVE"), this);
    save_->setObjectName(QStringLiteral("aiPolicySave"));
    save_->setDefault(true);
    saving_ = runningBar(this, QStringLiteral("aiPolicySaving"));
    saving_->setMaximumWidth(80);
    actions->addWidget(close_);
    actions->addStretch();
    actions->addWidget(saving_);
    actions->addWidget(save_);
    outer->addLayout(actions);
    connect(close_, &QPushButton::clicked, this, &AiPolicyEditor::requestClose);
    connect(save_, &QPushButton::clicked, this, &AiPolicyEditor::save);
}

QWidget* AiPolicyEditor::fieldRow(const AiPolicyField& field, QWidget* parent)
{
    const auto key = field.key;
    const auto blocked = [this, key] { return policyFieldLocked(policy_, ancestors_, key); };
    QWidget* control = nullptr;
    if (field.kind == "boolean") {
        auto* box = new QComboBox(parent);
        box->addItem(text("ADMIN.POLICY_COMMON.INHERIT"), QStringLiteral("inherit"));
        box->addItem(text("ADMIN.POLICY_COMMON.ALLOW"), QStringLiteral("allow"));
        box->addItem(text("ADMIN.POLICY_COMMON.BLOCK"), QStringLiteral("block"));
        const auto state = policyFieldState(policy_, key);
        box->setCurrentIndex(state && state->kind() == AnyValue::Kind::Bool ? (*state->boolValue() ? 1 : 2) : 0);
        connect(box, &QComboBox::activated, this, [this, box, key] {
            const auto choice = box->currentData().toString();
            if (choice == QLatin1String("inherit")) write(key, std::nullopt);
            else write(key, AnyValue(choice == QLatin1String("allow")));
        });
        lockUpdates_.push_back([box, key, blocked] {
            const bool locked = blocked();
            setOptionEnabled(box, 1, !locked);
            box->setEnabled(!(locked && key == "geslotenModus"));
        });
        control = box;
    } else if (field.kind == "tool") {
        auto* box = new QComboBox(parent);
        box->addItem(text("ADMIN.POLICY_COMMON.INHERIT"), QStringLiteral("inherit"));
        box->addItem(text("TOOLS.AUTO"), QStringLiteral("auto"));
        box->addItem(text("TOOLS.ON"), QStringLiteral("enabled"));
        box->addItem(text("TOOLS.OFF"), QStringLiteral("disabled"));
        box->addItem(text("TOOLS.HIDDEN"), QStringLiteral("hidden"));
        const auto state = policyFieldState(policy_, key);
        const int index = state && state->stringValue() ? box->findData(QString::fromStdString(*state->stringValue())) : 0;
        box->setCurrentIndex(std::max(index, 0));
        connect(box, &QComboBox::activated, this, [this, box, key] {
            const auto choice = box->currentData().toString();
            if (choice == QLatin1String("inherit")) write(key, std::nullopt);
            else write(key, AnyValue(choice.toStdString()));
        });
        lockUpdates_.push_back([box, blocked] {
            const bool locked = blocked();
            setOptionEnabled(box, 1, !locked);
            setOptionEnabled(box, 2, !locked);
        });
        control = box;
    } else if (field.kind == "number") {
        auto* edit = new QLineEdit(parent);
        const auto typed = numberInputs_.find(key);
        edit->setText(typed == numberInputs_.end() ? QString() : QString::fromStdString(typed->second));
        connect(edit, &QLineEdit::textEdited, this, [this, key](const QString& typedText) {
            const auto entered = typedText.toStdString();
            numberInputs_[key] = entered;
            const auto number = wholeNumberText(entered);
            write(key, number ? std::optional<AnyValue>(AnyValue(*number)) : std::nullopt);
        });
        control = edit;
    } else {
        auto* edit = new QPlainTextEdit(parent);
        const auto found = policy_.find(key);
        if (found != policy_.end() && found->second.stringValue()) edit->setPlainText(QString::fromStdString(*found->second.stringValue()));
        const auto line = edit->fontMetrics().lineSpacing();
        edit->setMinimumHeight(line * 4 + 12);
        edit->setMaximumHeight(line * 12 + 12);
        connect(edit, &QPlainTextEdit::textChanged, this, [this, edit, key] {
            const auto typed = edit->toPlainText().toStdString();
            write(key, typed.empty() ? std::nullopt : std::optional<AnyValue>(AnyValue(typed)));
        });
        control = edit;
    }
    control->setObjectName(QStringLiteral("aiPolicyField_") + QString::fromStdString(key));
    controls_[key] = control;
    return control;
}

QWidget* AiPolicyEditor::fieldControl(const std::string& key) const
{
    const auto found = controls_.find(key);
    return found == controls_.end() ? nullptr : found->second;
}

void AiPolicyEditor::write(const std::string& key, const std::optional<AnyValue>& value)
{
    policy_ = settingPolicyValue(std::move(policy_), key, value);
    dirty_ = true;
    sync();
}

bool AiPolicyEditor::hasInvalidNumberInput() const
{
    return std::ranges::any_of(numberInputs_, [](const auto& entry) { return invalidNumberInput(entry.second); });
}

void AiPolicyEditor::sync()
{
    if (!save_) return;
    const bool busy = model_.busy();
    for (const auto& update : lockUpdates_) update();
    if (access_) access_->sync();
    error_->setMessage(model_.error());
    notice_->setMessage(model_.notice());
    for (auto* child : findChildren<QGroupBox*>()) child->setEnabled(!busy);
    close_->setEnabled(!busy);
    saving_->setVisible(busy);
    save_->setEnabled(!busy && dirty_ && !hasInvalidNumberInput() && aiPolicyValid(policy_));
}

void AiPolicyEditor::save()
{
    if (!save_->isEnabled()) return;
    saveAiPolicy(model_, target_, policy_, [guard = QPointer<AiPolicyEditor>(this)](bool saved) {
        if (!guard) return;
        if (saved) {
            guard->closing_ = true;
            guard->accept();
            return;
        }
        guard->sync();
    });
    sync();
}

void AiPolicyEditor::requestClose()
{
    if (model_.busy()) return;
    if (!dirty_) {
        closing_ = true;
        QDialog::reject();
        return;
    }
    auto* question = new QMessageBox(QMessageBox::Warning, text("GROUP_PAGE.AI_POLICY.UNSAVED"), text("GROUP_PAGE.AI_POLICY.UNSAVED"),
                                     QMessageBox::NoButton, this);
    question->setObjectName(QStringLiteral("aiPolicyUnsaved"));
    auto* drop = question->addButton(text("COMMON.CLOSE"), QMessageBox::DestructiveRole);
    drop->setObjectName(QStringLiteral("aiPolicyDrop"));
    question->addButton(text("COMMON.CANCEL"), QMessageBox::RejectRole)->setObjectName(QStringLiteral("aiPolicyKeep"));
    question->setAttribute(Qt::WA_DeleteOnClose);
    connect(question, &QMessageBox::buttonClicked, this, [this, drop](QAbstractButton* button) {
        if (button != drop) return;
        closing_ = true;
        QDialog::reject();
    });
    question->open();
    Q_EMIT closeQuestionShown();
}

void AiPolicyEditor::reject()
{
    // Escape and the window's close go through the same question; never while a save runs.
    if (closing_) return QDialog::reject();
    requestClose();
}

AiPolicyScreen::AiPolicyScreen(NativeAdminModel& model, L10n& l10n, QWidget* parent) : QWidget(parent), model_(model), l10n_(l10n)
{
    setObjectName(QStringLiteral("aiPolicyScreen"));
    const auto text = [&](std::string_view key) { return QString::fromStdString(l10n_.text(key)); };
    auto* layout = new QVBoxLayout(this);
    search_ = new QLineEdit(this);
    search_->setObjectName(QStringLiteral("aiPolicySearch"));
    search_->setPlaceholderText(text("COMMON.SEARCH"));
    search_->setClearButtonEnabled(true);
    layout->addWidget(search_);
    progress_ = runningBar(this, QStringLiteral("aiPolicyProgress"));
    layout->addWidget(progress_);
    const auto failure = addMessageLine(layout, this, text("DOCUMENT_PREVIEW.RETRY"), QStringLiteral("aiPolicyLoad"));
    error_ = failure.error;
    retry_ = failure.retry;
    empty_ = new QLabel(text("ADMIN.AI_POLICY.NO_TARGET"), this);
    empty_->setObjectName(QStringLiteral("aiPolicyEmpty"));
    empty_->setForegroundRole(QPalette::PlaceholderText);
    layout->addWidget(empty_);
    rows_ = new QListWidget(this);
    rows_->setObjectName(QStringLiteral("aiPolicyTargets"));
    rows_->setUniformItemSizes(true);
    rows_->setItemDelegate(makePolicyTargetDelegate(rows_));
    layout->addWidget(rows_, 1);

    connect(search_, &QLineEdit::textChanged, this, &AiPolicyScreen::showRows);
    connect(retry_, &QPushButton::clicked, this, &AiPolicyScreen::load);
    // Control-R stands in for pulling the list down to refresh it.
    auto* refresh = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_R), this, nullptr, nullptr, Qt::WidgetWithChildrenShortcut);
    connect(refresh, &QShortcut::activated, this, &AiPolicyScreen::load);
    connect(rows_, &QListWidget::itemActivated, this, [this](QListWidgetItem* item) { open(rows_->row(item)); });
    connect(rows_, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) { open(rows_->row(item)); });
    connect(&model_, &NativeAdminModel::busyChanged, this, &AiPolicyScreen::sync);
    // Another school drops the load still running for the one before and reads the list again.
    connect(&model_, &NativeAdminModel::schoolIDChanged, this, [this] {
        if (loading_) {
            ++generation_;
            loading_ = false;
        }
        load();
    });
    sync();
    load();
}

void AiPolicyScreen::load()
{
    if (loading_ || model_.busy()) return;
    loading_ = true;
    loadError_.reset();
    sync();
    const auto generation = ++generation_;
    loadPolicyTargets(model_, [guard = QPointer<AiPolicyScreen>(this), generation](AdminResult<std::vector<AiPolicyTarget>> result) {
        if (!guard || generation != guard->generation_) return;
        if (result) {
            guard->targets_ = std::move(*result);
        } else {
            guard->targets_.clear();
            guard->loadError_ = userMessage(result.error());
        }
        guard->loading_ = false;
        guard->showRows();
    });
}

void AiPolicyScreen::showRows()
{
    shown_ = visiblePolicyTargets(targets_, search_->text().toStdString(), model_.identity().roles);
    // Plain items painted by the delegate: a keystroke over thousands of pupils builds no widgets.
    rows_->setUpdatesEnabled(false);
    rows_->clear();
    for (const auto& target : shown_) {
        auto* item = new QListWidgetItem(QString::fromStdString(target.title), rows_);
        item->setData(Qt::UserRole, QString::fromStdString(l10n_.text(policyScopeLabelKey(target.scope))));
    }
    rows_->setUpdatesEnabled(true);
    sync();
}

void AiPolicyScreen::sync()
{
    const bool busy = model_.busy();
    progress_->setVisible(loading_);
    error_->setMessage(loadError_);
    retry_->setVisible(loadError_.has_value());
    retry_->setEnabled(!loading_ && !busy);
    empty_->setVisible(targets_.empty() && !loading_);
    rows_->setEnabled(!loading_ && !busy);
}

void AiPolicyScreen::open(int row)
{
    if (row < 0 || row >= static_cast<int>(shown_.size()) || loading_ || model_.busy() || editor_) return;
    const auto target = shown_[static_cast<std::size_t>(row)];
    editor_ = new AiPolicyEditor(model_, target, ancestorPolicies(targets_, target), l10n_, this);
    editor_->setAttribute(Qt::WA_DeleteOnClose);
    // However the sheet closes, the list is read again so the next target opens with what was saved.
    connect(editor_, &QDialog::finished, this, [this] {
        editor_ = nullptr;
        load();
    });
    editor_->open();
}

void registerAiPolicy(AdminConsoleDestination& console)
{
    console.registerScreen(AdminRoute::aiBeleid, [](const AdminScreenInputs& in, QWidget* parent) -> QWidget* {
        return new AiPolicyScreen(in.workspace.admin(), in.l10n, parent);
    });
}

} // namespace Korvane::Admin
