/*
 * Routes every file dialog through one replaceable handler: ShowFileDialog calls the installed
 * handler when it holds a function, else runs a modal QFileDialog built from the options;
 * SetFileDialogHandler swaps it and hands back the old one.
 */
#include "app/FileDialog.h"

#include <QFileDialog>
#include <QFileInfo>

#include <utility>

namespace kolvra {

namespace {

FileDialogHandler& CurrentFileDialogHandler()
{
    static FileDialogHandler handler;
    return handler;
}

QString ShowQtFileDialog(const FileDialogOptions& options)
{
    const bool save = options.kind == FileDialogKind::Save;
    QFileDialog dialog(options.owner, options.title);
    dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dialog.setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    dialog.setDefaultSuffix(options.defaultSuffix);
    dialog.setNameFilters(options.nameFilters);
    // A negative or too-large index keeps the dialog's own default filter, e.g. index 2 with two
    // filters.
    if (options.selectedFilter >= 0 && options.selectedFilter < options.nameFilters.size())
        dialog.selectNameFilter(options.nameFilters[options.selectedFilter]);
    const QFileInfo initial(options.initialPath);
    dialog.setDirectory(initial.absolutePath());
    dialog.selectFile(initial.fileName());
    // Cancel, or acceptance with no file, yields the empty string callers read as cancelled.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    return dialog.selectedFiles().first();
}

} // namespace

QString ShowFileDialog(const FileDialogOptions& options)
{
    const FileDialogHandler& handler = CurrentFileDialogHandler();
    return handler ? handler(options) : ShowQtFileDialog(options);
}

FileDialogHandler SetFileDialogHandler(FileDialogHandler handler)
{
    return std::exchange(CurrentFileDialogHandler(), std::move(handler));
}

} // namespace kolvra
