// How the drive upload sheet lists the links and hands the chosen one on.

#include "Korvane/Files/DriveUploadSheet.h"

#include "Korvane/Localisation/L10n.h"
#include "Korvane/Localisation/Utf8Text.h"
#include "Korvane/Widgets/SymbolIcon.h"
#include "Korvane/Widgets/PlainText.h"

#include <QButtonGroup>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QVBoxLayout>

#include <algorithm>

namespace Korvane {

namespace {

// The link's name: "naam" when it is a non-empty text, else its kind's text.
QString linkName(const DriveLink& link, L10n& l10n)
{
    const auto name = link.data.find("naam");
    // Null stands for a missing "naam" as well as for one that is no text; both lead to the kind's
    // text.
    const auto* named = name == link.data.end() ? nullptr : name->second.stringValue();
    return qt(named && !named->empty() ? *named : l10n.text(driveTypeTitleKey(link.data)));
}

// The link's name (or its kind's text) over its target folder, beside the kind's symbol. As a
// choice the radio button itself carries the symbol and the name, so the name is what it reads
// as and a click on the name chooses the link.
QWidget* linkRow(const DriveLink& link, L10n& l10n, QRadioButton* choice, QWidget* parent)
{
    auto* row = new QWidget(parent);
    row->setObjectName(QStringLiteral("driveLinkRow"));
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 2, 0, 2);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    const auto name = linkName(link, l10n);
    const auto folder = driveLinkTargetFolder(link.data);
    // An absent folder and an empty one are treated alike: no folder line and no accessible
    // description.
    const bool hasFolder = folder && !folder->empty();
    int indent = 0;
    if (choice) {
        choice->setText(plainMenuTitle(name));
        choice->setIcon(symbolIcon(driveTypeSymbol(link.data)));
        choice->setIconSize(QSize(20, 20));
        // Set from the name itself, so it does not depend on what plainMenuTitle makes of the
        // button's text.
        choice->setAccessibleName(name);
        if (hasFolder) choice->setAccessibleDescription(qt(*folder));
        // No wider than its symbol and name, the part of a radio button that answers a click.
        texts->addWidget(choice, 0, Qt::AlignLeft);
        // The folder stands under the name, past the indicator and the symbol.
        QStyleOptionButton option;
        // Takes over the button's state, font and palette, so the style measures for this very
        // widget.
        option.initFrom(choice);
        const auto* style = choice->style();
        // The 20 is the icon width set above and must change with it; the 4 is the gap between
        // icon and text. With an indicator of 16 and a spacing of 6 the folder starts at 16 + 6 +
        // 20 + 4 = 46.
        indent = style->pixelMetric(QStyle::PM_ExclusiveIndicatorWidth, &option, choice) +
                 style->pixelMetric(QStyle::PM_RadioButtonLabelSpacing, &option, choice) + 20 + 4;
    } else {
        // Without a choice the symbol is a label of its own, added to the line before the texts
        // and so in front of them. The indent stays 0, as the folder then lines up with the name.
        auto* icon = new QLabel(row);
        showSymbol(icon, driveTypeSymbol(link.data), 20);
        line->addWidget(icon);
        auto* title = new QLabel(name, row);
        title->setObjectName(QStringLiteral("driveLinkName"));
        texts->addWidget(title);
    }
    if (hasFolder) {
        auto* path = new QLabel(qt(*folder), row);
        path->setObjectName(QStringLiteral("driveLinkFolder"));
        QFont small = path->font();
        small.setPointSizeF(small.pointSizeF() * 0.85);
        path->setFont(small);
        path->setForegroundRole(QPalette::PlaceholderText);
        path->setContentsMargins(indent, 0, 0, 0);
        texts->addWidget(path);
    }
    // Joining the row's layout makes the row the parent of the widgets in it, the radio button
    // included, so deleting the row later deletes them all.
    line->addLayout(texts, 1);
    return row;
}

} // namespace

