// How the AI alerts place lays out its filters, table, detail pane, chat sheet and severity badges.

#include "Korvane/Insights/AiAlertsScreen.h"

#include "Korvane/Calendar/ISODate.h"
#include "Korvane/Errors/ErrorMessages.h"
#include "Korvane/Insights/GroupsBackButton.h"
#include "Korvane/Insights/InsightRefreshButton.h"
#include "Korvane/Localisation/L10n.h"
#include "Korvane/Messages/MarkdownView.h"
#include "Korvane/Records/GroupRecords.h"
#include "Korvane/Widgets/Appearance.h"
#include "Korvane/Widgets/CaptionLabel.h"
#include "Korvane/Widgets/LoadingBar.h"
#include "Korvane/Widgets/RunStatusBadge.h"
#include "Korvane/Widgets/SymbolIcon.h"
#include "Korvane/Widgets/UnavailableView.h"
#include "Korvane/Workspace/WorkspaceModel.h"

#include <QCollator>
#include <QComboBox>
#include <QDateTime>
#include <QEvent>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QSortFilterProxyModel>
#include <QStyledItemDelegate>
#include <QStackedWidget>
#include <QStandardItemModel>
#include <QTableView>
#include <QTextBoundaryFinder>
#include <QToolButton>
#include <QVBoxLayout>

namespace Korvane {
namespace {

constexpr int idRole = Qt::UserRole + 1;
constexpr int sortValueRole = Qt::UserRole + 2;
constexpr int severityRole = Qt::UserRole + 3;

QString qs(const std::string& value) { return QString::fromStdString(value); }

// "2 mrt. 2026 09:15" in the interface locale, without the year for the table ("2 mrt. 09:15",
// "2 Mar 9:15 AM"); empty for an unreadable stamp.
QString shownDate(const std::string& iso, bool withYear = true)
{
    const auto moment = parseISODate(iso);
    if (!moment) return {};
    const auto local = QDateTime::fromMSecsSinceEpoch(moment->time_since_epoch().count() / 1000);
    const QLocale locale;
    return locale.toString(local.date(), withYear ? QStringLiteral("d MMM yyyy") : QStringLiteral("d MMM")) + QLatin1Char(' ') +
           locale.toString(local.time(), QLocale::ShortFormat);
}

QColor severityColour(const QString& severity, const QPalette& palette);

QFont severityBadgeFont(const QFont& base)
{
    auto font = captionFont(base);
    font.setWeight(QFont::DemiBold);
    return font;
}

// The capsule's size: the label padded by 7 points across and 2 up and down.
QSize severityBadgeSize(const QString& label, const QFont& base)
{
    const QFontMetrics metrics(severityBadgeFont(base));
    return {metrics.horizontalAdvance(label) + 14, metrics.height() + 4};
}

// The severity's capsule in `badge`: its label in the caption size, semibold, in the severity's
// colour, on the same colour at 15 % opacity. The table's cells and the pane's badge both draw it.
void paintSeverityBadge(QPainter& painter, const QRect& badge, const QString& severity, const QString& label, const QFont& base,
                        const QPalette& palette)
{
    const auto colour = severityColour(severity, palette);
    auto fill = colour;
    fill.setAlphaF(0.15f);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawRoundedRect(badge, badge.height() / 2.0, badge.height() / 2.0);
    painter.setPen(colour);
    painter.setFont(severityBadgeFont(base));
    painter.drawText(badge, Qt::AlignCenter, label);
    painter.restore();
}

class SeverityBadgeDelegate final : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        QStyleOptionViewItem plain = option;
        initStyleOption(&plain, index);
        plain.text.clear();
        plain.widget->style()->drawControl(QStyle::CE_ItemViewItem, &plain, painter, plain.widget);
        const auto label = index.data(Qt::DisplayRole).toString();
        QRect badge(QPoint(0, 0), severityBadgeSize(label, option.font).boundedTo(option.rect.size()));
        badge.moveCenter(option.rect.center());
        badge.moveLeft(option.rect.left() + 4);
        paintSeverityBadge(*painter, badge, index.data(severityRole).toString(), label, option.font, option.palette);
    }
};

QColor severityColour(const QString& severity, const QPalette& palette)
{
    if (severity == "urgent") return QColor(0xd7, 0x26, 0x1e);
    if (severity == "hoog") return QColor(0xe0, 0x7a, 0x00);
    if (severity == "middel") return QColor(0xb8, 0x94, 0x00);
    return palette.color(QPalette::PlaceholderText);
}

int graphemes(const QString& text)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int count = 0;
    while (finder.toNextBoundary() != -1) ++count;
    return count;
}


// Sorts by the value each cell keeps for sorting, not by its shown text.
class SortValueProxy final : public QSortFilterProxyModel {
public:
    using QSortFilterProxyModel::QSortFilterProxyModel;

protected:
    bool lessThan(const QModelIndex& left, const QModelIndex& right) const override
    {
        const auto a = left.data(sortValueRole);
        const auto b = right.data(sortValueRole);
        if (a.typeId() == QMetaType::QString) return collator_.compare(a.toString(), b.toString()) < 0;
        return a.toLongLong() < b.toLongLong();
    }

private:
    QCollator collator_ = nameCollator();
};

} // namespace

SeverityBadge::SeverityBadge(const QString& severity, const QString& label, const QString& accessibleTitle, QWidget* parent)
    : QLabel(label, parent), severity_(severity)
{
    setObjectName("severityBadge");
    setAccessibleName(accessibleTitle + QStringLiteral(": ") + label);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize SeverityBadge::sizeHint() const { return severityBadgeSize(text(), font()); }

QSize SeverityBadge::minimumSizeHint() const { return sizeHint(); }

void SeverityBadge::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    paintSeverityBadge(painter, rect(), severity_, text(), font(), palette());
}

