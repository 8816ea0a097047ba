// How the new group chat sheet offers the activities, explains the chosen one and allows a named chat only.

#include "Korvane/Groups/NewGroupChatSheet.h"

#include "Korvane/Groups/GroupDetailTabs.h"
#include "Korvane/Localisation/L10n.h"
#include "Korvane/Localisation/Utf8Text.h"
#include "Korvane/Widgets/CaptionLabel.h"

#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace Korvane {

// Builds a form with a name field, an activity picker and an explanation that follows the picked
// activity. One update step runs on every change of name or activity: it rewrites the explanation
// and enables the create button while the trimmed name is not empty. The create button emits
// submitted without closing the dialog or passing data, so a receiver reads name() and activity()
// from the sheet.
NewGroupChatSheet::NewGroupChatSheet(L10n& l10n, const std::string& name, const std::string& activity, QWidget* parent)
    : QDialog(parent), l10n_(l10n)
{
    setObjectName("groupChatSheet");
    setWindowTitle(qt(l10n_.text("GROUP_CHAT.CREATE")));
    resize(460, 340);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* section = new QGroupBox(qt(l10n_.text("GROUP_CHAT.CREATE")), this);
    auto* form = new QFormLayout(section);
    name_ = new QLineEdit(qt(name), section);
    name_->setObjectName("chatName");
    form->addRow(qt(l10n_.text("GROUP_CHAT.NAME")), name_);
    activity_ = new QComboBox(section);
    activity_->setObjectName("chatActivity");
    // The item shows the translated name and carries the untranslated value as its data, which is
    // what activity() returns whatever the language.
    for (const auto value : GroupChatsTab::activities)
        activity_->addItem(qt(l10n_.text("GROUP_CHAT.ACTIVITY_" + std::string(value))), QString::fromUtf8(value.data(), qsizetype(value.size())));
    // findData gives -1 for an activity that is not in the list, and max turns that into 0, the
    // first entry.
    activity_->setCurrentIndex(std::max(0, activity_->findData(qt(activity))));
    form->addRow(qt(l10n_.text("GROUP_CHAT.ACTIVITY")), activity_);
    explanation_ = captionLabel({}, section, 0.92);
    explanation_->setObjectName("activityExplanation");
    form->addRow(explanation_);
    auto* outer = new QVBoxLayout;
    outer->setContentsMargins(14, 14, 14, 0);
    outer->addWidget(section);
    outer->addStretch(1);
    layout->addLayout(outer, 1);
    auto* bar = new QHBoxLayout;
    bar->setContentsMargins(14, 14, 14, 14);
    bar->addStretch(1);
    auto* cancel = new QPushButton(qt(l10n_.text("GROUP_CHAT.CANCEL")), this);
    cancel->setShortcut(QKeySequence(Qt::Key_Escape));
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    bar->addWidget(cancel);
    create_ = new QPushButton(qt(l10n_.text("GROUP_CHAT.CREATE")), this);
    create_->setObjectName("submitChat");
    create_->setDefault(true);
    connect(create_, &QPushButton::clicked, this, &NewGroupChatSheet::submitted);
    bar->addWidget(create_);
    layout->addLayout(bar);
    // `this->` is needed for both calls: inside the constructor the plain names mean its
    // parameters, which hold the starting values and not what the fields show now.
    const auto update = [this] {
        explanation_->setText(qt(l10n_.text("GROUP_CHAT.STEPS_" + this->activity())));
        create_->setEnabled(!GroupChatsTab::trimmedName(this->name()).empty());
    };
    connect(name_, &QLineEdit::textChanged, this, update);
    connect(activity_, &QComboBox::currentIndexChanged, this, update);
    // The fields were filled before the connections were made, so the first explanation and button
    // state are set by hand.
    update();
}

// Returns the text as typed; trimming is applied just for the check that enables the button.
std::string NewGroupChatSheet::name() const { return name_->text().toStdString(); }
std::string NewGroupChatSheet::activity() const { return activity_->currentData().toString().toStdString(); }

} // namespace Korvane
