// How the typed form builds its inputs per field type and writes their answers.

#include "Korvane/Forms/NativeTemplateFields.h"

#include "Korvane/Files/AdminFileImportButton.h"
#include "Korvane/Files/NativeFileService.h"
#include "Korvane/Forms/ImageImport.h"
#include "Korvane/Forms/NativeAgreementSignature.h"
#include "Korvane/Forms/TemplateAnswers.h"
#include "Korvane/Localisation/L10n.h"
#include "Korvane/Localisation/Utf8Text.h"
#include "Korvane/Widgets/Appearance.h"
#include "Korvane/Widgets/ContentImage.h"
#include "Korvane/Widgets/GrowingTextField.h"
#include "Korvane/Widgets/SymbolIcon.h"
#include "Korvane/Widgets/PlainText.h"

#include "DesktopCore/Base64.h"

#include <QApplication>
#include <QCalendarWidget>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QResizeEvent>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QStackedLayout>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>
#include <memory>

namespace Korvane {

namespace Answers = TemplateAnswers;

namespace {

// A check box lays its text out in the window's direction, so a left-to-right text in a right-to-left
// window shows its closing punctuation in front ("?Is zeewater zout"); a closing mark keeps it behind.
QString checkText(const std::string& text)
{
    QString shown = plainMenuTitle(qt(text));
    // Only a left-to-right text in a right-to-left window gets the mark; it has no width, so the
    // text looks the same apart from the place of its punctuation.
    if (QGuiApplication::layoutDirection() == Qt::RightToLeft && !shown.isEmpty() && !shown.isRightToLeft())
        shown += QChar(0x200E);
    return shown;
}

// A wrapped label lays its text out in the text's own direction: Dutch titles in an Arabic window
// would start at the left. The leading edge of the window's direction holds for every text.
void alignLeading(QLabel* label)
{
    label->setWordWrap(true);
    // visualAlignment has already turned "leading" into left or right. AlignAbsolute stops Qt from
    // mirroring that result once more, which would put the text back on the wrong side in a
    // right-to-left window.
    label->setAlignment(QStyle::visualAlignment(QApplication::layoutDirection(), Qt::AlignLeading | Qt::AlignVCenter) |
                        Qt::AlignAbsolute);
}

QLabel* caption(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    alignLeading(label);
    QFont font = label->font();
    font.setPointSizeF(font.pointSizeF() * 0.85);
    label->setFont(font);
    return label;
}

// The star needs both the caller's wish and a required field. The dropdown and file inputs ask for
// it; the other callers show the bare title.
QLabel* titleLabel(const NativeTemplateField& field, QWidget* parent, bool markRequired = false)
{
    auto* label = new QLabel(qt(field.title) + (markRequired && field.required ? QStringLiteral(" *") : QString()), parent);
    alignLeading(label);
    return label;
}

QVBoxLayout* stack(QWidget* widget, int spacing = 4)
{
    auto* layout = new QVBoxLayout(widget);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    return layout;
}

// A picture of a form: an https address or a PNG or JPEG data address, scaled to fit the width it is
// given and at most `maxHeight` high, proportions kept. While it loads, and when it fails unless `failureText` is given, a
// busy indicator stands in its place; any other scheme is never loaded.
class FormPicture : public QWidget {
public:
    FormPicture(const std::string& address, int maxHeight, const QString& name, std::optional<QString> failureText,
                QWidget* parent)
        : QWidget(parent), maxHeight_(maxHeight), failureText_(std::move(failureText))
    {
        // The order in which pages are added fixes their index: 0 is the busy indicator, 1 the
        // picture, 2 the failure text. loaded(), showImage() and fail() use these numbers, so a
        // page added in between must change them too.
        stack_ = new QStackedLayout(this);
        auto* busy = new QProgressBar(this);
        // Equal ends make a QProgressBar show endless motion instead of a percentage.
        busy->setRange(0, 0);
        busy->setMaximumWidth(120);
        busy->setTextVisible(false);
        stack_->addWidget(busy);
        picture_ = new QLabel(this);
        // Sized by the width the form gives, not by the pixmap it shows.
        picture_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
        picture_->setAccessibleName(name);
        picture_->setAlignment(Qt::AlignLeading | Qt::AlignVCenter);
        stack_->addWidget(picture_);
        failure_ = new QLabel(failureText_.value_or(QString()), this);
        Appearance::showInTone(failure_, Appearance::Tone::error);
        stack_->addWidget(failure_);

        // Tested before anything is fetched or decoded, so a refused address goes straight to the
        // state that fail() picks.
        if (!Answers::isAllowedImageAddress(address)) {
            fail();
            return;
        }
        if (address.starts_with("https://")) {
            // The loader stays hidden and just fetches; the scaled picture is drawn by picture_.
            loader_ = new ContentImage("photo", {}, this);
            loader_->hide();
            // Connected before setAddress, so an outcome reported during that call is not missed.
            // A signal with neither an image nor a failure changes nothing, and the busy indicator
            // stays.
            connect(loader_, &ContentImage::imageChanged, this, [this] {
                if (!loader_->image().isNull())
                    showImage(loader_->image());
                else if (loader_->failed())
                    fail();
            });
            loader_->setAddress(QUrl(qt(address)));
            return;
        }
        const auto comma = address.find(',');
        // The data starts after the header's comma: in "data:image/png;base64,iVBO" the comma is
        // at index 21, so decoding starts at 22. Base64 that cannot be read yields a null image
        // and ends in fail(), as an undecodable picture does.
        auto bytes = DesktopCore::base64Decode(std::string_view(address).substr(comma + 1));
        QImage image = bytes ? ContentImage::decode(QByteArray(reinterpret_cast<const char*>(bytes->data()), static_cast<qsizetype>(bytes->size())),
                                                    QSize(1024, 1024))
                             : QImage();
        if (image.isNull())
            fail();
        else
            showImage(image);
    }

