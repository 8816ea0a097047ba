// The table from the interface's symbol names to theme icons, and how symbols are painted and tinted.

#include "Korvane/Widgets/SymbolIcon.h"

#include <QApplication>
#include <QEvent>
#include <QIconEngine>
#include <QLabel>
#include <QPainter>
#include <QPalette>
#include <QPluginLoader>
#include <QStandardPaths>
#include <QStringList>
#include <QStyle>

#include <algorithm>
#include <array>
#include <mutex>
#include <thread>

#include <pthread.h>

namespace Korvane {

namespace {

// Turns symbol names into icons drawn from the desktop's icon theme, with a standard picture of
// the widget style as the fallback. A name is looked up in a sorted table, and its row goes to
// themeIcon, which wraps icons whose theme name ends in "-symbolic" in an engine that colours them
// from the application palette each time a picture is asked for. Pixmaps in a caller's own colour
// are built on top of that, and a label shown through showSymbol is redrawn when its palette
// changes. The first, slow reading of the theme can run on a thread of its own; themeIcon and
// symbolIcon join that thread before they use the theme. The theme's name and search paths are
// settled once per process, before that thread starts.
struct SymbolEntry {
    // The search key, compared byte by byte. A full stop (46) sorts before any letter, so
    // "arrow.uturn.backward.circle" comes before "arrowshape.turn.up.left", and a name comes
    // before the longer names that begin with it, as "star" before "star.fill".
    std::string_view symbol;
    // Need not be unique: "arrow.forward" and "arrow.right" both lead to "go-next-symbolic". The
    // ending matters, since themeIcon tints only names that end in "-symbolic" and leaves others
    // in their own colours.
    std::string_view theme;
    // Used only when the theme in force has no icon of the name above. It comes from the style as
    // it is, without the palette tint.
    QStyle::StandardPixmap fallback;
};

// Sorted by symbol for the binary search below; a test keeps it sorted and every theme name present in Adwaita.
constexpr std::array entries{
    SymbolEntry{"archivebox", "package-x-generic-symbolic", QStyle::SP_DriveHDIcon},
    SymbolEntry{"arrow.clockwise", "view-refresh-symbolic", QStyle::SP_BrowserReload},
    SymbolEntry{"arrow.down", "go-down-symbolic", QStyle::SP_ArrowDown},
    SymbolEntry{"arrow.down.app", "software-update-available-symbolic", QStyle::SP_ArrowDown},
    SymbolEntry{"arrow.down.circle", "folder-download-symbolic", QStyle::SP_ArrowDown},
    SymbolEntry{"arrow.down.doc", "document-save-symbolic", QStyle::SP_DialogSaveButton},
    SymbolEntry{"arrow.forward", "go-next-symbolic", QStyle::SP_ArrowForward},
    SymbolEntry{"arrow.forward.circle", "go-next-symbolic", QStyle::SP_ArrowForward},
    SymbolEntry{"arrow.right", "go-next-symbolic", QStyle::SP_ArrowRight},
    SymbolEntry{"arrow.right.doc.on.clipboard", "edit-paste-symbolic", QStyle::SP_FileLinkIcon},
    SymbolEntry{"arrow.triangle.2.circlepath", "emblem-synchronizing-symbolic", QStyle::SP_BrowserReload},
    SymbolEntry{"arrow.triangle.branch", "media-playlist-shuffle-symbolic", QStyle::SP_ArrowRight},
    SymbolEntry{"arrow.triangle.merge", "view-restore-symbolic", QStyle::SP_ArrowUp},
    SymbolEntry{"arrow.turn.down.right", "go-next-symbolic", QStyle::SP_ArrowRight},
    SymbolEntry{"arrow.up", "go-up-symbolic", QStyle::SP_ArrowUp},
    SymbolEntry{"arrow.up.circle", "go-up-symbolic", QStyle::SP_ArrowUp},
    SymbolEntry{"arrow.up.circle.fill", "go-up-symbolic", QStyle::SP_ArrowUp},
    SymbolEntry{"arrow.up.doc", "document-send-symbolic", QStyle::SP_ArrowUp},
    SymbolEntry{"arrow.up.forward.app", "send-to-symbolic", QStyle::SP_ArrowForward},
    SymbolEntry{"arrow.up.forward.square", "send-to-symbolic", QStyle::SP_ArrowForward},
    SymbolEntry{"arrow.uturn.backward", "edit-undo-symbolic", QStyle::SP_ArrowBack},
    SymbolEntry{"arrow.uturn.backward.circle", "edit-undo-symbolic", QStyle::SP_ArrowBack},
    SymbolEntry{"arrowshape.turn.up.left", "mail-reply-sender-symbolic", QStyle::SP_ArrowBack},
    SymbolEntry{"asterisk", "dialog-password-symbolic", QStyle::SP_FileDialogDetailedView},
    SymbolEntry{"bell.badge", "preferences-system-notifications-symbolic", QStyle::SP_MessageBoxInformation},
    SymbolEntry{"bold", "format-text-bold-symbolic", QStyle::SP_FileDialogDetailedView},
    SymbolEntry{"bolt", "weather-storm-symbolic", QStyle::SP_MediaPlay},
    SymbolEntry{"book", "x-office-address-book-symbolic", QStyle::SP_FileDialogContentsView},
    SymbolEntry{"book.closed", "x-office-address-book-symbolic", QStyle::SP_FileDialogContentsView},
    SymbolEntry{"books.vertical", "accessories-dictionary-symbolic", QStyle::SP_FileDialogContentsView},
    SymbolEntry{"brain", "user-bookmarks-symbolic", QStyle::SP_FileDialogInfoView},
    SymbolEntry{"briefcase", "emblem-documents-symbolic", QStyle::SP_DirIcon},
    SymbolEntry{"bubble.left", "mail-unread-symbolic", QStyle::SP_FileDialogContentsView},
    SymbolEntry{"bubble.left.and.bubble.right", "user-available-symbolic", QStyle::SP_FileDialogContentsView},
    SymbolEntry{"bubble.left.and.text.bubble.right", "chat-message-new-symbolic", QStyle::SP_FileDialogContentsView},
    SymbolEntry{"building.2", "network-workgroup-symbolic", QStyle::SP_DriveNetIcon},
    SymbolEntry{"building.2.crop.circle", "network-workgroup-symbolic", QStyle::SP_DriveNetIcon},
    SymbolEntry{"building.columns", "network-workgroup-symbolic", QStyle::SP_DriveNetIcon},
    SymbolEntry{"calendar", "x-office-calendar-symbolic", QStyle::SP_FileDialogDetailedView},
    SymbolEntry{"calendar.badge.plus", "appointment-new-symbolic", QStyle::SP_FileDialogDetailedView},
    SymbolEntry{"chart.bar", "x-office-spreadsheet-symbolic", QStyle::SP_FileDialogDetailedView},
    SymbolEntry{"chart.bar.xaxis", "x-office-spreadsheet-symbolic", QStyle::SP_FileDialogDetailedView},
    SymbolEntry{"chart.line.downtrend.xyaxis", "go-down-symbolic", QStyle::SP_ArrowDown},
    SymbolEntry{"chart.line.flattrend.xyaxis", "go-next-symbolic", QStyle::SP_ArrowRight},
    SymbolEntry{"chart.line.uptrend.xyaxis", "go-up-symbolic", QStyle::SP_ArrowUp},
    SymbolEntry{"chart.pie", "x-office-spreadsheet-symbolic", QStyle::SP_FileDialogDetailedView},
    SymbolEntry{"checklist", "view-list-bullet-symbolic", QStyle::SP_FileDialogListView},
    SymbolEntry{"checklist.checked", "view-list-bullet-symbolic", QStyle::SP_FileDialogListView},
    SymbolEntry{"checkmark", "object-select-symbolic", QStyle::SP_DialogApplyButton},
    SymbolEntry{"checkmark.circle", "emblem-ok-symbolic", QStyle::SP_DialogApplyButton},
    SymbolEntry{"checkmark.circle.fill", "emblem-ok-symbolic", QStyle::SP_DialogApplyButton},
    SymbolEntry{"checkmark.seal", "emblem-ok-symbolic", QStyle::SP_DialogApplyButton},
    SymbolEntry{"checkmark.shield", "security-high-symbolic", QStyle::SP_DialogApplyButton},
    SymbolEntry{"checkmark.square.fill", "checkbox-checked-symbolic", QStyle::SP_DialogApplyButton},
    SymbolEntry{"chevron.backward", "go-previous-symbolic", QStyle::SP_ArrowBack},
    SymbolEntry{"chevron.down", "pan-down-symbolic", QStyle::SP_ArrowDown},
    SymbolEntry{"chevron.forward", "go-next-symbolic", QStyle::SP_ArrowForward},
    SymbolEntry{"chevron.left", "go-previous-symbolic", QStyle::SP_ArrowBack},
    SymbolEntry{"chevron.left.forwardslash.chevron.right", "utilities-terminal-symbolic",
                QStyle::SP_FileDialogDetailedView},
    SymbolEntry{"chevron.right", "pan-end-symbolic", QStyle::SP_ArrowForward},
    SymbolEntry{"chevron.up", "pan-up-symbolic", QStyle::SP_ArrowUp},
    SymbolEntry{"circle", "radio-symbolic", QStyle::SP_DialogNoButton},
    SymbolEntry{"circle.dotted", "content-loading-symbolic", QStyle::SP_BrowserReload},
    SymbolEntry{"clock", "preferences-system-time-symbolic", QStyle::SP_BrowserReload},
    SymbolEntry{"clock.arrow.circlepath", "document-open-recent-symbolic", QStyle::SP_BrowserReload},
    SymbolEntry{"clock.badge.exclamationmark", "alarm-symbolic", QStyle::SP_MessageBoxWarning},
    SymbolEntry{"cloud", "folder-remote-symbolic", QStyle::SP_DriveNetIcon},
    SymbolEntry{"cloud.sun", "weather-few-clouds-symbolic", QStyle::SP_DriveNetIcon},
    SymbolEntry{"cpu", "computer-symbolic", QStyle::SP_ComputerIcon},
    SymbolEntry{"creditcard", "accessories-calculator-symbolic", QStyle::SP_FileIcon},
    SymbolEntry{"desktopcomputer", "computer-symbolic", QStyle::SP_ComputerIcon},
    SymbolEntry{"doc", "text-x-generic-symbolic", QStyle::SP_FileIcon},
    SymbolEntry{"doc.badge.arrow.up", "document-send-symbolic", QStyle::SP_ArrowUp},
    SymbolEntry{"doc.badge.ellipsis", "document-edit-symbolic", QStyle::SP_FileIcon},
    SymbolEntry{"doc.badge.plus", "document-new-symbolic", QStyle::SP_FileIcon},
    SymbolEntry{"doc.on.doc", "edit-copy-symbolic", QStyle::SP_FileDialogContentsView},
    SymbolEntry{"doc.plaintext", "x-office-document-symbolic", QStyle::SP_FileIcon},
    SymbolEntry{"doc.questionmark", "dialog-question-symbolic", QStyle::SP_MessageBoxQuestion},
    SymbolEntry{"doc.richtext", "x-office-document-symbolic", QStyle::SP_FileIcon},
    SymbolEntry{"doc.text", "text-x-generic-symbolic", QStyle::SP_FileIcon},
    SymbolEntry{"doc.text.magnifyingglass", "edit-find-symbolic", QStyle::SP_FileDialogContentsView},
    SymbolEntry{"doc.text.viewfinder", "edit-find-replace-symbolic", QStyle::SP_FileDialogContentsView},
    SymbolEntry{"ellipsis", "view-more-symbolic", QStyle::SP_TitleBarMenuButton},
    SymbolEntry{"ellipsis.circle", "view-more-horizontal-symbolic", QStyle::SP_TitleBarMenuButton},
    SymbolEntry{"envelope", "mail-unread-symbolic", QStyle::SP_FileIcon},
    SymbolEntry{"eurosign.circle", "accessories-calculator-symbolic", QStyle::SP_FileIcon},
    SymbolEntry{"exclamationmark", "dialog-warning-symbolic", QStyle::SP_MessageBoxWarning},
    SymbolEntry{"exclamationmark.bubble", "dialog-warning-symbolic", QStyle::SP_MessageBoxWarning},
    SymbolEntry{"exclamationmark.circle", "dialog-warning-symbolic", QStyle::SP_MessageBoxWarning},
    SymbolEntry{"exclamationmark.circle.fill", "dialog-error-symbolic", QStyle::SP_MessageBoxCritical},
    SymbolEntry{"exclamationmark.octagon", "dialog-error-symbolic", QStyle::SP_MessageBoxCritical},
    SymbolEntry{"exclamationmark.octagon.fill", "dialog-error-symbolic", QStyle::SP_MessageBoxCritical},
    SymbolEntry{"exclamationmark.shield", "security-low-symbolic", QStyle::SP_MessageBoxWarning},
    SymbolEntry{"exclamationmark.triangle", "dialog-warning-symbolic", QStyle::SP_MessageBoxWarning},
    SymbolEntry{"exclamationmark.triangle.fill", "dialog-warning-symbolic", QStyle::SP_MessageBoxWarning},
    SymbolEntry{"externaldrive.badge.exclamationmark", "drive-harddisk-symbolic", QStyle::SP_DriveHDIcon},
    SymbolEntry{"externaldrive.connected.to.line.below", "folder-remote-symbolic", QStyle::SP_DriveNetIcon},
    SymbolEntry{"eye", "view-reveal-symbolic", QStyle::SP_FileDialogContentsView},
    SymbolEntry{"eye.slash", "view-conceal-symbolic", QStyle::SP_FileDialogContentsView},
    SymbolEntry{"film", "video-x-generic-symbolic", QStyle::SP_MediaPlay},
    SymbolEntry{"flag", "emoji-flags-symbolic", QStyle::SP_DialogApplyButton},
    SymbolEntry{"flag.checkered", "emoji-flags-symbolic", QStyle::SP_DialogApplyButton},
    SymbolEntry{"folder", "folder-symbolic", QStyle::SP_DirIcon},
    SymbolEntry{"folder.badge.gearshape", "folder-symbolic", QStyle::SP_DirIcon},
    SymbolEntry{"folder.badge.minus", "list-remove-symbolic", QStyle::SP_DialogDiscardButton},
    SymbolEntry{"folder.badge.person.crop", "folder-publicshare-symbolic", QStyle::SP_DirIcon},
    SymbolEntry{"folder.badge.plus", "folder-new-symbolic", QStyle::SP_FileDialogNewFolder},
    SymbolEntry{"folder.badge.questionmark", "folder-symbolic", QStyle::SP_DirIcon},
    SymbolEntry{"folder.fill", "folder-symbolic", QStyle::SP_DirIcon},
    SymbolEntry{"function", "accessories-calculator-symbolic", QStyle::SP_FileDialogDetailedView},
    SymbolEntry{"g.circle", "web-browser-symbolic", QStyle::SP_DriveNetIcon},
    SymbolEntry{"gearshape", "emblem-system-symbolic", QStyle::SP_FileDialogDetailedView},
    SymbolEntry{"gearshape.2", "preferences-system-symbolic", QStyle::SP_FileDialogDetailedView},
    SymbolEntry{"globe", "web-browser-symbolic", QStyle::SP_DriveNetIcon},
    SymbolEntry{"graduationcap", "accessories-dictionary-symbolic", QStyle::SP_FileDialogInfoView},
    SymbolEntry{"hammer", "applications-engineering-symbolic", QStyle::SP_FileDialogInfoView},
    SymbolEntry{"hand.raised", "action-unavailable-symbolic", QStyle::SP_MessageBoxWarning},
    SymbolEntry{"hand.raised.fill", "action-unavailable-symbolic", QStyle::SP_MessageBoxWarning},
    SymbolEntry{"hand.thumbsup", "emblem-default-symbolic", QStyle::SP_DialogYesButton},
    SymbolEntry{"hourglass", "content-loading-symbolic", QStyle::SP_BrowserReload},
    SymbolEntry{"icloud", "folder-remote-symbolic", QStyle::SP_DriveNetIcon},
    SymbolEntry{"icloud.slash", "network-offline-symbolic", QStyle::SP_DriveNetIcon},
    // The theme has no infinity sign; its endless loop says "never ends" too.
    SymbolEntry{"infinity", "media-playlist-repeat-symbolic", QStyle::SP_BrowserReload},
    SymbolEntry{"info.circle", "dialog-information-symbolic", QStyle::SP_MessageBoxInformation},
    SymbolEntry{"internaldrive", "drive-harddisk-symbolic", QStyle::SP_DriveHDIcon},
    SymbolEntry{"italic", "format-text-italic-symbolic", QStyle::SP_FileDialogDetailedView},
    SymbolEntry{"key", "dialog-password-symbolic", QStyle::SP_DialogYesButton},
    SymbolEntry{"keyboard", "input-keyboard-symbolic", QStyle::SP_ComputerIcon},
    SymbolEntry{"laptopcomputer.and.iphone", "computer-symbolic", QStyle::SP_ComputerIcon},
    SymbolEntry{"largecircle.fill.circle", "radio-checked-symbolic", QStyle::SP_DialogApplyButton},
    SymbolEntry{"lifepreserver", "help-browser-symbolic", QStyle::SP_DialogHelpButton},
    SymbolEntry{"line.3.horizontal", "open-menu-symbolic", QStyle::SP_TitleBarMenuButton},
    SymbolEntry{"line.3.horizontal.decrease.circle", "view-sort-ascending-symbolic", QStyle::SP_FileDialogListView},
    SymbolEntry{"line.3.horizontal.decrease.circle.fill", "view-sort-descending-symbolic",
                QStyle::SP_FileDialogListView},
    SymbolEntry{"link", "insert-link-symbolic", QStyle::SP_FileLinkIcon},
    SymbolEntry{"list.bullet", "view-list-bullet-symbolic", QStyle::SP_FileDialogListView},
    SymbolEntry{"list.bullet.clipboard", "view-list-symbolic", QStyle::SP_FileDialogListView},
    SymbolEntry{"list.bullet.rectangle", "view-list-symbolic", QStyle::SP_FileDialogListView},
    SymbolEntry{"lock", "system-lock-screen-symbolic", QStyle::SP_VistaShield},
    SymbolEntry{"lock.open", "changes-allow-symbolic", QStyle::SP_VistaShield},
    SymbolEntry{"lock.shield", "security-high-symbolic", QStyle::SP_VistaShield},
    SymbolEntry{"lock.trianglebadge.exclamationmark", "security-low-symbolic", QStyle::SP_MessageBoxWarning},
    SymbolEntry{"magnifyingglass", "system-search-symbolic", QStyle::SP_FileDialogContentsView},
    SymbolEntry{"map", "find-location-symbolic", QStyle::SP_DirLinkIcon},
    SymbolEntry{"mappin.and.ellipse", "mark-location-symbolic", QStyle::SP_DirLinkIcon},
    SymbolEntry{"memorychip", "media-flash-symbolic", QStyle::SP_DriveFDIcon},
    SymbolEntry{"mic", "audio-input-microphone-symbolic", QStyle::SP_MediaVolume},
    SymbolEntry{"mic.badge.plus", "audio-input-microphone-symbolic", QStyle::SP_MediaVolume},
    SymbolEntry{"mic.fill", "audio-input-microphone-symbolic", QStyle::SP_MediaVolume},
    SymbolEntry{"mic.slash", "microphone-sensitivity-muted-symbolic", QStyle::SP_MediaVolumeMuted},
    SymbolEntry{"mic.slash.fill", "microphone-sensitivity-muted-symbolic", QStyle::SP_MediaVolumeMuted},
    SymbolEntry{"minus.circle", "list-remove-symbolic", QStyle::SP_DialogDiscardButton},
    SymbolEntry{"minus.circle.fill", "list-remove-symbolic", QStyle::SP_DialogDiscardButton},
    SymbolEntry{"network", "network-workgroup-symbolic", QStyle::SP_DriveNetIcon},
    SymbolEntry{"newspaper", "application-rss+xml-symbolic", QStyle::SP_FileDialogInfoView},
    SymbolEntry{"nosign", "action-unavailable-symbolic", QStyle::SP_DialogCancelButton},
    SymbolEntry{"note.text", "accessories-text-editor-symbolic", QStyle::SP_FileIcon},
    SymbolEntry{"paintpalette", "preferences-color-symbolic", QStyle::SP_DesktopIcon},
    SymbolEntry{"paperclip", "mail-attachment-symbolic", QStyle::SP_FileIcon},
    SymbolEntry{"paperplane", "mail-send-symbolic", QStyle::SP_ArrowForward},
    SymbolEntry{"paperplane.fill", "mail-send-symbolic", QStyle::SP_ArrowForward},
    SymbolEntry{"pause.circle", "media-playback-pause-symbolic", QStyle::SP_MediaPause},
    SymbolEntry{"pause.fill", "media-playback-pause-symbolic", QStyle::SP_MediaPause},
    SymbolEntry{"pencil", "document-edit-symbolic", QStyle::SP_FileDialogDetailedView},
    SymbolEntry{"pencil.and.list.clipboard", "document-edit-symbolic", QStyle::SP_FileDialogDetailedView},
    SymbolEntry{"person", "avatar-default-symbolic", QStyle::SP_DirHomeIcon},
    SymbolEntry{"person.2", "system-users-symbolic", QStyle::SP_DirIcon},
    SymbolEntry{"person.2.badge.gearshape", "user-info-symbolic", QStyle::SP_FileDialogDetailedView},
    SymbolEntry{"person.2.slash", "action-unavailable-symbolic", QStyle::SP_DialogCancelButton},
    SymbolEntry{"person.3", "system-users-symbolic", QStyle::SP_DirHomeIcon},
    SymbolEntry{"person.3.sequence", "edit-select-all-symbolic", QStyle::SP_FileDialogListView},
    SymbolEntry{"person.badge.key", "dialog-password-symbolic", QStyle::SP_FileDialogDetailedView},
    SymbolEntry{"person.crop.circle", "avatar-default-symbolic", QStyle::SP_DirHomeIcon},
    SymbolEntry{"person.crop.circle.badge.checkmark", "contact-new-symbolic", QStyle::SP_DirHomeIcon},
    SymbolEntry{"person.crop.circle.badge.questionmark", "dialog-question-symbolic", QStyle::SP_MessageBoxQuestion},
    SymbolEntry{"person.crop.circle.fill", "avatar-default-symbolic", QStyle::SP_DirHomeIcon},
    SymbolEntry{"person.fill", "avatar-default-symbolic", QStyle::SP_DirHomeIcon},
    SymbolEntry{"person.slash", "action-unavailable-symbolic", QStyle::SP_DialogCancelButton},
    SymbolEntry{"person.text.rectangle", "user-info-symbolic", QStyle::SP_FileDialogDetailedView},
    SymbolEntry{"phone", "call-start-symbolic", QStyle::SP_DialogApplyButton},
    SymbolEntry{"phone.down.fill", "call-stop-symbolic", QStyle::SP_DialogCloseButton},
    SymbolEntry{"photo", "image-x-generic-symbolic", QStyle::SP_FileIcon},
    SymbolEntry{"photo.badge.exclamationmark", "image-missing-symbolic", QStyle::SP_MessageBoxWarning},
    SymbolEntry{"photo.badge.magnifyingglass", "system-search-symbolic", QStyle::SP_FileDialogContentsView},
    SymbolEntry{"photo.badge.plus", "insert-image-symbolic", QStyle::SP_FileIcon},
    SymbolEntry{"photo.on.rectangle", "image-x-generic-symbolic", QStyle::SP_FileIcon},
    SymbolEntry{"pin", "view-pin-symbolic", QStyle::SP_DialogYesButton},
    SymbolEntry{"pin.fill", "view-pin-symbolic", QStyle::SP_DialogYesButton},
    SymbolEntry{"pin.slash", "edit-clear-symbolic", QStyle::SP_DialogNoButton},
    SymbolEntry{"play.circle", "media-playback-start-symbolic", QStyle::SP_MediaPlay},
    SymbolEntry{"play.circle.fill", "media-playback-start-symbolic", QStyle::SP_MediaPlay},
    SymbolEntry{"play.fill", "media-playback-start-symbolic", QStyle::SP_MediaPlay},
    SymbolEntry{"play.rectangle", "video-x-generic-symbolic", QStyle::SP_MediaPlay},
    SymbolEntry{"plus", "list-add-symbolic", QStyle::SP_FileDialogNewFolder},
    SymbolEntry{"plus.circle", "list-add-symbolic", QStyle::SP_FileDialogNewFolder},
    SymbolEntry{"plus.forwardslash.minus", "document-edit-symbolic", QStyle::SP_FileDialogDetailedView},
    SymbolEntry{"plusminus", "document-edit-symbolic", QStyle::SP_FileDialogDetailedView},
    SymbolEntry{"point.3.connected.trianglepath.dotted", "network-wired-symbolic", QStyle::SP_DriveNetIcon},
    SymbolEntry{"puzzlepiece.extension", "application-x-addon-symbolic", QStyle::SP_FileIcon},
    SymbolEntry{"questionmark.circle", "dialog-question-symbolic", QStyle::SP_MessageBoxQuestion},
    SymbolEntry{"questionmark.folder", "folder-symbolic", QStyle::SP_DirIcon},
    SymbolEntry{"record.circle.fill", "media-record-symbolic", QStyle::SP_MediaPlay},
    SymbolEntry{"rectangle.on.rectangle", "x-office-presentation-symbolic", QStyle::SP_FileIcon},
    SymbolEntry{"rectangle.portrait.and.arrow.right", "system-log-out-symbolic", QStyle::SP_DialogCloseButton},
    SymbolEntry{"rectangle.split.3x1", "view-dual-symbolic", QStyle::SP_FileDialogDetailedView},
    SymbolEntry{"repeat", "media-playlist-repeat-symbolic", QStyle::SP_BrowserReload},
    SymbolEntry{"safari", "web-browser-symbolic", QStyle::SP_DriveNetIcon},
    SymbolEntry{"server.rack", "network-server-symbolic", QStyle::SP_DriveNetIcon},
    SymbolEntry{"shield.lefthalf.filled", "security-medium-symbolic", QStyle::SP_VistaShield},
    SymbolEntry{"shippingbox", "package-x-generic-symbolic", QStyle::SP_DriveHDIcon},
    SymbolEntry{"sidebar.right", "sidebar-show-right-symbolic", QStyle::SP_ArrowForward},
    SymbolEntry{"signature", "document-edit-symbolic", QStyle::SP_FileDialogDetailedView},
    SymbolEntry{"slider.horizontal.3", "preferences-system-symbolic", QStyle::SP_FileDialogDetailedView},
    SymbolEntry{"sparkles", "starred-symbolic", QStyle::SP_DialogYesButton},
    SymbolEntry{"sparkles.rectangle.stack", "starred-symbolic", QStyle::SP_DialogYesButton},
    SymbolEntry{"sparkles.tv", "camera-video-symbolic", QStyle::SP_MediaPlay},
    SymbolEntry{"speaker.wave.2", "audio-volume-high-symbolic", QStyle::SP_MediaVolume},
    SymbolEntry{"square", "checkbox-symbolic", QStyle::SP_DialogNoButton},
    SymbolEntry{"square.and.arrow.down", "document-save-symbolic", QStyle::SP_DialogSaveButton},
    SymbolEntry{"square.and.arrow.up", "document-send-symbolic", QStyle::SP_DialogSaveButton},
    SymbolEntry{"square.and.pencil", "document-edit-symbolic", QStyle::SP_FileDialogNewFolder},
    SymbolEntry{"square.grid.2x2", "view-app-grid-symbolic", QStyle::SP_FileDialogListView},
    SymbolEntry{"square.stack", "view-list-symbolic", QStyle::SP_FileDialogListView},
    SymbolEntry{"square.stack.3d.up", "view-paged-symbolic", QStyle::SP_FileDialogListView},
    SymbolEntry{"star", "non-starred-symbolic", QStyle::SP_DialogNoButton},
    SymbolEntry{"star.circle.fill", "starred-symbolic", QStyle::SP_DialogYesButton},
    SymbolEntry{"star.fill", "starred-symbolic", QStyle::SP_DialogYesButton},
    SymbolEntry{"stethoscope", "system-run-symbolic", QStyle::SP_FileDialogContentsView},
    SymbolEntry{"stop.circle", "media-playback-stop-symbolic", QStyle::SP_MediaStop},
    SymbolEntry{"stop.circle.fill", "media-playback-stop-symbolic", QStyle::SP_MediaStop},
    SymbolEntry{"stop.fill", "media-playback-stop-symbolic", QStyle::SP_MediaStop},
    SymbolEntry{"switch.2", "emblem-system-symbolic", QStyle::SP_FileDialogDetailedView},
    SymbolEntry{"tablecells", "x-office-spreadsheet-symbolic", QStyle::SP_FileDialogDetailedView},
    SymbolEntry{"terminal", "utilities-terminal-symbolic", QStyle::SP_ComputerIcon},
    SymbolEntry{"text.badge.checkmark", "object-select-symbolic", QStyle::SP_DialogApplyButton},
    SymbolEntry{"text.badge.star", "starred-symbolic", QStyle::SP_DialogYesButton},
    SymbolEntry{"text.bubble", "user-available-symbolic", QStyle::SP_FileDialogContentsView},
    SymbolEntry{"text.magnifyingglass", "edit-find-symbolic", QStyle::SP_FileDialogContentsView},
    SymbolEntry{"text.quote", "text-x-generic-symbolic", QStyle::SP_FileDialogContentsView},
    SymbolEntry{"theatermasks", "face-smile-symbolic", QStyle::SP_FileDialogContentsView},
    SymbolEntry{"timer", "alarm-symbolic", QStyle::SP_BrowserReload},
    SymbolEntry{"trash", "user-trash-symbolic", QStyle::SP_TrashIcon},
    SymbolEntry{"tray", "focus-legacy-systray-symbolic", QStyle::SP_DirIcon},
    SymbolEntry{"wand.and.stars", "tools-check-spelling-symbolic", QStyle::SP_DialogApplyButton},
    SymbolEntry{"waveform", "audio-x-generic-symbolic", QStyle::SP_MediaVolume},
    SymbolEntry{"waveform.and.mic", "audio-input-microphone-symbolic", QStyle::SP_MediaVolume},
    SymbolEntry{"waveform.badge.plus", "audio-x-generic-symbolic", QStyle::SP_MediaVolume},
    SymbolEntry{"waveform.circle.fill", "audio-x-generic-symbolic", QStyle::SP_MediaVolume},
    SymbolEntry{"waveform.slash", "audio-volume-muted-symbolic", QStyle::SP_MediaVolumeMuted},
    SymbolEntry{"wifi", "network-wireless-symbolic", QStyle::SP_DriveNetIcon},
    SymbolEntry{"wifi.slash", "network-wireless-disabled-symbolic", QStyle::SP_DriveNetIcon},
    SymbolEntry{"wrench.and.screwdriver", "applications-utilities-symbolic", QStyle::SP_FileDialogDetailedView},
    SymbolEntry{"xmark", "window-close-symbolic", QStyle::SP_DialogCloseButton},
    SymbolEntry{"xmark.circle", "window-close-symbolic", QStyle::SP_DialogCancelButton},
    SymbolEntry{"xmark.circle.fill", "edit-clear-symbolic", QStyle::SP_DialogCancelButton},
    SymbolEntry{"xmark.octagon", "dialog-error-symbolic", QStyle::SP_MessageBoxCritical},
    SymbolEntry{"xmark.octagon.fill", "dialog-error-symbolic", QStyle::SP_MessageBoxCritical},
    SymbolEntry{"xmark.seal", "action-unavailable-symbolic", QStyle::SP_DialogCancelButton},
};

// Stops the build when a row is out of order, because the binary search in find could then miss
// rows that are present. Equal neighbours still pass this check; of two rows with the same symbol,
// find would return the first and the second would never be reached.
static_assert(std::is_sorted(entries.begin(), entries.end(),
                             [](const SymbolEntry& a, const SymbolEntry& b) { return a.symbol < b.symbol; }));

// Returns the row for an exact, case-sensitive match, or null when there is none. The pointer
// leads into the constant table, so it stays valid for the whole run and nobody has to free it.
const SymbolEntry* find(std::string_view symbol)
{
    // Gives the first row whose symbol is not less than the key, which need not be the key itself.
    // For "arrow.dow" it stops at "arrow.down", and for "zzz", which sorts after the last row, it
    // gives the end.
    const auto at = std::lower_bound(entries.begin(), entries.end(), symbol,
                                     [](const SymbolEntry& entry, std::string_view key) { return entry.symbol < key; });
    // The end has to be ruled out before the row is read. The comparison then turns away near
    // misses, so "arrow.dow" gives null and not the row of "arrow.down".
    return at != entries.end() && at->symbol == symbol ? &*at : nullptr;
}

// Adwaita draws its symbolic icons in one dark grey, unreadable on a dark appearance.
class SymbolicIconEngine final : public QIconEngine {
public:
    // The base must be the plain theme icon. Wrapping an icon that already has this engine would
    // still draw correctly, but would tint each picture twice.
    explicit SymbolicIconEngine(QIcon base) : base_(std::move(base)) {}

