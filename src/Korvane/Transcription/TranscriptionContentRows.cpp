// The transcription screen's detail for the model's selection.

#include "Korvane/Localisation/LocalDates.h"
#include "Korvane/Transcription/TranscriptionContent.h"

#include "Korvane/Activity/DesktopActivity.h"
#include "Korvane/Audio/MediaServices.h"
#include "Korvane/Backend/BackendBootstrap.h"
#include "Korvane/Backend/ModelThreads.h"
#include "Korvane/FileRules/TemporaryCopies.h"
#include "Korvane/Localisation/L10n.h"
#include "Korvane/Transcription/TranscriptListColumn.h"
#include "Korvane/Transcription/TranscriptListRows.h"
#include "Korvane/Transcription/TranscriptPane.h"
#include "Korvane/Transcription/TranscriptPlacard.h"
#include "Korvane/Transcription/TranscriptPlayerBar.h"
#include "Korvane/Transcription/TranscriptSheets.h"
#include "Korvane/Transcription/TranscriptText.h"
#include "Korvane/Widgets/SymbolIcon.h"
#include "Korvane/Workspace/WorkspaceServices.h"

#include "CloudBackend/Firestore.h"
#include "DesktopCore/Log.h"
#include "DesktopCore/SerialQueue.h"
#include "ToolsFiles/MediaFile.h"

#include <QApplication>
#include <QButtonGroup>
#include <QClipboard>
#include <QDateTime>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QLocale>
#include <QMimeData>
#include <QCoreApplication>
#include <QFileDialog>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QGridLayout>
#include <QListWidget>
#include <QProgressBar>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QToolButton>
#include <QShowEvent>
#include <QShortcut>
#include <QSignalBlocker>
#include <QSplitter>
#include <QStandardPaths>
#include <QStackedWidget>
#include <QTextBrowser>
#include <QTimer>
#include <QUuid>
#include <QVBoxLayout>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <set>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Korvane {

namespace fs = std::filesystem;

using DesktopCore::AnyValue;

// Links the screen to its list column and to the model's selection: a reload has the column build
// its rows again, and the selected record is asked of the model at each call. No copy is kept
// here, so the model stays the one place where the selection changes.
void TranscriptionContent::reload() { listColumn_->rebuild(); }

// Empty when nothing is selected, and also when the selected id is not among the loaded
// transcripts: a new recording is selected as soon as its start finishes, while its document may
// reach the list later. The result is a copy that later snapshots do not change, so ask again
// after an update.
std::optional<TranscriptRecord> TranscriptionContent::selectedRecord() const { return model_->selectedTranscript(); }

} // namespace Korvane