AlertChatSheet::AlertChatSheet(AiAlertsModel& model, NativeInsightRecord alert, L10n& l10n, QWidget* parent)
    : QDialog(parent), l10n_(l10n)
{
    setObjectName("alertChatSheet");
    setWindowTitle(qs(l10n_.text("ADMIN.AI_ALERTS.OPEN_CHAT")));
    setMinimumSize(760, 560);
    resize(900, 680);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* header = new QWidget(this);
    auto* headerLayout = new QVBoxLayout(header);
    headerLayout->setContentsMargins(14, 14, 14, 14);
    headerLayout->setSpacing(2);
    auto* title = new QLabel(qs(l10n_.text("ADMIN.AI_ALERTS.OPEN_CHAT")), header);
    auto font = title->font();
    font.setWeight(QFont::DemiBold);
    title->setFont(font);
    headerLayout->addWidget(title);
    QStringList subtitle;
    for (const auto* key : {"themeName", "userEmail"})
        if (const auto part = insightText(alert.data, key); !part.empty()) subtitle << qs(part);
    auto* subtitleLabel = captionLabel(subtitle.join(QStringLiteral(" \u00B7 ")), header);
    subtitleLabel->setFont(captionFont(subtitleLabel->font()));
    headerLayout->addWidget(subtitleLabel);
    layout->addWidget(header);
    auto* line = new QFrame(this);
    line->setFrameShape(QFrame::HLine);
    layout->addWidget(line);
    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* content = new QWidget(scroll);
    rows_ = new QVBoxLayout(content);
    rows_->setContentsMargins(16, 16, 16, 16);
    rows_->setSpacing(16);
    rows_->addStretch(1);
    scroll->setWidget(content);
    layout->addWidget(scroll, 1);
    state_ = new QLabel(scroll->viewport());
    state_->setObjectName("chatState");
    state_->setAlignment(Qt::AlignCenter);
    state_->hide();
    busy_ = loadingBar(scroll->viewport(), QStringLiteral("chatLoading"));
    busy_->adjustSize();
    cut_ = captionLabel(qs(l10n_.text("ADMIN.AI_ALERTS.CHAT_CUT")), this);
    cut_->setObjectName("chatCut");
    cut_->setContentsMargins(16, 6, 16, 6);
    cut_->hide();
    layout->addWidget(cut_);
    auto* lineBelow = new QFrame(this);
    lineBelow->setFrameShape(QFrame::HLine);
    layout->addWidget(lineBelow);
    auto* footer = new QHBoxLayout;
    footer->setContentsMargins(12, 12, 12, 12);
    footer->addStretch(1);
    auto* close = new QPushButton(qs(l10n_.text("COMMON.CLOSE")), this);
    close->setDefault(true);
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
    footer->addWidget(close);
    layout->addLayout(footer);
    const auto place = [this, scroll] {
        state_->setGeometry(scroll->viewport()->rect());
        busy_->move((scroll->viewport()->width() - busy_->width()) / 2, (scroll->viewport()->height() - busy_->height()) / 2);
    };
    place();

    model.alertChatMessages(alert.data, [guard = QPointer(this), place](std::expected<AlertChat, CloudBackend::BackendError> chat) {
        if (!guard) return;
        guard->loading_ = false;
        guard->busy_->hide();
        if (chat) {
            guard->messages_ = chat->messages;
            guard->cut_->setVisible(chat->cut);
        } else {
            guard->failed_ = true;
        }
        guard->showMessages();
        place();
    });
}

void AlertChatSheet::showMessages()
{
    for (const auto& message : messages_) {
        if (!message.prompt.empty()) {
            auto* row = new QHBoxLayout;
            row->addStretch(1);
            auto* bubble = new QLabel(qs(message.prompt));
            bubble->setWordWrap(true);
            bubble->setTextInteractionFlags(Qt::TextSelectableByMouse);
            bubble->setStyleSheet(QStringLiteral("QLabel { background: palette(alternate-base); border-radius: 10px; padding: 10px; }"));
            bubble->setMaximumWidth(560);
            row->addWidget(bubble);
            rows_->insertLayout(rows_->count() - 1, row);
        }
        if (!message.response.empty()) {
            auto* response = new MarkdownView;
            response->setSource(qs(message.response));
            rows_->insertWidget(rows_->count() - 1, response);
        }
    }
    if (failed_) {
        state_->setText(qs(chatText("CHAT.GENERIC_ERROR")));
        Appearance::showInTone(state_, Appearance::Tone::error);
    } else if (messages_.empty()) {
        state_->setText(qs(l10n_.text("GROUP_CHAT.EMPTY")));
        state_->setForegroundRole(QPalette::PlaceholderText);
    }
    state_->setVisible(failed_ || messages_.empty());
}