    // QIcon calls this when a shared icon has to be detached before a change, and the new icon
    // then owns the engine returned. Copying base_ is cheap, as QIcon shares its data implicitly.
    QIconEngine* clone() const override { return new SymbolicIconEngine(base_); }
    // Identifies the kind of engine to Qt, for example when an icon is written to a data stream.
    // It says nothing about which picture the icon holds; iconName does that.
    QString key() const override { return QStringLiteral("KorvaneSymbolic"); }
    // Passes on the theme name, so code that asks the wrapped icon for its name gets the same
    // answer as from the icon fromTheme returned.
    QString iconName() override { return base_.name(); }
    bool isNull() override { return base_.isNull(); }
    // The mode is dropped because here it changes only the ink, never the shape or the size. The
    // base is asked as Normal throughout the engine, so its own disabled or selected look is not
    // mixed into the tint.
    QList<QSize> availableSizes(QIcon::Mode, QIcon::State state) override { return base_.availableSizes(QIcon::Normal, state); }
    // Has to ask the base in the same mode as scaledPixmap does, Normal, or the size a widget lays
    // out for could differ from that of the picture it then gets.
    QSize actualSize(const QSize& size, QIcon::Mode, QIcon::State state) override
    {
        return base_.actualSize(size, QIcon::Normal, state);
    }
    // Carries no display scale, so it draws for a ratio of 1. Callers that know their screen's
    // ratio reach scaledPixmap directly, as paint does.
    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override { return scaledPixmap(size, mode, state, 1.0); }