    bool loaded() const { return stack_->currentIndex() == 1; }

protected:
    void resizeEvent(QResizeEvent* event) override
    {
        QWidget::resizeEvent(event);
        if (loaded()) fit();
    }

private:
    void showImage(const QImage& image)
    {
        // The image is kept as decoded, so each change of width scales from it and not from a
        // pixmap that was already shrunk.
        image_ = image;
        stack_->setCurrentIndex(1);
        fit();
    }
    // Followed on every change of width; the height follows the picture.
    void fit()
    {
        // For an 800 by 600 image with a maximum height of 240, a width of 400 gives 320 by 240
        // and a width of 200 gives 200 by 150. The lower bounds of 1 keep the size valid before
        // the first layout and for very flat images, where 1000 by 1 at width 100 would round to a
        // height of 0.
        const QSize size = image_.size().scaled(QSize(std::max(1, width()), maxHeight_), Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
        // Smooth scaling is costly, so it is skipped when the pixmap already has the wanted size.
        if (picture_->pixmap().size() != size)
            picture_->setPixmap(QPixmap::fromImage(image_.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)));
        // Setting the height can cause another resize event and so another fit(). That one finds
        // the same size for the same width, which ends the exchange.
        setFixedHeight(size.height());
    }
    void fail() { stack_->setCurrentIndex(failureText_ ? 2 : 0); }