AlertDetailPane::AlertDetailPane(AiAlertsModel& model, L10n& l10n, std::function<void(const NativeInsightRecord&)> openChat, QWidget* parent)
    : QWidget(parent), model_(model), l10n_(l10n), openChat_(std::move(openChat))
{
    setObjectName("alertDetailPane");
    setFixedWidth(380);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    stack_ = new QStackedWidget(this);
    outer->addWidget(stack_);
    // Until the record is there: a turning bar in the middle, no text of its own.
    auto* waiting = new QWidget(stack_);
    auto* waitingLayout = new QVBoxLayout(waiting);
    waitingLayout->addWidget(loadingBar(waiting, QStringLiteral("detailLoading")), 0, Qt::AlignCenter);
    stack_->addWidget(waiting);
    auto* scroll = new QScrollArea(stack_);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* content = new QWidget(scroll);
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->setSpacing(14);
    header_ = new QWidget(content);
    new QHBoxLayout(header_);
    header_->layout()->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(header_);
    title_ = new QLabel(content);
    title_->setObjectName("alertTitle");
    auto font = title_->font();
    font.setPointSizeF(font.pointSizeF() * 1.25);
    font.setWeight(QFont::DemiBold);
    title_->setFont(font);
    title_->setWordWrap(true);
    layout->addWidget(title_);
    summary_ = new QLabel(content);
    summary_->setObjectName("alertSummary");
    summary_->setWordWrap(true);
    summary_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(summary_);
    fields_ = new QWidget(content);
    auto* grid = new QGridLayout(fields_);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(10);
    grid->setVerticalSpacing(6);
    layout->addWidget(fields_);

    const auto makeButton = [&](const char* name, const QString& label, std::string_view symbol) {
        auto* button = new QPushButton(symbolIcon(symbol), label, content);
        button->setObjectName(name);
        return button;
    };
    openChatButton_ = makeButton("openChat", text("ADMIN.AI_ALERTS.OPEN_CHAT"), "bubble.left.and.text.bubble.right");
    openChatButton_->setShortcut(QKeySequence(QStringLiteral("Ctrl+Shift+O")));
    connect(openChatButton_, &QPushButton::clicked, this, [this] {
        if (model_.detail() && openChat_) openChat_(*model_.detail());
    });
    seen_ = makeButton("markSeen", text("ADMIN.AI_ALERTS.MARK_SEEN"), "eye");
    assign_ = makeButton("assign", text("ADMIN.AI_ALERTS.ASSIGN"), "person");
    resolve_ = makeButton("resolve", text("ADMIN.AI_ALERTS.RESOLVE"), "checkmark.circle");
    falsePositive_ = makeButton("falsePositive", text("ADMIN.AI_ALERTS.FALSE_POSITIVE"), "xmark.seal");
    reopen_ = makeButton("reopen", qs(aiAlertStatusLabel("in_behandeling", [this](std::string_view key, const TranslationParameters& p) {
                             return l10n_.text(key, p);
                         })),
                         "arrow.uturn.backward");
    const auto status = [this](const char* target) { model_.update({{"status", target}}); };
    connect(seen_, &QPushButton::clicked, this, [status] { status("gezien"); });
    connect(resolve_, &QPushButton::clicked, this, [status] { status("afgehandeld"); });
    connect(falsePositive_, &QPushButton::clicked, this, [status] { status("vals_positief"); });
    connect(reopen_, &QPushButton::clicked, this, [status] { status("in_behandeling"); });
    connect(assign_, &QPushButton::clicked, this, [this] { model_.assignToSelf(); });
    auto* actions = new QVBoxLayout;
    actions->setSpacing(8);
    actions->addWidget(openChatButton_, 0, Qt::AlignLeading);
    for (const auto& pair : {std::pair{seen_, assign_}, std::pair{resolve_, falsePositive_}}) {
        auto* row = new QHBoxLayout;
        row->setSpacing(8);
        row->addWidget(pair.first);
        row->addWidget(pair.second);
        row->addStretch(1);
        actions->addLayout(row);
    }
    actions->addWidget(reopen_, 0, Qt::AlignLeading);
    layout->addLayout(actions);

    auto* noteSection = new QVBoxLayout;
    noteSection->setSpacing(6);
    auto* noteHeading = new QLabel(text("ADMIN.AI_ALERTS.NOTE"), content);
    auto headline = noteHeading->font();
    headline.setWeight(QFont::DemiBold);
    noteHeading->setFont(headline);
    noteSection->addWidget(noteHeading);
    note_ = new QPlainTextEdit(content);
    note_->setObjectName("alertNote");
    note_->setAccessibleName(text("ADMIN.AI_ALERTS.NOTE"));
    note_->setMinimumHeight(64);
    note_->setMaximumHeight(120);
    note_->setStyleSheet(QStringLiteral("QPlainTextEdit#alertNote { border: 1px solid palette(mid); border-radius: 6px; }"));
    connect(note_, &QPlainTextEdit::textChanged, this, [this] { model_.setNote(note_->toPlainText().toStdString()); });
    noteSection->addWidget(note_);
    auto* noteRow = new QHBoxLayout;
    counter_ = new QLabel(content);
    counter_->setObjectName("noteCounter");
    counter_->setFont(captionFont(counter_->font()));
    noteRow->addWidget(counter_);
    noteRow->addStretch(1);
    addNote_ = new QPushButton(text("ADMIN.AI_ALERTS.ADD_NOTE"), content);
    addNote_->setObjectName("addNote");
    connect(addNote_, &QPushButton::clicked, this, [this] { model_.saveNote(); });
    noteRow->addWidget(addNote_);
    noteSection->addLayout(noteRow);
    layout->addLayout(noteSection);

    auto* auditSection = new QVBoxLayout;
    auditSection->setSpacing(8);
    auto* auditHeading = new QLabel(text("ADMIN.AI_ALERTS.AUDIT"), content);
    auditHeading->setFont(headline);
    auditSection->addWidget(auditHeading);
    audit_ = new QWidget(content);
    new QVBoxLayout(audit_);
    audit_->layout()->setContentsMargins(0, 0, 0, 0);
    audit_->layout()->setSpacing(8);
    auditSection->addWidget(audit_);
    layout->addLayout(auditSection);
    layout->addStretch(1);
    scroll->setWidget(content);
    stack_->addWidget(scroll);

    connect(&model_, &AiAlertsModel::changed, this, &AlertDetailPane::refresh);
    refresh();
}

QString AlertDetailPane::text(std::string_view key) const { return qs(l10n_.text(key)); }

QPushButton* AlertDetailPane::button(std::string_view name) const
{
    return findChild<QPushButton*>(QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size())));
}