    // The one place where the tint is applied; pixmap and paint both end here. Nothing is cached
    // by the engine: the palette is read on each call, so after a change between a light and a
    // dark appearance the next picture has the new colour without the icon being made again.
    QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State state, qreal scale) override
    {
        QPixmap picture = base_.pixmap(size, scale, QIcon::Normal, state);
        // A painter cannot be opened on a null pixmap, so an icon without a picture for this
        // request goes back as it is.
        if (picture.isNull()) return picture;
        const QPalette palette = QGuiApplication::palette();
        // Selected takes the highlighted text colour, to be readable on the selection's
        // background. Disabled takes the button text of the disabled group, and the two remaining
        // modes, Normal and Active, take the button text of the active group.
        const QColor ink = mode == QIcon::Selected ? palette.color(QPalette::Active, QPalette::HighlightedText)
                                                   : palette.color(mode == QIcon::Disabled ? QPalette::Disabled : QPalette::Active,
                                                                   QPalette::ButtonText);
        QPainter painter(&picture);
        // SourceIn replaces the colour and keeps the picture's alpha as a mask. With an opaque
        // ink, a clear pixel stays clear, a solid one becomes pure ink, and an edge pixel of alpha
        // 128 becomes ink at alpha 128, so the smooth edges survive.
        painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
        // The painter works in device-independent units, so the rectangle is given in them too. A
        // picture of 32 by 32 pixels at ratio 2 measures 16 by 16 here, and filling that covers
        // every one of its pixels.
        painter.fillRect(QRect(QPoint(), picture.deviceIndependentSize().toSize()), ink);
        return picture;
    }

