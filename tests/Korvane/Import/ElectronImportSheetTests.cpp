/*
 * Builds the import sheet without showing it and checks, through its child labels, how the note on
 * what is not copied is styled.
 */
#include "Korvane/Import/ElectronImportSheet.h"

#include "support/WidgetApplication.h"

#include <gtest/gtest.h>

#include <QLabel>

namespace Korvane {
namespace {

std::string keyText(std::string_view key, const TranslationParameters&)
{
    return std::string(key);
}

QLabel* labelWithText(const QWidget& sheet, const QString& text)
{
    for (auto* label : sheet.findChildren<QLabel*>())
        if (label->text() == text) return label;
    // Null means that no label has exactly this text; the test asserts on that before it reads a
    // font.
    return nullptr;
}

// The question's note on what is not copied is a callout beside the body's text, in the secondary style.
TEST(ElectronImportSheet, TheNotCopiedNoteIsACallout)
{
    TestSupport::application();
    ElectronImportCoordinator::Options options;
    options.text = keyText;
    options.formerApplicationName = "Velmora Desktop";
    ElectronImportCoordinator coordinator(options);
    ElectronImportSheet sheet(coordinator, nullptr, keyText);

    const auto* body = labelWithText(sheet, "NATIVE.IMPORT.BODY");
    const auto* note = labelWithText(sheet, "NATIVE.IMPORT.NOT_COPIED");
    ASSERT_TRUE(body && note);
    // The note's size follows the body's and is not fixed: a body of 10 points needs a note of
    // 9.2.
    EXPECT_DOUBLE_EQ(note->font().pointSizeF(), body->font().pointSizeF() * 0.92);
    EXPECT_EQ(note->foregroundRole(), QPalette::PlaceholderText);
}

} // namespace
} // namespace Korvane