// The translator is kept by reference and must outlive the sheet.
DriveUploadSheet::DriveUploadSheet(std::vector<DriveLink> links, L10n& l10n, std::function<void(const DriveLink&)> onUpload, QWidget* parent)
    : QDialog(parent), links_(std::move(links)), l10n_(l10n), onUpload_(std::move(onUpload))
{
    setObjectName(QStringLiteral("driveUploadSheet"));
    setWindowTitle(qt(l10n_.text("BESTANDSBEHEER.DRIVE_UPLOAD")));
    setMinimumWidth(480);
    auto* layout = new QVBoxLayout(this);
    auto* section = new QGroupBox(qt(l10n_.text("BESTANDSBEHEER.DRIVE_UPLOAD")), this);
    auto* sectionLayout = new QVBoxLayout(section);
    rows_ = new QWidget(section);
    new QVBoxLayout(rows_);
    rows_->layout()->setContentsMargins(0, 0, 0, 0);
    sectionLayout->addWidget(rows_);
    layout->addWidget(section);
    // Each radio button ends up in a row of its own, and Qt's automatic exclusivity works only
    // among siblings. This group is what keeps a single one checked.
    choices_ = new QButtonGroup(this);
    auto* buttons = new QDialogButtonBox(this);
    buttons->addButton(qt(l10n_.text("COMMON.CANCEL")), QDialogButtonBox::RejectRole);
    upload_ = buttons->addButton(qt(l10n_.text("BESTANDSBEHEER.DRIVE_UPLOAD")), QDialogButtonBox::AcceptRole);
    upload_->setObjectName(QStringLiteral("driveUploadConfirm"));
    upload_->setDefault(true);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // Upload goes through its own slot and not straight to accept, since the chosen link has to be
    // found before the sheet closes.
    connect(upload_, &QPushButton::clicked, this, &DriveUploadSheet::upload);
    layout->addWidget(buttons);
    // The first link is preset when the sheet appears.
    if (!links_.empty()) selection_ = links_.front().id;
    // Comes last because it reads the preset selection and uses the rows, the button group and the
    // Upload button made above.
    rebuild();
}

// The selection is kept even when its link has gone. With "b" selected, links a and c show nothing
// checked; when a later list holds b again, b is checked again.
void DriveUploadSheet::setLinks(std::vector<DriveLink> links)
{
    links_ = std::move(links);
    rebuild();
}

void DriveUploadSheet::select(const std::string& id)
{
    selection_ = id;
    refresh();
}

void DriveUploadSheet::rebuild()
{
    // Old buttons leave the group at once, because deleteLater keeps them alive until the event
    // loop runs and they would otherwise still take part in its exclusivity.
    for (auto* button : choices_->buttons()) choices_->removeButton(button);
    // takeAt passes the layout item to the caller, which must delete it; the widget is separate
    // from its item. It returns null once the layout is empty, which ends the loop.
    while (auto* item = rows_->layout()->takeAt(0)) {
        if (auto* widget = item->widget()) widget->deleteLater();
        delete item;
    }
    // Only the case of several links names the rows, so a name from an earlier list is cleared
    // first.
    rows_->setAccessibleName({});
    if (links_.size() == 1) {
        rows_->layout()->addWidget(linkRow(links_.front(), l10n_, nullptr, rows_));
    } else if (links_.size() > 1) {
        auto* title = new QLabel(qt(l10n_.text("BESTANDSBEHEER.DRIVE_DIALOG.CHOOSE_FOLDER")), rows_);
        title->setObjectName(QStringLiteral("driveLinkPickerTitle"));
        rows_->layout()->addWidget(title);
        rows_->setAccessibleName(title->text());
        for (const auto& link : links_) {
            auto* choice = new QRadioButton(rows_);
            choice->setObjectName(QString::fromStdString("driveLink-" + link.id));
            // Checked before the signal is connected, so showing the current selection does not
            // call select.
            choice->setChecked(selection_ == link.id);
            choices_->addButton(choice);
            // The identifier is captured by value because links_ can be replaced while the button
            // exists. Moving from one link to another toggles both buttons, and only the one
            // switched on selects.
            connect(choice, &QRadioButton::toggled, this, [this, id = link.id](bool on) {
                if (on) select(id);
            });
            rows_->layout()->addWidget(linkRow(link, l10n_, choice, rows_));
        }
    }
    refresh();
}

void DriveUploadSheet::refresh()
{
    // The selection is tested first, since the search reads its value. With no links, Upload is
    // disabled.
    upload_->setEnabled(selection_ && std::ranges::any_of(links_, [&](const DriveLink& link) { return link.id == *selection_; }));
}

void DriveUploadSheet::upload()
{
    // Checked again here, as this method is public and can be called without the button.
    if (!selection_) return;
    const auto chosen = std::ranges::find_if(links_, [&](const DriveLink& link) { return link.id == *selection_; });
    if (chosen == links_.end()) return;
    // From here on only local copies are used after the sheet closes, so the callback may replace
    // the links or destroy the sheet. Emptying onUpload_ first makes a second call hand nothing
    // on.
    const DriveLink link = *chosen;
    auto onUpload = std::exchange(onUpload_, {});
    accept();
    if (onUpload) onUpload(link);
}

} // namespace Korvane