    // Called when the icon is painted straight into a widget or image. The picture is fitted to
    // the rectangle, so one that comes back in another size is stretched to fill it.
    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override
    {
        // The ratio of the surface being painted on decides how many pixels are asked for, which
        // keeps the icon sharp on a high-density screen. A painter without a device counts as
        // ratio 1.
        const qreal scale = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
        painter->drawPixmap(rect, scaledPixmap(rect.size(), mode, state, scale));
    }

private:
    // The icon as the theme draws it, never tinted itself: scaledPixmap colours a pixmap taken
    // from it, so one mode's ink cannot leak into the next request.
    QIcon base_;
};

} // namespace

namespace {

// Guards themeReading, both when it is started and when it is joined. The reading thread must
// never take this lock itself, because awaitSymbolTheme holds it while waiting for that thread to
// end.
std::mutex themeReadingMutex;
// Joinable from the moment the reading starts until someone waits for it. It must be joined before
// the process destroys its statics, since destroying a joinable std::thread ends the program; the
// destructor of SymbolThemeAside sees to that.
std::thread themeReading;

} // namespace

// Starts reading the theme in the background, so that the first icon asked for finds most of the
// work done. The object stands for the time in which that thread may run: it has to be kept alive
// for as long as the work should go on unawaited, as its end waits for the thread.
SymbolThemeAside::SymbolThemeAside()
{
    // Done on the calling thread and before the reading starts, because the reading looks in
    // whatever theme and folders are set at that moment. Started earlier, it could read the wrong
    // theme and leave the first real lookup as slow as before.
    installSymbolTheme();
    // Held over both the test and the assignment below, so two objects made at once cannot both
    // find no thread and both start one.
    std::lock_guard lock(themeReadingMutex);
    // A reading that nobody has joined yet is left alone, even if its work is done: assigning to a
    // joinable std::thread would end the program. After a join the thread is no longer joinable,
    // and a new object starts a new reading.
    if (themeReading.joinable()) return;
    themeReading = std::thread([] {
        // Shows up in debuggers and process listings. Linux allows 15 characters and the closing
        // zero; this name has 12, and a longer one than the limit would be refused and not set.
        pthread_setname_np(pthread_self(), "StartSymbols");
        // The first lookup reads the theme's index and checks its icon caches against their folders. The
        // icon engine plugin that draws the theme's scalable files is loaded (not instantiated) from Qt's
        // plugin folders; Qt's own loader then finds it loaded. Where it is missing this does nothing.
        const std::string_view first = entries.front().theme;
        (void)QIcon::hasThemeIcon(QString::fromLatin1(first.data(), static_cast<qsizetype>(first.size())));
        // The loader is a local object, but its end does not unload the library; only an explicit
        // unload would. The plugin therefore stays in memory for Qt's later use, after this thread
        // is gone.
        QPluginLoader scalable(QStringLiteral("iconengines/qsvgicon"));
        (void)scalable.load();
    });
}