    int maxHeight_;
    QImage image_;
    std::optional<QString> failureText_;
    QStackedLayout* stack_ = nullptr;
    QLabel* picture_ = nullptr;
    QLabel* failure_ = nullptr;
    ContentImage* loader_ = nullptr;
};

} // namespace

// `files` may be null; file fields then get no input. The layout is built as error line, fields,
// stretch, and rebuild() relies on the stretch being last, so it has to be in place before the
// first call.
NativeTemplateFields::NativeTemplateFields(std::vector<NativeTemplateField> fields, Map values, NativeFileService* files,
                                           L10n& l10n, QWidget* parent)
    : QWidget(parent), fields_(std::move(fields)), values_(std::move(values)), files_(files), l10n_(l10n)
{
    layout_ = stack(this, 10);
    imageErrorLabel_ = new QLabel(this);
    alignLeading(imageErrorLabel_);
    imageErrorLabel_->hide();
    Appearance::showInTone(imageErrorLabel_, Appearance::Tone::error);
    layout_->addWidget(imageErrorLabel_);
    // The fields keep to the top when the form is given more height than they need.
    layout_->addStretch(1);
    rebuild();
}

void NativeTemplateFields::showFields(std::vector<NativeTemplateField> fields, Map values)
{
    // Made again while someone types (a new error line, a normalised answer): the focus and the
    // cursor stay in the same field.
    std::optional<std::size_t> focused;
    int cursor = -1;
    QWidget* focus = QApplication::focusWidget();
    for (std::size_t i = 0; focus && i < slots_.size(); ++i)
        if (slots_[i].frame->isAncestorOf(focus)) {
            focused = i;
            if (auto* line = qobject_cast<QLineEdit*>(focus))
                cursor = line->cursorPosition();
            else if (auto* text = qobject_cast<QPlainTextEdit*>(focus))
                cursor = text->textCursor().position();
        }
    // The name is copied because rebuild() destroys the slots. It is also what finds the field
    // again, since the new list may hold it at another index or not at all.
    const std::string name = focused ? slots_[*focused].field.name : std::string();
    fields_ = std::move(fields);
    // Replaced without going through write(), so valuesChanged is not emitted and an owner that
    // passes in normalised answers does not get them back as a new edit.
    values_ = std::move(values);
    rebuild();
    if (!focused)
        return;
    for (auto& slot : slots_) {
        if (slot.field.name != name)
            continue;
        if (auto* line = slot.frame->findChild<QLineEdit*>()) {
            line->setFocus();
            line->setCursorPosition(cursor);
        } else if (auto* text = slot.frame->findChild<QPlainTextEdit*>()) {
            text->setFocus();
            auto moved = text->textCursor();
            // The new text can be shorter than the old one: a cursor at 12 in a text that now has
            // 8 characters goes to 8, as a QTextCursor cannot be set past the end.
            moved.setPosition(std::min(cursor, static_cast<int>(text->toPlainText().size())));
            text->setTextCursor(moved);
        }
        break;
    }
}

// Makes all frames anew from fields_ and values_. The old frames are deleted at once with the
// inputs inside them, so this must not run while one of those inputs is still handling its own
// signal; refresh() is the way for that.
void NativeTemplateFields::rebuild()
{
    for (auto& slot : slots_)
        delete slot.frame;
    slots_.clear();
    // The nested forms were children of the deleted frames. Clearing both maps keeps nestedForm()
    // from handing out forms that are gone; makeInput fills them again below.
    objectForms_.clear();
    rowForms_.clear();
    for (const auto& field : fields_) {
        // The slot keeps its own copy of the field, from which refresh() later makes the input
        // again.
        Slot slot{field};
        slot.frame = new QWidget(this);
        slot.layout = stack(slot.frame);
        slot.input = makeInput(field);
        // Without an input the frame still shows the field's description and errors.
        if (slot.input) {
            // Disabling the outer widget also disables everything inside it, so the input
            // functions need not handle readOnly for each control.
            slot.input->setEnabled(!field.readOnly);
            slot.layout->addWidget(slot.input);
        }
        if (!field.description.empty()) {
            auto* description = caption(qt(field.description), slot.frame);
            description->setForegroundRole(QPalette::PlaceholderText);
            slot.layout->addWidget(description);
        }
        for (const auto& error : field.errors) {
            auto* line = caption(qt(error), slot.frame);
            Appearance::showInTone(line, Appearance::Tone::error);
            slot.layout->addWidget(line);
        }
        // The last item is the stretch. With the error line and the stretch the count is 2, so the
        // first field goes in at index 1, the next at index 2, and the stretch stays at the end.
        layout_->insertWidget(layout_->count() - 1, slot.frame);
        slots_.push_back(std::move(slot));
    }
}

// Makes just the input again from the slot's field and the current values_; the description and
// the error lines stay. Needed after a change that the existing widgets don't show by themselves,
// such as a new row or a date picked in the dialog.
void NativeTemplateFields::refresh(const std::string& name)
{
    for (auto& slot : slots_) {
        if (slot.field.name != name)
            continue;
        QWidget* old = slot.input;
        slot.input = makeInput(slot.field);
        if (slot.input) {
            slot.input->setEnabled(!slot.field.readOnly);
            // replaceWidget hands back the layout item of the old widget, which the caller owns.
            // What is deleted here is that item, not the widget.
            if (old)
                delete slot.layout->replaceWidget(old, slot.input);
            else
                slot.layout->insertWidget(0, slot.input);
        }
        // Deleted later because refresh() can be called from a signal of a button inside the old
        // input, as the delete button of an image field does; that button must survive until its
        // handler returns.
        if (old)
            old->deleteLater();
    }
}

// The inputs change values_ through this function. The signal follows the completed change, so a
// listener that reads values() sees the new state; it is emitted once per call, even when the
// change left the map as it was.
void NativeTemplateFields::write(const std::function<void(Map&)>& change)
{
    change(values_);
    Q_EMIT valuesChanged();
}

// nullopt hides the line. Neither the answers nor the fields' own error lines are touched.
void NativeTemplateFields::setImageError(std::optional<std::string> error)
{
    imageError_ = std::move(error);
    imageErrorLabel_->setText(qt(imageError_.value_or("")));
    imageErrorLabel_->setVisible(imageError_.has_value());
}

// Picks the input by the field's type. "text" and any type not listed end in the one-line text
// input, so such a field can still be answered.
QWidget* NativeTemplateFields::makeInput(const NativeTemplateField& field)
{
    const std::string& type = field.type;
    if (type == "information")
        return informationInput(field);
    if (type == "illustration")
        return illustrationInput(field);
    if (type == "boolean")
        return booleanInput(field);
    if (type == "imagechoice")
        return imageChoiceInput(field);
    if (type == "checkbox")
        return checkboxInput(field);
    // The one case that returns null: without a file service there is nothing to choose from.
    // rebuild() and refresh() both allow for a null input.
    if (type == "file")
        return files_ ? fileInput(field) : nullptr;
    if (type == "dropdown")
        return dropdownInput(field);
    if (type == "date")
        return dateInput(field);
    if (type == "image")
        return imageInput(field);
    if (type == "object")
        return objectInput(field);
    if (type == "signature")
        return signatureInput(field);
    if (type == "ranking")
        return rankingInput(field);
    if (type == "slider")
        return sliderInput(field);
    if (type == "array")
        return arrayInput(field);
    if (type == "comment")
        return textInput(field, true);
    return textInput(field, false);
}

QWidget* NativeTemplateFields::textInput(const NativeTemplateField& field, bool multiline)
{
    auto* box = new QWidget(this);
    auto* layout = stack(box);
    auto* label = titleLabel(field, box);
    layout->addWidget(label);
    // The connections outlive `field`, which refers to an element that showFields replaces or to a
    // slot that rebuild() destroys. They capture a copy of the name, here and in the other inputs.
    const std::string name = field.name;
    const QString current = qt(Answers::text(values_, name));
    if (multiline) {
        auto* edit = new QPlainTextEdit(current, box);
        growWithText(edit, 3, 12);
        edit->setAccessibleName(qt(field.title));
        label->setBuddy(edit);
        // textChanged also fires when code sets the text, so it is connected after the constructor
        // has put in the stored answer. Otherwise showing the form would count as an edit.
        connect(edit, &QPlainTextEdit::textChanged, this,
                [this, edit, name] { write([&](Map& v) { Answers::setText(v, name, edit->toPlainText().toStdString()); }); });
        layout->addWidget(edit);
    } else {
        auto* edit = new QLineEdit(current, box);
        edit->setAccessibleName(qt(field.title));
        label->setBuddy(edit);
        // textEdited is emitted for the user's typing and not for setText, so filling the line
        // from code does not write an answer.
        connect(edit, &QLineEdit::textEdited, this,
                [this, name](const QString& text) { write([&](Map& v) { Answers::setText(v, name, text.toStdString()); }); });
        layout->addWidget(edit);
    }
    return box;
}

QWidget* NativeTemplateFields::booleanInput(const NativeTemplateField& field)
{
    auto* check = new QCheckBox(checkText(field.title), this);
    // Set before the connection is made, so showing the stored answer writes nothing. A box that
    // was never touched leaves its key absent, while switching it on and off again stores false.
    check->setChecked(Answers::boolean(values_, field.name));
    const std::string name = field.name;
    connect(check, &QCheckBox::toggled, this,
            [this, name](bool on) { write([&](Map& v) { v.insert_or_assign(name, DesktopCore::AnyValue(on)); }); });
    return check;
}

QWidget* NativeTemplateFields::informationInput(const NativeTemplateField& field)
{
    auto* box = new QWidget(this);
    auto* layout = stack(box, 6);
    if (!field.title.empty()) {
        auto* title = new QLabel(qt(field.title), box);
        QFont font = title->font();
        font.setBold(true);
        font.setPointSizeF(font.pointSizeF() * 1.1);
        title->setFont(font);
        alignLeading(title);
        layout->addWidget(title);
    }
    auto* text = new QLabel(qt(field.displayText), box);
    alignLeading(text);
    // A QLabel guesses by default whether its text is rich text; with PlainText, tags in
    // displayText appear as typed instead of being rendered.
    text->setTextFormat(Qt::PlainText);
    text->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    layout->addWidget(text);
    return box;
}

QWidget* NativeTemplateFields::illustrationInput(const NativeTemplateField& field)
{
    // With a failure text given, a picture that cannot be shown ends on the error line and not on
    // the busy indicator.
    return new FormPicture(field.imageURL, 240, qt(field.title), qt(localizedDescription(FileFailure::unavailable)), this);
}

QWidget* NativeTemplateFields::dropdownInput(const NativeTemplateField& field)
{
    auto* row = new QWidget(this);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* label = titleLabel(field, row, true);
    layout->addWidget(label, 1);
    auto* menu = new QComboBox(row);
    menu->setAccessibleName(qt(field.title));
    label->setBuddy(menu);
    // The first entry has an empty text as its data, so choosing it passes an empty answer to
    // setText.
    menu->addItem(QStringLiteral("—"), QString());
    for (const auto& choice : field.choices)
        menu->addItem(qt(field.labelOf(choice)), qt(choice));
    const int current = menu->findData(qt(Answers::text(values_, field.name)));
    // A stored answer that is not among the choices is not found, and the menu shows the first
    // entry. The stored value stays as it is until the user picks something.
    menu->setCurrentIndex(current < 0 ? 0 : current);
    const std::string name = field.name;
    // activated fires for a choice made by the user and not for setCurrentIndex, so the selection
    // made above writes nothing.
    connect(menu, &QComboBox::activated, this, [this, menu, name](int index) {
        const std::string chosen = menu->itemData(index).toString().toStdString();
        write([&](Map& v) { Answers::setText(v, name, chosen); });
    });
    layout->addWidget(menu);
    return row;
}

QWidget* NativeTemplateFields::checkboxInput(const NativeTemplateField& field)
{
    auto* box = new QWidget(this);
    auto* layout = stack(box);
    layout->addWidget(titleLabel(field, box));
    const std::string name = field.name;
    const auto chosen = Answers::texts(values_, name);
    for (const auto& choice : field.choices) {
        auto* check = new QCheckBox(checkText(field.labelOf(choice)), box);
        check->setChecked(std::find(chosen.begin(), chosen.end(), choice) != chosen.end());
        // These boxes don't depend on one another, so the change is written without a refresh and
        // the focus stays on the box.
        connect(check, &QCheckBox::toggled, this,
                [this, name, choice](bool on) { write([&](Map& v) { Answers::setChoice(v, name, choice, on); }); });
        layout->addWidget(check);
    }
    if (field.allowCustomChoices) {
        auto* row = new QWidget(box);
        auto* rowLayout = new QHBoxLayout(row);
        rowLayout->setContentsMargins(0, 0, 0, 0);
        // A custom choice that is half typed lives in customChoices_, not in the line edit, so it
        // is still there after the input has been made again.
        auto* edit = new QLineEdit(qt(customChoices_[name]), row);
        edit->setPlaceholderText(qt(field.title));
        edit->setAccessibleName(qt(field.title));
        auto* add = new QPushButton(qt(l10n_.text("COMMON.ADD")), row);
        add->setEnabled(!edit->text().trimmed().isEmpty());
        connect(edit, &QLineEdit::textChanged, this, [this, name, add](const QString& text) {
            customChoices_[name] = text.toStdString();
            add->setEnabled(!text.trimmed().isEmpty());
        });
        connect(add, &QPushButton::clicked, this, [this, name, edit] {
            bool taken = false;
            // write() runs the change before it returns, so `taken` is settled when it is read
            // below. A text that was not taken stays in the line for the user to correct; clearing
            // it fires textChanged, which also empties customChoices_ and disables the button.
            write([&](Map& v) { taken = Answers::addCustomChoice(v, name, customChoices_[name]); });
            if (taken)
                edit->clear();
        });
        rowLayout->addWidget(edit, 1);
        rowLayout->addWidget(add);
        layout->addWidget(row);
    }
    return box;
}

QWidget* NativeTemplateFields::imageChoiceInput(const NativeTemplateField& field)
{
    auto* box = new QWidget(this);
    auto* layout = stack(box, 6);
    layout->addWidget(titleLabel(field, box));
    const std::string name = field.name;
    const auto chosen = Answers::texts(values_, name);
    // A single choice is read as one text and a multiple choice as a list of texts, hence the two
    // readings of the same key.
    const auto* single = values_.contains(name) ? values_.at(name).stringValue() : nullptr;
    for (const auto& choice : field.choices) {
        // A choice without a picture still gets its check box. No failure text is passed, so a
        // picture that fails to load keeps its busy indicator above a usable box.
        if (auto image = field.choiceImages.find(choice); image != field.choiceImages.end())
            layout->addWidget(new FormPicture(image->second, 160, qt(field.labelOf(choice)), std::nullopt, box));
        auto* check = new QCheckBox(checkText(field.labelOf(choice)), box);
        if (field.multiple) {
            check->setChecked(std::find(chosen.begin(), chosen.end(), choice) != chosen.end());
            connect(check, &QCheckBox::toggled, this,
                    [this, name, choice](bool on) { write([&](Map& v) { Answers::setChoice(v, name, choice, on); }); });
        } else {
            check->setChecked(single && *single == choice);
            connect(check, &QCheckBox::toggled, this, [this, name, choice](bool on) {
                // Written before the refresh is queued, so the new boxes read the new answer. The
                // refresh must wait for the event loop because it replaces the very box whose
                // signal is running.
                write([&](Map& v) { Answers::setSingleChoice(v, name, choice, on); });
                // Choosing one picture turns the others off.
                QMetaObject::invokeMethod(this, [this, name] { refresh(name); }, Qt::QueuedConnection);
            });
        }
        layout->addWidget(check);
    }
    return box;
}

// Offers the files selected in the service that fit the field's accepted types. The connection to
// the service fires once per box: refresh() then makes a new box with a connection of its own,
// while the old box, still waiting to be deleted, does not answer further changes.
QWidget* NativeTemplateFields::fileInput(const NativeTemplateField& field)
{
    auto* box = new QWidget(this);
    auto* layout = stack(box);
    layout->addWidget(titleLabel(field, box, true));
    auto* add = new AdminFileImportButton(*files_, l10n_, box);
    add->setDisabledByCaller(field.readOnly);
    layout->addWidget(add, 0, Qt::AlignLeading);
    const std::string name = field.name;
    const bool multiple = field.multiple;
    for (const auto& attachment : files_->selected()) {
        if (!Answers::acceptsFile(field.acceptedTypes, attachment.fileName, attachment.mimeType))
            continue;
        auto* check = new QCheckBox(checkText(attachment.fileName), box);
        check->setChecked(Answers::fileChosen(values_, name, attachment.fileName));
        const std::string fileName = attachment.fileName;
        connect(check, &QCheckBox::toggled, this, [this, name, fileName, multiple](bool on) {
            // With `multiple` false, choosing one file can change the state of the others, so the
            // boxes are made again from the stored answer after this write.
            write([&](Map& v) { Answers::setFile(v, name, fileName, on, multiple); });
            QMetaObject::invokeMethod(this, [this, name] { refresh(name); }, Qt::QueuedConnection);
        });
        layout->addWidget(check);
    }
    // The list follows the service's selection as it changes.
    connect(files_, &NativeFileService::changed, box, [this, name] { refresh(name); }, Qt::SingleShotConnection);
    return box;
}

QWidget* NativeTemplateFields::dateInput(const NativeTemplateField& field)
{
    auto* button = new QPushButton(this);
    auto* layout = new QHBoxLayout(button);
    layout->setContentsMargins(10, 4, 10, 4);
    layout->addWidget(new QLabel(qt(field.title), button));
    layout->addStretch(1);
    // The stored text is shown as it is, without parsing; a value that is not a text leaves the
    // place empty.
    const auto* stored = values_.contains(field.name) ? values_.at(field.name).stringValue() : nullptr;
    auto* value = new QLabel(stored ? qt(*stored) : QString(), button);
    value->setForegroundRole(QPalette::PlaceholderText);
    layout->addWidget(value);
    // A QPushButton takes its size from its own text and icon, which are empty here, and not from
    // a layout inside it. Without this minimum the labels could be cut off.
    button->setMinimumHeight(layout->sizeHint().height());
    button->setAccessibleName(qt(field.title));
    const NativeTemplateField copy = field;
    connect(button, &QPushButton::clicked, this, [this, copy] { openDateSheet(copy); });
    return button;
}

// Sets dateField_ and date_ and shows the dialog without waiting for it; the outcome arrives later
// in saveDate() or cancelDate(). One dialog serves all date fields of this form, so dateField_
// tells which one is being edited.
void NativeTemplateFields::openDateSheet(const NativeTemplateField& field)
{
    dateField_ = field.name;
    // Without a readable stored date the dialog starts at today, and saving without touching the
    // calendar stores today.
    date_ = Answers::date(values_, field.name).value_or(QDate::currentDate());
    // Built on first use and then reused. The connections belong inside this block: made on each
    // opening, they would run saveDate() several times for one click.
    if (!dateSheet_) {
        dateSheet_ = new QDialog(this);
        dateSheet_->setWindowModality(Qt::WindowModal);
        auto* layout = new QVBoxLayout(dateSheet_);
        auto* label = new QLabel(dateSheet_);
        label->setObjectName(QStringLiteral("dateLabel"));
        layout->addWidget(label);
        calendar_ = new QCalendarWidget(dateSheet_);
        calendar_->setLocale(QLocale());
        calendar_->setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
        layout->addWidget(calendar_);
        auto* buttons = new QDialogButtonBox(dateSheet_);
        auto* cancel = buttons->addButton(qt(l10n_.text("COMMON.CANCEL")), QDialogButtonBox::RejectRole);
        auto* save = buttons->addButton(qt(l10n_.text("COMMON.SAVE")), QDialogButtonBox::AcceptRole);
        save->setDefault(true);
        connect(cancel, &QPushButton::clicked, this, [this] { cancelDate(); });
        connect(save, &QPushButton::clicked, this, [this] { saveDate(); });
        connect(calendar_, &QCalendarWidget::selectionChanged, this, [this] { date_ = calendar_->selectedDate(); });
        layout->addWidget(buttons);
    }
    QString label;
    for (const auto& candidate : fields_)
        if (candidate.name == *dateField_) {
            label = qt(candidate.title);
            break;
        }
    // The label is found by its object name because no member points to it; changing the name
    // above means changing it here.
    dateSheet_->findChild<QLabel*>(QStringLiteral("dateLabel"))->setText(label);
    dateSheet_->setWindowTitle(label);
    calendar_->setAccessibleName(label);
    // date_ was set before this, so a selectionChanged fired by this call writes the same day
    // back.
    calendar_->setSelectedDate(date_);
    dateSheet_->open();
}

// The dialog outlives its closing, so the result depends on whether it is visible and not just on
// whether it exists.
QDialog* NativeTemplateFields::dateSheet() const
{
    return dateSheet_ && dateSheet_->isVisible() ? dateSheet_.data() : nullptr;
}

void NativeTemplateFields::saveDate()
{
    if (dateField_) {
        const std::string name = *dateField_;
        write([&](Map& v) { Answers::setText(v, name, Answers::dateText(date_)); });
        // The date button does not follow values_ by itself, so it is made again to show the new
        // date. The signal comes from the dialog's button and not from the input being replaced,
        // so no queued call is needed.
        refresh(name);
    }
    if (dateSheet_)
        dateSheet_->hide();
}

// Leaves values_ alone. dateField_ and date_ keep their last contents, which the next opening
// overwrites.
void NativeTemplateFields::cancelDate()
{
    if (dateSheet_)
        dateSheet_->hide();
}

QWidget* NativeTemplateFields::imageInput(const NativeTemplateField& field)
{
    auto* box = new QWidget(this);
    auto* layout = stack(box);
    layout->addWidget(titleLabel(field, box));
    auto* add = new QPushButton(qt(l10n_.text("COMMON.ADD")), box);
    const std::string name = field.name;
    connect(add, &QPushButton::clicked, this, [this, field] { openImageImporter(field); });
    layout->addWidget(add, 0, Qt::AlignLeading);
    // The delete button depends on whether an answer exists at this moment, so each change of the
    // picture has to be followed by a refresh().
    if (values_.contains(name)) {
        auto* remove = new QPushButton(qt(l10n_.text("COMMON.DELETE")), box);
        Appearance::showInTone(remove, Appearance::Tone::error);
        connect(remove, &QPushButton::clicked, this, [this, name] {
            write([&](Map& v) { v.erase(name); });
            refresh(name);
        });
        layout->addWidget(remove, 0, Qt::AlignLeading);
    }
    return box;
}

// The file chooser blocks here while it runs an event loop of its own, and choosingImage_ is true
// for just that time. An empty path means the user cancelled; the picture and the error line then
// stay as they were.
void NativeTemplateFields::openImageImporter(const NativeTemplateField& field)
{
    imageField_ = field.name;
    choosingImage_ = true;
    const QString path = QFileDialog::getOpenFileName(this, qt(l10n_.text("COMMON.IMAGES")), QString(),
                                                      qt(l10n_.text("COMMON.IMAGES")) + QStringLiteral(" (*.png *.jpg *.jpeg)"));
    choosingImage_ = false;
    if (!path.isEmpty())
        importImage(*imageField_, path);
}

void NativeTemplateFields::importImage(const std::string& fieldName, const QString& path)
{
    // The picture is made on a worker, so an earlier pick can finish after a later one. Only a later
    // pick for the same field overtakes it; a pick for another field still stores its picture, but
    // the error line shows the outcome of the latest pick that has ended, as if they ran in turn.
    const auto pick = ++imagePicks_;
    newestPicks_[fieldName] = pick;
    ImageImport::start(path, this, [this, fieldName, pick](std::expected<QByteArray, ImageImportFailure> outcome) {
        // An overtaken pick ends here, without storing, without an error and without
        // imageImported.
        if (newestPicks_[fieldName] != pick)
            return;
        // Say pick 1 is for "photo" and pick 2 for "logo", and 2 ends first: errorPick_ becomes 2.
        // When 1 ends, it is still the newest for "photo" and is stored, but 1 > 2 is false, so
        // the error line keeps the outcome of pick 2.
        const bool latest = pick > errorPick_;
        if (latest)
            errorPick_ = pick;
        // A failed import leaves the earlier picture of the field in place.
        if (!outcome) {
            if (latest)
                setImageError(outcome.error().message());
        } else {
            const DesktopCore::Bytes png(outcome->begin(), outcome->end());
            write([&](Map& v) { Answers::setPicture(v, fieldName, png); });
            if (latest)
                setImageError(std::nullopt);
            // Makes the delete button appear when this is the field's first picture.
            refresh(fieldName);
        }
        // Emitted for a failure as well as for a success, so it tells that a pick has ended and
        // not that a picture was stored.
        Q_EMIT imageImported();
    });
}

// Returns a reader and a writer over values_. The reader looks the picture up at each call, so the
// pad sees the present answer and not a copy from when it was made; a missing picture reads as
// nullopt, and the writer passes nullopt on to setPicture.
NativeAgreementSignature::Binding NativeTemplateFields::signatureBinding(const NativeTemplateField& field)
{
    const std::string name = field.name;
    return {
        [this, name]() -> std::optional<QByteArray> {
            const auto bytes = Answers::pictureBytes(values_, name);
            if (!bytes)
                return std::nullopt;
            return QByteArray(reinterpret_cast<const char*>(bytes->data()), static_cast<qsizetype>(bytes->size()));
        },
        [this, name](std::optional<QByteArray> png) {
            std::optional<DesktopCore::Bytes> bytes;
            if (png)
                bytes = DesktopCore::Bytes(png->begin(), png->end());
            write([&](Map& v) { Answers::setPicture(v, name, bytes); });
        },
    };
}

QWidget* NativeTemplateFields::signatureInput(const NativeTemplateField& field)
{
    auto* box = new QWidget(this);
    auto* layout = stack(box);
    layout->addWidget(titleLabel(field, box));
    // The writer in the binding does not call refresh(), so the pad is not replaced while someone
    // is signing.
    auto* pad = new NativeAgreementSignature(signatureBinding(field), l10n_, box);
    layout->addWidget(pad);
    return box;
}

// Shows the ranked values as numbered rows and the other choices as buttons below. With choices a,
// b, c and a stored order of b, a, the rows are "1. b" and "2. a", followed by one button for c.
QWidget* NativeTemplateFields::rankingInput(const NativeTemplateField& field)
{
    auto* box = new QWidget(this);
    auto* layout = stack(box);
    layout->addWidget(titleLabel(field, box));
    const std::string name = field.name;
    const auto order = Answers::texts(values_, name);
    auto button = [&](const char* symbol, const char* key, QWidget* parent) {
        auto* tool = new QToolButton(parent);
        tool->setIcon(symbolIcon(symbol));
        tool->setAutoRaise(true);
        tool->setToolTip(qt(l10n_.text(key)));
        tool->setAccessibleName(qt(l10n_.text(key)));
        return tool;
    };
    for (std::size_t i = 0; i < order.size(); ++i) {
        auto* row = new QWidget(box);
        auto* rowLayout = new QHBoxLayout(row);
        rowLayout->setContentsMargins(0, 0, 0, 0);
        rowLayout->addWidget(new QLabel(QString::number(i + 1) + QStringLiteral(". ") + qt(field.labelOf(order[i])), row));
        rowLayout->addStretch(1);
        auto* up = button("arrow.up", "COMMON.MOVE_UP", row);
        // The ends of the list have nowhere to go: the first row cannot move up and the last
        // cannot move down.
        up->setEnabled(i > 0);
        auto* down = button("arrow.down", "COMMON.MOVE_DOWN", row);
        down->setEnabled(i + 1 < order.size());
        auto* remove = button("minus.circle", "COMMON.DELETE", row);
        const std::string value = order[i];
        // Queued, as the clicked button is inside the input that refresh() replaces.
        auto after = [this, name] { QMetaObject::invokeMethod(this, [this, name] { refresh(name); }, Qt::QueuedConnection); };
        // Moving works by the position the row had when it was made, so each move must be followed
        // by a refresh that gives the rows their new positions and numbers. Removing goes by value
        // instead.
        connect(up, &QToolButton::clicked, this, [this, name, i, after] { write([&](Map& v) { Answers::rankUp(v, name, i); }); after(); });
        connect(down, &QToolButton::clicked, this, [this, name, i, after] { write([&](Map& v) { Answers::rankDown(v, name, i); }); after(); });
        connect(remove, &QToolButton::clicked, this,
                [this, name, value, after] { write([&](Map& v) { Answers::rankRemove(v, name, value); }); after(); });
        rowLayout->addWidget(up);
        rowLayout->addWidget(down);
        rowLayout->addWidget(remove);
        layout->addWidget(row);
    }
    // The choices still to rank, one under the other in the choices' order.
    for (const auto& choice : field.choices) {
        if (std::find(order.begin(), order.end(), choice) != order.end())
            continue;
        auto* add = new QPushButton(symbolIcon("plus"), plainMenuTitle(qt(field.labelOf(choice))), box);
        connect(add, &QPushButton::clicked, this, [this, name, choice] {
            write([&](Map& v) { Answers::rankAdd(v, name, choice); });
            QMetaObject::invokeMethod(this, [this, name] { refresh(name); }, Qt::QueuedConnection);
        });
        layout->addWidget(add, 0, Qt::AlignLeading);
    }
    return box;
}

// The slider counts positions from 0 while the answer is a number between minimum and maximum;
// toPosition and toValue convert between the two. A range field has two sliders over one stored
// pair.
QWidget* NativeTemplateFields::sliderInput(const NativeTemplateField& field)
{
    auto* box = new QWidget(this);
    auto* layout = stack(box);
    layout->addWidget(titleLabel(field, box));
    const std::string name = field.name;
    const double minimum = field.minimum;
    const double maximum = field.maximum;
    auto* text = new QLabel(box);
    layout->addWidget(text);
    auto* remove = new QPushButton(qt(l10n_.text("COMMON.DELETE")), box);
    auto showState = [this, name, text, remove, field] {
        if (field.range) {
            // A range without an answer shows the whole interval, whereas a single slider without
            // one shows no number. The delete button appears just when something is stored, which
            // tells a default from an answer.
            auto ends = Answers::pair(values_, name).value_or(std::pair{field.minimum, field.maximum});
            text->setText(qt(Answers::numberText(ends.first)) + QStringLiteral(" – ") + qt(Answers::numberText(ends.second)));
        } else {
            auto stored = Answers::number(values_, name);
            text->setText(stored ? qt(Answers::numberText(*stored)) : QString());
        }
        remove->setVisible(values_.contains(name));
    };
    // No interval to slide over: the value alone is shown.
    if (!(maximum >= minimum) || !std::isfinite(maximum - minimum)) {
        // Reached when the maximum lies below the minimum, such as 10 to 0, or when their
        // difference overflows to infinity; the division into steps below needs a finite interval.
        showState();
        layout->addWidget(remove, 0, Qt::AlignLeading);
        return box;
    }
    // QSlider counts whole steps; a step of zero or less slides in hundredths of the interval.
    const double step = field.step > 0 ? field.step : (maximum - minimum) / 100;
    // Counts the whole steps that fit: 0 to 10 by 3 has 3 positions after the start and ends at 9.
    // The small addition makes up for rounding, as 0.3 / 0.1 comes out just under 3 and would
    // otherwise give 2. The cap is applied before the cast to keep the number within int. With
    // equal ends the step is 0 and there is just position 0.
    const int positions = step > 0 ? static_cast<int>(std::min(1e6, std::floor((maximum - minimum) / step + 1e-9))) : 0;
    // Clamped first, then rounded to the nearest step: from 0 to 10 by 3, a stored 7 shows at
    // position 2 and a stored 14 counts as 10 and shows at position 3. A step of 0 must not reach
    // the division.
    auto toPosition = [=](double value) { return step > 0 ? static_cast<int>(std::lround((Answers::clamped(value, minimum, maximum) - minimum) / step)) : 0; };
    // Rounding can carry the last step past the end: 3 * 0.1 is slightly more than 0.3, and
    // clamping brings it back to a maximum of 0.3.
    auto toValue = [=](int position) { return Answers::clamped(minimum + position * step, minimum, maximum); };
    const int count = field.range ? 2 : 1;
    // Each range slider reads its end of the stored pair again after every move, so a lower end dragged past the upper
    // one hands the roles over instead of leaving the two sliders off the stored pair.
    auto sliders = std::make_shared<std::vector<QSlider*>>();
    // The list of sliders is shared because this function is copied into each slider's connection
    // before all sliders have been added; a plain copy would miss those made later.
    auto readPair = [this, name, sliders, toPosition, minimum, maximum] {
        const auto ends = Answers::pair(values_, name).value_or(std::pair{minimum, maximum});
        for (std::size_t end = 0; end < sliders->size(); ++end) {
            // Without the blocker, placing a slider would fire valueChanged and write the answer
            // again from within its own update.
            const QSignalBlocker quiet((*sliders)[end]);
            (*sliders)[end]->setValue(toPosition(end == 0 ? ends.first : ends.second));
        }
    };
    for (int end = 0; end < count; ++end) {
        auto* slider = new QSlider(Qt::Horizontal, box);
        slider->setRange(0, positions);
        double start = minimum;
        if (field.range) {
            auto ends = Answers::pair(values_, name).value_or(std::pair{minimum, maximum});
            start = end == 0 ? ends.first : ends.second;
        } else {
            start = Answers::number(values_, name).value_or(minimum);
        }
        // Placed before the connection is made, so a stored value that lies between two steps is
        // not rounded in the answer until the user moves the slider.
        slider->setValue(toPosition(start));
        slider->setAccessibleName(field.range ? qt(field.title) + QStringLiteral(" · ") + QString::number(end + 1) : qt(field.title));
        connect(slider, &QSlider::valueChanged, this, [this, name, end, toValue, showState, readPair, field](int position) {
            const double value = toValue(position);
            if (field.range) {
                write([&](Map& v) { Answers::setRangeEnd(v, name, end, value, field.minimum, field.maximum); });
                readPair();
            } else {
                write([&](Map& v) { Answers::setNumber(v, name, value); });
            }
            // Updates the text and the delete button in place. A refresh() here would replace the
            // slider in the middle of a drag.
            showState();
        });
        sliders->push_back(slider);
        layout->addWidget(slider);
    }
    connect(remove, &QPushButton::clicked, this, [this, name] {
        write([&](Map& v) { v.erase(name); });
        // The new sliders start from the field's defaults, as no answer is stored any more; queued
        // because the delete button is part of the input being replaced.
        QMetaObject::invokeMethod(this, [this, name] { refresh(name); }, Qt::QueuedConnection);
    });
    layout->addWidget(remove, 0, Qt::AlignLeading);
    showState();
    return box;
}

QWidget* NativeTemplateFields::objectInput(const NativeTemplateField& field)
{
    auto* section = new QGroupBox(plainMenuTitle(qt(field.title)), this);
    auto* layout = stack(section);
    layout->setContentsMargins(10, 6, 10, 10);
    const std::string name = field.name;
    // The nested form works on its own copy of the object's answers. Each change there is written
    // back as a whole map, which emits valuesChanged on this form too, so an edit at any depth
    // climbs level by level to the outermost form.
    auto* nested = new NativeTemplateFields(field.fields, Answers::object(values_, name), files_, l10n_, section);
    connect(nested, &NativeTemplateFields::valuesChanged, this,
            [this, name, nested] { write([&](Map& v) { Answers::setObject(v, name, nested->values()); }); });
    objectForms_[name] = nested;
    layout->addWidget(nested);
    return section;
}

// One nested form per stored row, each with its own copy of the row's answers. The rows come from
// values_ and not from the field, so after adding or deleting one the whole input is made again.
QWidget* NativeTemplateFields::arrayInput(const NativeTemplateField& field)
{
    auto* section = new QGroupBox(plainMenuTitle(qt(field.title)), this);
    auto* layout = stack(section, 8);
    layout->setContentsMargins(10, 6, 10, 10);
    const std::string name = field.name;
    const std::size_t count = Answers::rowCount(values_, name);
    auto& forms = rowForms_[name];
    // On a refresh the list still holds the forms of the old input, which are about to be deleted.
    forms.clear();
    auto after = [this, name] { QMetaObject::invokeMethod(this, [this, name] { refresh(name); }, Qt::QueuedConnection); };
    for (std::size_t i = 0; i < count; ++i) {
        // A row can have fields of its own; rows beyond rowFields use the common ones. With 2
        // entries in rowFields and 3 stored rows, the third is built from field.fields.
        const auto& parts = i < field.rowFields.size() ? field.rowFields[i] : field.fields;
        auto* nested = new NativeTemplateFields(parts, Answers::row(values_, name, i), files_, l10n_, section);
        connect(nested, &NativeTemplateFields::valuesChanged, this,
                [this, name, i, nested] { write([&](Map& v) { Answers::setRow(v, name, i, nested->values()); }); });
        forms.push_back(nested);
        layout->addWidget(nested);
        auto* remove = new QPushButton(symbolIcon("trash"), qt(l10n_.text("COMMON.DELETE")), section);
        // Depends on the total and not on the row: with minRows 2 and 2 rows no row can be
        // deleted, with 3 rows each of them can.
        remove->setEnabled(static_cast<int>(count) > field.minRows);
        connect(remove, &QPushButton::clicked, this, [this, name, i, after] {
            // Deleting moves the later rows down by one while their forms still hold the index
            // they were made with. The refresh that follows makes them again with the right ones.
            write([&](Map& v) { Answers::deleteRow(v, name, i); });
            after();
        });
        layout->addWidget(remove, 0, Qt::AlignLeading);
    }
    auto* add = new QPushButton(symbolIcon("plus"), qt(l10n_.text("COMMON.ADD")), section);
    // parse() caps maxRows at rowLimit, so a field read through it stops offering rows at 50 at
    // the latest.
    add->setEnabled(static_cast<int>(count) < field.maxRows);
    connect(add, &QPushButton::clicked, this, [this, name, after] {
        write([&](Map& v) { Answers::addRow(v, name); });
        after();
    });
    layout->addWidget(add, 0, Qt::AlignLeading);
    return section;
}

// Without a row this looks among the object fields, with a row among the repeating ones; an
// unknown name or a row past the end gives null. The form belongs to the current input, so the
// pointer must not be kept across refresh() or showFields().
NativeTemplateFields* NativeTemplateFields::nestedForm(const std::string& fieldName, std::optional<std::size_t> row) const
{
    if (!row) {
        auto found = objectForms_.find(fieldName);
        return found == objectForms_.end() ? nullptr : found->second;
    }
    auto found = rowForms_.find(fieldName);
    if (found == rowForms_.end() || *row >= found->second.size())
        return nullptr;
    return found->second[*row];
}

} // namespace Korvane
