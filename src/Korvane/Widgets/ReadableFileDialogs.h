// Qt's own file dialogs in the interface language, readable at their size, opening where a person looks.

#pragma once

#include <QObject>
#include <QString>

class QApplication;
class QEvent;
class QFileDialog;

namespace Korvane {

// Adapts every file dialog Qt draws itself as it first shows: its sizes, types and dates in the interface
// language (Qt's file model writes them in the system's locale, and its type names come from a context
// Qt's catalogues lack), the dialog large enough and its columns as wide as their texts, and a folder
// dialog opened with nothing else given in the last folder chosen or the home folder rather than the
// process's working folder. Dialogs the desktop draws are its own.
class ReadableFileDialogs final : public QObject {
public:
    explicit ReadableFileDialogs(QApplication& application);
    ~ReadableFileDialogs() override;
    ReadableFileDialogs(const ReadableFileDialogs&) = delete;
    ReadableFileDialogs& operator=(const ReadableFileDialogs&) = delete;

    // The folder a folder dialog last returned in this process; empty before any.
    static QString lastFolder();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    static void adapt(QFileDialog& dialog);

    QApplication& application_;
};

} // namespace Korvane