// Blocks until the reading is finished, if no icon request has waited for it already. The thread
// therefore never outlives the object that covers it.
SymbolThemeAside::~SymbolThemeAside()
{
    awaitSymbolTheme();
}

// Returns at once when no reading was started or it was already joined, so it can be called before
// each lookup at the cost of one lock. It must not be called from the reading thread, which would
// then wait for itself; that rules out themeIcon and symbolIcon there as well.
void awaitSymbolTheme()
{
    // Kept during the join on purpose. A second caller waits here until the first has joined, then
    // finds the thread not joinable and goes on; without the lock both could try to join the same
    // thread.
    std::lock_guard lock(themeReadingMutex);
    if (themeReading.joinable()) themeReading.join();
}

// Finds an icon by its theme name: tinted by the palette if the name ends in "-symbolic", in its
// own colours if not, and from the style if the theme lacks it. A null style means the
// application's, and with no style at all the result is an empty icon.
QIcon themeIcon(const QString& name, QStyle::StandardPixmap fallback, const QStyle* style)
{
    // The reading thread works on the same theme data inside Qt, so it has to be finished before
    // this thread looks anything up. Moving this below hasThemeIcon would let both run in that
    // data at once.
    awaitSymbolTheme();
    installSymbolTheme();
    // Asked first because fromTheme returns an empty icon for an unknown name, and the caller
    // would then get no picture instead of the fallback.
    if (QIcon::hasThemeIcon(name)) {
        QIcon icon = QIcon::fromTheme(name);
        // The new QIcon takes ownership of the engine. The test on the name keeps full-colour
        // icons out of it, as the tint would turn them into flat shapes of one colour.
        if (name.endsWith(QLatin1String("-symbolic"))) return QIcon(new SymbolicIconEngine(std::move(icon)));
        return icon;
    }
    // The style's picture only where the theme lacks the icon: asking the style for it searches the
    // theme's parents for its own names, which cost more at the first screen than everything else it drew.
    if (!style) style = QApplication::style();
    // Not wrapped in the tinting engine, so the style's picture keeps the colours the style gave
    // it.
    return style ? style->standardIcon(fallback) : QIcon{};
}

