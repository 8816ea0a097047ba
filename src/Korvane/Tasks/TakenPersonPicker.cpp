// How the colleagues' page filters, toggles and loads its persons.

#include "Korvane/Tasks/TakenPersonPicker.h"

#include "Korvane/Localisation/L10n.h"
#include "Korvane/Localisation/Utf8Text.h"
#include "Korvane/Tasks/TakenBoardRules.h"
#include "Korvane/Tasks/TakenChoiceRow.h"
#include "Korvane/Widgets/Appearance.h"
#include "Korvane/Widgets/NativeNavigationTitle.h"
#include "Korvane/Widgets/SymbolIcon.h"

#include <QCollator>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QProgressBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace Korvane {

// Runs a page that loads colleagues, lists them as checkable rows narrowed by a search term, and
// writes the ticks straight into a vector owned by the caller. A visit clears the term and starts
// a load; a good reply is combined with the persons already known, sorted by name and stored,
// after which the rows are drawn again. A tick changes the selection at once, but the rows follow
// later from the event loop. Rows hold no state of their own, so a change to either shared vector
// shows only after a rebuild.
void sortTakenPersonsByName(std::vector<TakenPerson>& persons)
{
    // A default collator follows the default locale, so accented letters sort where the language
    // puts them and not by their code points.
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    std::ranges::stable_sort(persons, [&](const TakenPerson& a, const TakenPerson& b) { return collator.compare(qt(a.name), qt(b.name)) < 0; });
}

TakenPersonPicker::TakenPersonPicker(std::vector<TakenPerson>& persons, std::vector<std::string>& selection, Services services,
                                     L10n& l10n, QWidget* parent)
    : QWidget(parent), persons_(persons), selection_(selection), services_(std::move(services))
{
    setObjectName(QStringLiteral("takenBoardPersonsPage"));
    auto* page = new QVBoxLayout(this);
    auto* bar = new QHBoxLayout;
    back_ = new QToolButton(this);
    back_->setObjectName(QStringLiteral("takenBoardPersonsBack"));
    back_->setIcon(symbolIcon(layoutDirection() == Qt::RightToLeft ? "chevron.right" : "chevron.left"));
    back_->setText(services_.backTitle);
    back_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    back_->setAutoRaise(true);
    bar->addWidget(back_);
    auto* title = new QLabel(this);
    title->setObjectName(QStringLiteral("takenBoardPersonsTitle"));
    auto bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    title->setAlignment(Qt::AlignCenter);
    NativeNavigationTitle{"TAKEN.BOARD.SHARE_PERSONS", "Taken"}.apply(*this, title, l10n);
    bar->addWidget(title, 1);
    // A gap as wide as the back button balances the other side, so the centred title sits near the
    // middle of the page and not of the space left over.
    bar->addSpacing(back_->sizeHint().width());
    page->addLayout(bar);
    search_ = new QLineEdit(this);
    search_->setObjectName(QStringLiteral("takenBoardPersonSearch"));
    search_->setPlaceholderText(qt(services_.searchPrompt));
    search_->setClearButtonEnabled(true);
    page->addWidget(search_);
    busy_ = new QProgressBar(this);
    // An equal minimum and maximum turns the bar into a busy indicator, since the load reports no
    // progress.
    busy_->setRange(0, 0);
    busy_->setTextVisible(false);
    busy_->setMaximumHeight(8);
    busy_->hide();
    page->addWidget(busy_);
    errorLabel_ = new QLabel(this);
    errorLabel_->setObjectName(QStringLiteral("takenBoardPersonError"));
    errorLabel_->setWordWrap(true);
    auto palette = errorLabel_->palette();
    palette.setColor(QPalette::WindowText, Appearance::tone(Appearance::Tone::error, this->palette()));
    errorLabel_->setPalette(palette);
    errorLabel_->hide();
    page->addWidget(errorLabel_);
    list_ = takenChoiceList(this);
    list_->setObjectName(QStringLiteral("takenBoardPersons"));
    page->addWidget(list_, 1);
    connect(search_, &QLineEdit::textChanged, this, &TakenPersonPicker::rebuild);
    connect(list_, &QListWidget::itemChanged, this, [this](QListWidgetItem* item) {
        toggle(item->data(Qt::UserRole).toString().toStdString());
        // The row that sent this goes once its signal is done.
        QMetaObject::invokeMethod(this, &TakenPersonPicker::rebuild, Qt::QueuedConnection);
    });
}

QString TakenPersonPicker::term() const { return search_->text(); }

std::vector<TakenPerson> TakenPersonPicker::filtered() const
{
    const auto term = search_->text().trimmed().toLower();
    if (term.isEmpty()) return persons_;
    // By name only: a person found by an id nobody sees would be a riddle.
    std::vector<TakenPerson> shown;
    std::ranges::copy_if(persons_, std::back_inserter(shown), [&](const TakenPerson& person) { return qt(person.name).toLower().contains(term); });
    return shown;
}

void TakenPersonPicker::toggle(const std::string& id)
{
    if (std::ranges::find(selection_, id) != selection_.end())
        std::erase(selection_, id);
    else
        selection_.push_back(id);
    // Sent after the selection has changed, so a listener reads the new state.
    Q_EMIT changed();
}

void TakenPersonPicker::beginVisit()
{
    search_->clear();
    // This makes the visit fetch again. loading_ is left alone: a load still running from an
    // earlier visit is not started twice, and its reply serves this visit.
    loaded_ = false;
    error_.reset();
    showState();
    search_->setFocus();
    loadIfNeeded();
}

void TakenPersonPicker::loadIfNeeded()
{
    if (loaded_ || loading_ || !services_.load) return;
    // Set before the load starts, because a loader may answer within the call. Setting it
    // afterwards would overwrite the callback's false and leave the page busy.
    loading_ = true;
    error_.reset();
    showState();
    // The reply may arrive after the page is destroyed. The QPointer is null by then, where a bare
    // `this` would dangle.
    services_.load([guard = QPointer<TakenPersonPicker>(this)](Loaded result) {
        if (!guard) return;
        guard->loading_ = false;
        if (!result) {
            // The persons known already stay, and stay choosable; the next visit tries again.
            guard->error_ = guard->services_.errorText ? guard->services_.errorText(result.error()) : std::string();
            guard->showState();
            return;
        }
        auto merged = appendMissingById(std::move(*result), guard->persons_);
        sortTakenPersonsByName(merged);
        guard->persons_ = std::move(merged);
        guard->loaded_ = true;
        guard->showState();
        guard->rebuild();
        Q_EMIT guard->changed();
    });
}

void TakenPersonPicker::showState()
{
    busy_->setVisible(loading_);
    errorLabel_->setText(error_ ? qt(*error_) : QString());
    errorLabel_->setVisible(error_.has_value());
}

void TakenPersonPicker::rebuild()
{
    // Each item joins the list before its data and check state are set, and those changes send
    // itemChanged. Unblocked, filling the list would run the toggle handler and alter the
    // selection.
    const QSignalBlocker blockRows(list_);
    list_->clear();
    for (const auto& person : filtered()) {
        // A person without a name is shown by id, but disappears once a term is typed, because the
        // filter looks at names alone.
        auto* item = new QListWidgetItem(qt(person.name.empty() ? person.id : person.name), list_);
        item->setData(Qt::UserRole, qt(person.id));
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(std::ranges::find(selection_, person.id) != selection_.end() ? Qt::Checked : Qt::Unchecked);
    }
}

} // namespace Korvane