void AlertDetailPane::refresh()
{
    const auto& detail = model_.detail();
    stack_->setCurrentIndex(detail ? 1 : 0);
    if (!detail) return;
    const auto& data = detail->data;
    const InsightText translate = [this](std::string_view key, const TranslationParameters& p) { return l10n_.text(key, p); };
    const auto field = [&](std::string_view key) { return insightText(data, key); };

    while (auto* item = header_->layout()->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    auto* headerLayout = static_cast<QHBoxLayout*>(header_->layout());
    headerLayout->addWidget(new SeverityBadge(qs(field("severity")), qs(aiAlertSeverityLabel(field("severity"), translate)),
                                              text("ADMIN.AI_ALERTS.SEVERITY"), header_));
    if (const auto phase = field("phase"); !phase.empty()) {
        auto upper = qs(phase).toUpper().toStdString();
        auto* chip = new QLabel(qs(l10n_.text("ADMIN.AI_ALERTS.PHASE." + upper)), header_);
        chip->setObjectName("phaseChip");
        chip->setFont(captionFont(chip->font()));
        chip->setStyleSheet(QStringLiteral("QLabel { border: 1px solid palette(mid); border-radius: 8px; padding: 2px 7px; }"));
        headerLayout->addWidget(chip);
    }
    headerLayout->addStretch(1);
    if (model_.detailLoading() || model_.saving()) {
        auto* working = new RunStatusBadge(QStringLiteral("running"), header_);
        working->setObjectName("detailWorking");
        headerLayout->addWidget(working);
    }
    title_->setText(qs(field("themeName")));
    summary_->setText(qs(field("summary")));

    auto* grid = static_cast<QGridLayout*>(fields_->layout());
    while (auto* item = grid->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    const auto orDash = [](const std::string& value) { return value.empty() ? QStringLiteral("\u2014") : qs(value); };
    const auto first = [&](std::string_view a, std::string_view b) { return !field(a).empty() ? field(a) : field(b); };
    QStringList keywords;
    // Only a list of texts is read: one entry of another kind makes the whole list unreadable.
    if (const auto found = data.find("matchedKeywords"); found != data.end() && found->second.arrayValue())
        for (const auto& word : *found->second.arrayValue()) {
            if (!word.stringValue()) {
                keywords.clear();
                break;
            }
            keywords << qs(*word.stringValue());
        }
    QString analysis;
    if (const auto found = data.find("analysis"); found != data.end() && found->second.mapValue()) {
        const auto& map = *found->second.mapValue();
        analysis = qs(insightText(map, "reason"));
        if (const auto confidence = map.find("confidence"); confidence != map.end() && confidence->second.numberValue())
            analysis += QStringLiteral(" (") + QLocale().toString(qRound64(*confidence->second.numberValue() * 100)) + QLocale().percent() +
                        QStringLiteral(")");
    }
    std::vector<std::pair<std::string, QString>> rows{
        {"ADMIN.AI_ALERTS.FILTER_STATUS", orDash(aiAlertStatusLabel(field("status"), translate))},
        {"ADMIN.AI_ALERTS.USER", orDash(first("userEmail", "uid"))},
        {"ADMIN.AI_ALERTS.SCOPE", orDash(first("schoolName", "schoolId")) + QStringLiteral(" / ") + orDash(first("groepName", "groepId"))},
        {"ADMIN.AI_ALERTS.MATCHES", keywords.isEmpty() ? QStringLiteral("\u2014") : keywords.join(QStringLiteral(", "))},
        {"ADMIN.AI_ALERTS.ANALYSIS", analysis.isEmpty() ? QStringLiteral("\u2014") : analysis},
        {"ADMIN.AI_ALERTS.OWNER", orDash(field("ownerEmail"))}};
    if (const auto created = shownDate(field("createdAt")); !created.isEmpty()) rows.emplace_back("ADMIN.AI_ALERTS.CREATED", created);
    int row = 0;
    for (const auto& [key, value] : rows) {
        auto* label = captionLabel(text(key), fields_);
        label->setFont(calloutFont(label->font()));
        label->setWordWrap(false);
        label->setAlignment(Qt::AlignTrailing | Qt::AlignTop);
        auto* shown = new QLabel(value, fields_);
        shown->setFont(calloutFont(shown->font()));
        shown->setObjectName(QString::fromStdString("alertField-" + key));
        shown->setWordWrap(true);
        shown->setTextInteractionFlags(Qt::TextSelectableByMouse);
        grid->addWidget(label, row, 0);
        grid->addWidget(shown, row, 1);
        ++row;
    }
    grid->setColumnStretch(1, 1);

    const auto status = field("status");
    const bool saving = model_.saving();
    const auto allows = [&](std::string_view target) { return status != target && insightStatusAllowed(data, target); };
    openChatButton_->setVisible(!field("chatId").empty());
    seen_->setEnabled(!saving && allows("gezien"));
    assign_->setEnabled(!saving && insightStatusAllowed(data, "in_behandeling") && !status.empty());
    resolve_->setEnabled(!saving && allows("afgehandeld"));
    falsePositive_->setEnabled(!saving && allows("vals_positief"));
    reopen_->setVisible(status == "afgehandeld" || status == "vals_positief");
    reopen_->setEnabled(!saving && allows("in_behandeling"));

    if (note_->toPlainText().toStdString() != model_.note()) {
        const QSignalBlocker quiet(note_);
        note_->setPlainText(qs(model_.note()));
    }
    const auto typed = note_->toPlainText();
    const auto count = graphemes(typed);
    counter_->setText(QStringLiteral("%1 / 1000").arg(count));
    auto colours = counter_->palette();
    colours.setColor(QPalette::WindowText, count > 1000 ? Appearance::tone(Appearance::Tone::error, palette())
                                                        : palette().color(QPalette::PlaceholderText));
    counter_->setPalette(colours);
    // The button counts characters as a person sees them; the model's check counts UTF-16 units and
    // refuses, with its error, a note of 1,000 characters that needs more.
    addNote_->setEnabled(!saving && !typed.trimmed().isEmpty() && count <= 1000);

    while (auto* item = audit_->layout()->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    if (const auto found = data.find("auditTrail"); found != data.end() && found->second.arrayValue()) {
        for (const auto& entry : *found->second.arrayValue()) {
            const auto* map = entry.mapValue();
            if (!map) continue;
            auto* box = new QWidget(audit_);
            auto* boxLayout = new QVBoxLayout(box);
            boxLayout->setContentsMargins(0, 0, 0, 0);
            boxLayout->setSpacing(2);
            const auto action = qs(insightText(*map, "action")).toUpper();
            auto* actionLabel = new QLabel(action.isEmpty() ? QStringLiteral("\u2014")
                                                            : qs(l10n_.text("ADMIN.AI_ALERTS.AUDIT_ACTION." + action.toStdString())),
                                           box);
            auto bold = calloutFont(actionLabel->font());
            bold.setWeight(QFont::DemiBold);
            actionLabel->setFont(bold);
            boxLayout->addWidget(actionLabel);
            QStringList line;
            const auto textOf = [&](std::string_view key) -> const std::string* {
                const auto found = map->find(key);
                return found == map->end() ? nullptr : found->second.stringValue();
            };
            const auto* email = textOf("actorEmail");
            const auto* uid = textOf("actorUid");
            const std::string actor = email ? *email : uid ? *uid : std::string();
            if (!actor.empty()) line << qs(actor);
            if (const auto at = shownDate(insightText(*map, "at")); !at.isEmpty()) line << at;
            auto* when = captionLabel(line.join(QStringLiteral(" \u00B7 ")), box);
            when->setFont(captionFont(when->font()));
            boxLayout->addWidget(when);
            if (const auto note = insightText(*map, "note"); !note.empty()) {
                auto* noteLabel = new QLabel(qs(note), box);
                noteLabel->setWordWrap(true);
                noteLabel->setFont(calloutFont(noteLabel->font()));
                noteLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
                boxLayout->addWidget(noteLabel);
            }
            audit_->layout()->addWidget(box);
        }
    }
}

AiAlertsScreen::AiAlertsScreen(Services services, WorkspaceModel& workspace, L10n& l10n, QWidget* parent)
    : QWidget(parent), services_(std::move(services)), workspace_(workspace), l10n_(l10n)
{
    setObjectName("aiAlertsScreen");
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* toolbar = new QWidget(this);
    auto* bar = new QHBoxLayout(toolbar);
    bar->setContentsMargins(12, 8, 12, 8);
    back_ = groupsBackButton(workspace_, l10n_, toolbar);
    bar->addWidget(back_);
    auto* title = new QLabel(text("ADMIN.AI_ALERTS.TITLE"), toolbar);
    auto titleFont = title->font();
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.3);
    titleFont.setWeight(QFont::DemiBold);
    title->setFont(titleFont);
    bar->addWidget(title);
    bar->addStretch(1);
    status_ = new QComboBox(toolbar);
    status_->setObjectName("statusFilter");
    status_->setToolTip(text("ADMIN.AI_ALERTS.FILTER_STATUS"));
    severity_ = new QComboBox(toolbar);
    severity_->setObjectName("severityFilter");
    severity_->setToolTip(text("ADMIN.AI_ALERTS.FILTER_SEVERITY"));
    const InsightText translate = [this](std::string_view key, const TranslationParameters& p) { return l10n_.text(key, p); };
    const auto allText = text("ADMIN.AI_ALERTS.ALL");
    status_->addItem(text("ADMIN.AI_ALERTS.FILTER_STATUS") + QStringLiteral(": ") + allText, QStringLiteral("alle"));
    for (const auto value : alertStatuses)
        status_->addItem(text("ADMIN.AI_ALERTS.FILTER_STATUS") + QStringLiteral(": ") + qs(aiAlertStatusLabel(value, translate)),
                         QString::fromUtf8(value.data(), static_cast<qsizetype>(value.size())));
    severity_->addItem(text("ADMIN.AI_ALERTS.FILTER_SEVERITY") + QStringLiteral(": ") + allText, QStringLiteral("alle"));
    for (const auto value : alertSeverities)
        severity_->addItem(text("ADMIN.AI_ALERTS.FILTER_SEVERITY") + QStringLiteral(": ") + qs(aiAlertSeverityLabel(value, translate)),
                           QString::fromUtf8(value.data(), static_cast<qsizetype>(value.size())));
    bar->addWidget(status_);
    bar->addWidget(severity_);
    bulk_ = new QToolButton(toolbar);
    bulk_->setObjectName("bulkMenu");
    bulk_->setIcon(symbolIcon("checklist"));
    bulk_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    bulk_->setPopupMode(QToolButton::InstantPopup);
    bulk_->setToolTip(text("ADMIN.AI_ALERTS.BULK_STATUS"));
    bulk_->setMenu(new QMenu(bulk_));
    connect(bulk_->menu(), &QMenu::aboutToShow, this, [this, translate] {
        auto* menu = bulk_->menu();
        menu->clear();
        auto* all = menu->addAction(text("ADMIN.AI_ALERTS.SELECT_ALL"), this, [this] {
            std::set<std::string> ids;
            for (const auto& alert : model_->alerts()) ids.insert(alert.id);
            model_->setSelection(std::move(ids));
        });
        all->setShortcut(QKeySequence(QStringLiteral("Shift+Ctrl+A")));
        all->setEnabled(!model_->alerts().empty());
        menu->addAction(text("ADMIN.AI_ALERTS.DESELECT_ALL"), this, [this] { model_->setSelection({}); })
            ->setEnabled(!model_->selection().empty());
        menu->addSection(text("ADMIN.AI_ALERTS.BULK_STATUS"));
        for (const auto value : alertStatuses) {
            const std::string status(value);
            menu->addAction(qs(aiAlertStatusLabel(value, translate)), this, [this, status] { confirmBulk(status); })
                ->setEnabled(model_->bulkAllowed(status));
        }
    });
    bar->addWidget(bulk_);
    refresh_ = new InsightRefreshButton(l10n_, toolbar);
    connect(refresh_, &QToolButton::clicked, this, [this] { model_->load(); });
    bar->addWidget(refresh_);
    layout->addWidget(toolbar);
    auto* line = new QFrame(this);
    line->setFrameShape(QFrame::HLine);
    layout->addWidget(line);

    stack_ = new QStackedWidget(this);
    // Index 0: the offline or no-access view, or the spinner until the model exists.
    auto* gate = new QWidget(stack_);
    auto* gateLayout = new QVBoxLayout(gate);
    placeholder_ = new UnavailableView(gate);
    placeholder_->setObjectName("alertsPlaceholder");
    gateLayout->addWidget(placeholder_, 1);
    starting_ = loadingBar(gate);
    gateLayout->addWidget(starting_, 0, Qt::AlignCenter);
    stack_->addWidget(gate);
    auto* content = new QWidget(stack_);
    auto* row = new QHBoxLayout(content);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    auto* column = new QVBoxLayout;
    column->setSpacing(0);
    auto* privacy = captionLabel(text("ADMIN.AI_ALERTS.PRIVACY_NOTE"), content);
    privacy->setContentsMargins(12, 6, 12, 6);
    privacy->setObjectName("privacyNote");
    privacy->setFont(captionFont(privacy->font()));
    column->addWidget(privacy);
    rows_ = new QStandardItemModel(0, 6, this);
    rows_->setHorizontalHeaderLabels({text("ADMIN.AI_ALERTS.SEVERITY"), text("ADMIN.AI_ALERTS.THEME"), text("ADMIN.AI_ALERTS.SUMMARY"),
                                      text("ADMIN.AI_ALERTS.SCOPE"), text("ADMIN.AI_ALERTS.FILTER_STATUS"), text("ADMIN.AI_ALERTS.CREATED")});
    auto* proxy = new SortValueProxy(this);
    proxy->setSourceModel(rows_);
    table_ = new QTableView(content);
    table_->setObjectName("alertsTable");
    table_->setAccessibleName(text("ADMIN.AI_ALERTS.OVERVIEW"));
    table_->setModel(proxy);
    table_->setItemDelegateForColumn(0, new SeverityBadgeDelegate(table_));
    table_->setSortingEnabled(true);
    table_->sortByColumn(5, Qt::DescendingOrder);
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->verticalHeader()->hide();
    table_->setShowGrid(false);
    table_->setAlternatingRowColors(true);
    table_->setWordWrap(false);
    table_->horizontalHeader()->setStretchLastSection(true);
    for (const auto& [index, width] : {std::pair{0, 84}, {1, 170}, {2, 320}, {3, 150}, {4, 110}})
        table_->setColumnWidth(index, width);
    // The scope column orders nothing: a click on its header puts back the order chosen before.
    connect(table_->horizontalHeader(), &QHeaderView::sortIndicatorChanged, this,
            [header = table_->horizontalHeader(), last = std::make_shared<std::pair<int, Qt::SortOrder>>(5, Qt::DescendingOrder)](
                int section, Qt::SortOrder order) {
                if (section != 3) {
                    *last = {section, order};
                    return;
                }
                header->setSortIndicator(last->first, last->second);
            });
    table_->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(table_->selectionModel(), &QItemSelectionModel::selectionChanged, this, &AiAlertsScreen::selectionChanged);
    connect(table_, &QTableView::doubleClicked, this, [this](const QModelIndex& index) {
        if (const auto alert = alertAt(index.row()); alert && !insightText(alert->data, "chatId").empty()) openChat(*alert);
    });
    connect(table_, &QTableView::customContextMenuRequested, this, [this, translate](const QPoint& at) {
        // The rows the click concerns: the selection when the clicked row is in it, else that row
        // alone; a click beside the rows concerns none.
        std::set<std::string> ids;
        const auto clicked = table_->indexAt(at);
        if (clicked.isValid() && table_->selectionModel()->isRowSelected(clicked.row())) {
            for (const auto& index : table_->selectionModel()->selectedRows())
                if (const auto alert = alertAt(index.row())) ids.insert(alert->id);
        } else if (clicked.isValid()) {
            if (const auto alert = alertAt(clicked.row())) ids.insert(alert->id);
        }
        std::vector<NativeInsightRecord> records;
        for (const auto& alert : model_->alerts())
            if (ids.contains(alert.id)) records.push_back(alert);
        if (records.empty()) return;
        QMenu menu(this);
        if (records.size() == 1 && !insightText(records.front().data, "chatId").empty()) {
            menu.addAction(text("ADMIN.AI_ALERTS.OPEN_CHAT"), this, [this, alert = records.front()] { openChat(alert); });
            menu.addSeparator();
        }
        auto* submenu = menu.addMenu(text("ADMIN.AI_ALERTS.BULK_STATUS"));
        for (const auto value : alertStatuses) {
            const std::string status(value);
            const bool allowed = std::ranges::all_of(records, [&](const NativeInsightRecord& alert) { return insightStatusAllowed(alert.data, status); });
            submenu->addAction(qs(aiAlertStatusLabel(value, translate)), this, [this, ids, status] {
                model_->setSelection(ids);
                confirmBulk(status);
            })->setEnabled(allowed);
        }
        menu.exec(table_->viewport()->mapToGlobal(at));
    });
    column->addWidget(table_, 1);
    overlay_ = new QWidget(table_->viewport());
    overlay_->setObjectName("alertsOverlay");
    auto* overlayLayout = new QVBoxLayout(overlay_);
    firstLoad_ = loadingBar(overlay_, QStringLiteral("alertsFirstLoad"));
    overlayLayout->addStretch(1);
    overlayLayout->addWidget(firstLoad_, 0, Qt::AlignCenter);
    empty_ = new UnavailableView(overlay_);
    empty_->setObjectName("alertsEmpty");
    overlayLayout->addWidget(empty_);
    retry_ = new QPushButton(text("GROUPS_DASHBOARD.RETRY"), overlay_);
    retry_->setObjectName("alertsRetry");
    overlayLayout->addWidget(retry_, 0, Qt::AlignCenter);
    overlayLayout->addStretch(1);
    connect(retry_, &QPushButton::clicked, this, [this] { model_->load(); });
    table_->viewport()->installEventFilter(this);
    row->addLayout(column, 1);
    stack_->addWidget(content);
    layout->addWidget(stack_, 1);

    connect(status_, &QComboBox::activated, this, [this](int index) {
        if (model_) model_->setStatus(status_->itemData(index).toString().toStdString());
    });
    connect(severity_, &QComboBox::activated, this, [this](int index) {
        if (model_) model_->setSeverity(severity_->itemData(index).toString().toStdString());
    });
    connect(&workspace_, &WorkspaceModel::offlineModeChanged, this, [this] {
        refreshGate();
        // The list comes back on screen after the offline view: it is read again, as on a first
        // showing (opened offline, it was never read at all).
        if (model_ && isVisible() && stack_->currentIndex() == 1 && !model_->loading()) model_->load();
    });
    refreshGate();
}

QString AiAlertsScreen::text(std::string_view key, const TranslationParameters& parameters) const
{
    return qs(l10n_.text(key, parameters));
}

void AiAlertsScreen::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (!model_) {
        model_ = std::make_unique<AiAlertsModel>(services_.call, [this](std::string_view key, const TranslationParameters& p) {
            return l10n_.text(key, p);
        });
        connect(model_.get(), &AiAlertsModel::changed, this, &AiAlertsScreen::refreshTable);
        auto* content = stack_->widget(1);
        pane_ = new AlertDetailPane(*model_, l10n_, [this](const NativeInsightRecord& alert) { openChat(alert); }, content);
        auto* divider = new QFrame(content);
        divider->setFrameShape(QFrame::VLine);
        divider->setObjectName("paneDivider");
        static_cast<QHBoxLayout*>(content->layout())->addWidget(divider);
        static_cast<QHBoxLayout*>(content->layout())->addWidget(pane_);
        pane_->hide();
        divider->hide();
    }
    refreshGate();
    if (stack_->currentIndex() == 1) model_->load();
}

bool AiAlertsScreen::eventFilter(QObject* watched, QEvent* event)
{
    if (table_ && watched == table_->viewport() && event->type() == QEvent::Resize) overlay_->setGeometry(table_->viewport()->rect());
    return QWidget::eventFilter(watched, event);
}

void AiAlertsScreen::refreshGate()
{
    const auto& context = workspace_.context();
    const bool offline = workspace_.offlineMode();
    const bool allowed = aiInsightsAllowed(context, services_.edition);
    const auto roles = context.roles();
    back_->setVisible(std::ranges::find(roles, "medewerker") != roles.end() && context.isDocent());
    const bool content = !offline && allowed && model_;
    for (auto* control : std::initializer_list<QWidget*>{status_, severity_, bulk_, refresh_}) control->setVisible(content);
    if (content) {
        stack_->setCurrentIndex(1);
        return;
    }
    const auto symbol = offline ? "icloud.slash" : "lock";
    const auto description = offline ? text("OFFLINE_MODE.CLOUD_FEATURE_UNAVAILABLE") : text("ADMIN.AI_ALERTS.PRIVACY_NOTE");
    const bool gated = offline || !allowed;
    if (gated) placeholder_->show(symbol, text("ADMIN.AI_ALERTS.TITLE"), description);
    placeholder_->setVisible(gated);
    starting_->setVisible(!gated);
    stack_->setCurrentIndex(0);
}

std::optional<NativeInsightRecord> AiAlertsScreen::alertAt(int row) const
{
    const auto id = table_->model()->index(row, 0).data(idRole).toString().toStdString();
    const auto found = std::ranges::find(model_->alerts(), id, &NativeInsightRecord::id);
    return found == model_->alerts().end() ? std::nullopt : std::optional(*found);
}

void AiAlertsScreen::refreshTable()
{
    const InsightText translate = [this](std::string_view key, const TranslationParameters& p) { return l10n_.text(key, p); };
    updatingSelection_ = true;
    rows_->setRowCount(0);
    for (const auto& alert : model_->alerts()) {
        const auto& data = alert.data;
        auto* severity = new QStandardItem(qs(aiAlertSeverityLabel(insightText(data, "severity"), translate)));
        severity->setData(qs(alert.id), idRole);
        severity->setData(alert.severityRank(), sortValueRole);
        severity->setData(qs(insightText(data, "severity")), severityRole);
        severity->setToolTip(text("ADMIN.AI_ALERTS.SEVERITY") + QStringLiteral(": ") + severity->text());
        auto* theme = new QStandardItem(qs(alert.themeName()));
        theme->setData(qs(alert.themeName()), sortValueRole);
        if (alert.status() == "open") {
            auto font = theme->font();
            font.setWeight(QFont::DemiBold);
            theme->setFont(font);
        }
        auto* summary = new QStandardItem(qs(alert.summary()));
        summary->setData(qs(alert.summary()), sortValueRole);
        summary->setToolTip(qs(alert.summary()));
        QStringList scopeParts;
        for (const auto* key : {"schoolName", "groepName"})
            if (const auto part = insightText(data, key); !part.empty()) scopeParts << qs(part);
        auto* scope = new QStandardItem(scopeParts.join(QStringLiteral(" / ")));
        scope->setForeground(palette().color(QPalette::PlaceholderText));
        scope->setData(QString(), sortValueRole);
        auto* status = new QStandardItem(qs(aiAlertStatusLabel(alert.status(), translate)));
        status->setData(qs(alert.status()), sortValueRole);
        auto* created = new QStandardItem(shownDate(insightText(data, "createdAt"), false));
        created->setData(QVariant::fromValue<qlonglong>(alert.createdDate()), sortValueRole);
        rows_->appendRow({severity, theme, summary, scope, status, created});
    }
    auto* selection = table_->selectionModel();
    selection->clearSelection();
    for (int row = 0; row < table_->model()->rowCount(); ++row)
        if (model_->selection().contains(table_->model()->index(row, 0).data(idRole).toString().toStdString()))
            selection->select(table_->model()->index(row, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    updatingSelection_ = false;
    refreshChrome();
}

void AiAlertsScreen::refreshChrome()
{
    // The pickers show the model's filters ("open" and "alle" at first).
    status_->setCurrentIndex(status_->findData(qs(model_->status())));
    severity_->setCurrentIndex(severity_->findData(qs(model_->severity())));
    const auto count = model_->selection().size();
    bulk_->setText(count == 0 ? text("ADMIN.AI_ALERTS.BULK_STATUS")
                              : text("ADMIN.AI_ALERTS.SELECTED_COUNT", {{"count", std::to_string(count)}}));
    refresh_->setBusy(model_->loading() || model_->bulkSaving());
    const bool first = model_->loading() && !model_->loaded();
    const bool empty = model_->loaded() && model_->alerts().empty();
    overlay_->setVisible(first || empty);
    firstLoad_->setVisible(first);
    empty_->setVisible(!first && empty);
    if (empty)
        empty_->show(model_->failed() ? "exclamationmark.triangle" : "checkmark.shield", text("ADMIN.AI_ALERTS.TITLE"),
                     text(model_->failed() ? "ADMIN.AI_ALERTS.ERROR" : "ADMIN.AI_ALERTS.EMPTY"));
    retry_->setVisible(!first && empty && model_->failed());
    overlay_->setGeometry(table_->viewport()->rect());
    // Every change of the selection, from the table or from a menu, opens the one selected alert or
    // closes the detail.
    if (model_->selection() != shownSelection_) {
        shownSelection_ = model_->selection();
        model_->openDetail(shownSelection_.size() == 1 ? std::optional(*shownSelection_.begin()) : std::nullopt);
        return;
    }
    const bool single = count == 1;
    if (pane_) {
        pane_->setVisible(single);
        if (auto* divider = stack_->widget(1)->findChild<QFrame*>("paneDivider")) divider->setVisible(single);
    }
    if (model_->notice()) {
        workspace_.setNotice(*model_->notice());
        model_->setNotice(std::nullopt);
    }
    if (model_->error() && !findChild<QMessageBox*>("alertsError")) {
        auto* alert = new QMessageBox(QMessageBox::Warning, text("COMMON.ERROR"), qs(*model_->error()), QMessageBox::NoButton, this);
        alert->setObjectName("alertsError");
        alert->addButton(text("COMMON.CLOSE"), QMessageBox::RejectRole);
        alert->setAttribute(Qt::WA_DeleteOnClose);
        connect(alert, &QMessageBox::finished, this, [this] {
            if (model_) model_->setError(std::nullopt);
        });
        alert->open();
    }
}

void AiAlertsScreen::selectionChanged()
{
    if (updatingSelection_ || !model_) return;
    std::set<std::string> ids;
    for (const auto& index : table_->selectionModel()->selectedRows()) ids.insert(index.data(idRole).toString().toStdString());
    model_->setSelection(ids);
}

void AiAlertsScreen::openChat(const NativeInsightRecord& alert)
{
    if (sheet_) sheet_->close();
    sheet_ = new AlertChatSheet(*model_, alert, l10n_, this);
    sheet_->setAttribute(Qt::WA_DeleteOnClose);
    sheet_->open();
}

void AiAlertsScreen::confirmBulk(const std::string& status)
{
    const InsightText translate = [this](std::string_view key, const TranslationParameters& p) { return l10n_.text(key, p); };
    const auto count = std::to_string(model_->selection().size());
    auto* dialog = new QMessageBox(QMessageBox::Question, text("ADMIN.AI_ALERTS.BULK_STATUS"),
                                   text("ADMIN.AI_ALERTS.SELECTED_COUNT", {{"count", count}}) + QStringLiteral(" \u2192 ") +
                                       qs(aiAlertStatusLabel(status, translate)),
                                   QMessageBox::NoButton, this);
    dialog->setObjectName("bulkConfirm");
    auto* apply = dialog->addButton(text("ADMIN.AI_ALERTS.APPLY_TO_SELECTED", {{"count", count}}), QMessageBox::AcceptRole);
    apply->setObjectName("bulkApply");
    dialog->addButton(text("COMMON.CANCEL"), QMessageBox::RejectRole);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    connect(apply, &QPushButton::clicked, this, [this, status] {
        if (model_) model_->bulkUpdate(status);
    });
    dialog->open();
}

} // namespace Korvane