// Lists the symbols in table order, which is sorted. The views point at string literals and stay
// valid for the whole run, so callers may keep them without copying.
std::vector<std::string_view> symbolNames()
{
    std::vector<std::string_view> names;
    names.reserve(entries.size());
    for (const auto& entry : entries)
        names.push_back(entry.symbol);
    return names;
}

// Gives the symbol as a flat shape in one colour, whatever the palette says. The same happens to
// pictures that come from the style, such as the file icon an unknown symbol gets: they too are
// reduced to their outline. The result is null when no picture could be had.
QPixmap symbolPixmap(std::string_view symbol, int size, const QColor& colour, qreal devicePixelRatio)
{
    // The size is in device-independent units and the ratio adds the pixels: 16 at ratio 2 asks
    // for up to 32 by 32. The icon may already carry the palette's ink at this point, which does
    // no harm, since only its alpha is used below.
    QPixmap pixmap = symbolIcon(symbol).pixmap(QSize(size, size), devicePixelRatio);
    if (pixmap.isNull())
        return pixmap;
    // Symbolic icons are drawn in one grey: only their shape is kept, in the caller's colour.
    QPainter painter(&pixmap);
    // The colour's own alpha counts as well: a half-transparent colour makes the whole symbol half
    // transparent, on top of its soft edges.
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    // Here the size is in pixels while the painter counts in device-independent units. At ratio 2
    // a pixmap of 32 pixels gets a rectangle of 32 units, or 64 pixels; the part beyond its edge
    // is clipped, and all of the pixmap is covered.
    painter.fillRect(QRect(QPoint(), pixmap.size()), colour);
    return pixmap;
}

