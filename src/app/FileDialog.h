#pragma once

#include <QString>
#include <QStringList>

#include <functional>

class QWidget;

namespace kolvra {

enum class FileDialogKind { Open, Save };

// One standard file dialog. An open dialog demands an existing file; a save dialog asks before
// replacing an existing file. Neither changes the current directory.
struct FileDialogOptions {
    QWidget* owner = nullptr;
    FileDialogKind kind = FileDialogKind::Open;
    QString title;
    QString initialPath;     // the file the dialog starts with, in its folder
    QString defaultSuffix;   // added to a name typed without one; without the point
    QStringList nameFilters; // "Text files (*.txt)"
    int selectedFilter = 0;  // the filter selected at first, an index into nameFilters
};

// Every file dialog of the program goes through here, so tests can answer it and check what it
// asked. Returns the chosen path, or an empty string when the user cancelled.
QString ShowFileDialog(const FileDialogOptions& options);

using FileDialogHandler = std::function<QString(const FileDialogOptions&)>;
// Replaces how file dialogs are shown and returns the handler before; an empty handler brings
// back the real dialogs. Used from the user-interface thread only.
FileDialogHandler SetFileDialogHandler(FileDialogHandler handler);

} // namespace kolvra