// Makes an icon from finished pixmaps, so its colour is fixed when it is built. It does not follow
// a later palette change as the icons from symbolIcon do; a caller who wants a new colour has to
// build it again.
QIcon tintedSymbolIcon(std::string_view symbol, const QColor& colour)
{
    QIcon icon;
    // QIcon does not enlarge a pixmap beyond its own size, so several common sizes are added for
    // it to choose from and shrink. A request for 22, for example, can be served from the 24
    // picture. Null pixmaps are ignored by addPixmap, so a symbol without any picture ends as an
    // empty icon.
    for (const int size : {16, 20, 24, 32})
        icon.addPixmap(symbolPixmap(symbol, size, colour));
    return icon;
}

namespace {

// These three properties hold all that is needed to draw the label again, so no separate record
// has to be kept or cleaned up. This one also marks a label that already has its event filter.
constexpr const char* symbolProperty = "shownSymbol";
constexpr const char* symbolSizeProperty = "shownSymbolSize";
// Stores the palette role and not a colour, so that a redraw can look up what the role means in
// the label's new palette.
constexpr const char* symbolRoleProperty = "shownSymbolRole";

// Rebuilds the label's pixmap from its three properties and its present palette. The properties
// have to be set before the call, as showSymbol does; it takes no other input, so the event filter
// can call it with the label alone.
void drawSymbol(QLabel* label)
{
    const int size = label->property(symbolSizeProperty).toInt();
    const auto role = static_cast<QPalette::ColorRole>(label->property(symbolRoleProperty).toInt());
    // Keeps the bytes in a local variable because the string_view passed on below only points at
    // them. A view made from a temporary would be left dangling.
    const QByteArray symbol = label->property(symbolProperty).toByteArray();
    // The colour is taken from the active group, so the symbol does not fade when its window loses
    // the focus or the label is disabled. The label's own ratio is used, so the pixmap has the
    // pixels its screen needs.
    label->setPixmap(symbolPixmap(std::string_view(symbol.constData(), static_cast<std::size_t>(symbol.size())), size,
                                  label->palette().color(QPalette::Active, role), label->devicePixelRatioF()));
}

// Watches a label and redraws its symbol when the palette changes, since a pixmap has its colour
// baked in and would otherwise stay in the old one. It holds no state of its own; what to draw is
// read from the label.
class SymbolKeeper : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // The event reaches the label after its palette has been updated, so drawSymbol already
        // reads the new colours. The cast skips watched objects that are not labels.
        if (event->type() == QEvent::PaletteChange)
            if (auto* label = qobject_cast<QLabel*>(watched)) drawSymbol(label);
        // The event is only observed. Returning true would stop it here, and the label would miss
        // its own handling of the change.
        return false;
    }
};

} // namespace

// Shows a symbol on a label and keeps it in the colour of the given role. It can be called again
// on the same label to change the symbol, the size or the role; the newest values replace the old
// ones, and the filter installed the first time goes on serving them.
void showSymbol(QLabel* label, std::string_view symbol, int size, QPalette::ColorRole role)
{
    if (!label) return;
    // Must be read before the property is set below. Read afterwards it would be true on the very
    // first call, and the filter would never be installed.
    const bool kept = label->property(symbolProperty).isValid();
    // Copies the characters, because the property outlives this call and the caller's view may
    // not.
    label->setProperty(symbolProperty, QByteArray(symbol.data(), static_cast<qsizetype>(symbol.size())));
    label->setProperty(symbolSizeProperty, size);
    label->setProperty(symbolRoleProperty, static_cast<int>(role));
    // The label is the parent and deletes the keeper with itself. Only the first call installs
    // one; a new one on each call would pile up, and every palette change would redraw the symbol
    // that many times.
    if (!kept) label->installEventFilter(new SymbolKeeper(label));
    // The filter acts only on later palette changes, so the first picture, and that of each new
    // call, is drawn here.
    drawSymbol(label);
}

// Looks only in the table, not in the theme, so a name it returns may still be absent from the
// theme in force. An unknown symbol gives an empty view; other results stay valid for the whole
// run.
std::string_view symbolThemeName(std::string_view symbol)
{
    const SymbolEntry* entry = find(symbol);
    return entry ? entry->theme : std::string_view{};
}

// Without a desktop session (Xvfb, ssh -X, offscreen) the platform names no icon theme; Adwaita, which the
// project installs, stands in rather than the style's coarser pictures.
void installSymbolTheme()
{
    // The initialiser of a local static runs once, on the first call, and other threads that
    // arrive meanwhile wait for it. Later calls cost next to nothing, which is why each lookup can
    // make one, but a theme name that changes afterwards is not looked at again.
    static const bool once = [] {
        // Any real theme chosen by the desktop is kept. "hicolor" counts as no choice, because it
        // is the common fallback that other themes build on and is not a full set of icons itself.
        if (!QIcon::themeName().isEmpty() && QIcon::themeName() != QLatin1String("hicolor"))
            return true;
        // Such platforms search only the resources, not the XDG data folders.
        QStringList paths = QIcon::themeSearchPaths();
        // Folders found here go behind the existing paths, so what was already searched keeps its
        // precedence. One that is listed already is not added a second time.
        for (const QString& folder :
             QStandardPaths::locateAll(QStandardPaths::GenericDataLocation, QStringLiteral("icons"), QStandardPaths::LocateDirectory))
            if (!paths.contains(folder))
                paths.append(folder);
        QIcon::setThemeSearchPaths(paths);
        // Set together with the folders, so that the name can be resolved: the theme's index is
        // looked for in the search paths. When SymbolThemeAside calls this, both are in place
        // before its thread makes the first lookup.
        QIcon::setThemeName(QStringLiteral("Adwaita"));
        return true;
    }();
    (void)once;
}

// Goes from a symbol to its table row and from there to themeIcon, which chooses between the theme
// and the row's fallback. An unknown symbol gives the style's plain file icon, so a mistyped name
// shows as a file and not as a gap.
QIcon symbolIcon(std::string_view symbol, const QStyle* style)
{
    // Repeated in themeIcon, but needed here for the unknown symbol, which returns before that
    // call: the style may itself search the theme for its standard picture. The second call in
    // themeIcon then returns at once.
    awaitSymbolTheme();
    installSymbolTheme();
    const SymbolEntry* entry = find(symbol);
    if (!style)
        style = QApplication::style();
    // Only when there is no style either is the icon empty, so callers still have to expect a null
    // pixmap from it.
    if (!entry)
        return style ? style->standardIcon(QStyle::SP_FileIcon) : QIcon{};
    // The length is passed because a string_view need not end in a zero. The style is already
    // resolved here, so themeIcon uses the same one for the fallback.
    return themeIcon(QString::fromLatin1(entry->theme.data(), static_cast<qsizetype>(entry->theme.size())), entry->fallback,
                     style);
}

} // namespace Korvane
