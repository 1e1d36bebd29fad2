/*
 * Carries out the Card Configuration dialog's save to a file and restore from a file: choose a
 * path, call the saved-file functions, and on failure log the result and show a box.
 * ChooseConfigFile picks either the default name or a file dialog, depending on the
 * ConfigFileDialogs option. Both actions use it, and both tell the user only about failures, so a
 * successful save is silent.
 */
#include "ui/config/ConfigFileActions.h"

#include "app/FileDialog.h"
#include "app/Log.h"
#include "app/MessageBox.h"
#include "app/Options.h"
#include "config/SavedConfigFile.h"

#include <QDir>
#include <QFile>

#include <optional>
#include <string>

namespace kolvra {

namespace {

// The file to use: the default name when the file dialogs are off, else the user's choice;
// nothing when the user cancelled.
std::optional<std::string> ChooseConfigFile(QWidget* owner, FileDialogKind kind, const SavedConfigKind& saved)
{
    const std::string defaultName = saved.DefaultFileName();
    if (!Options().ConfigFileDialogs)
        return defaultName;
    const QString extension = QString::fromStdString(saved.Extension());
    FileDialogOptions options;
    options.owner = owner;
    options.kind = kind;
    options.title = "Select Configuration File";
    options.initialPath = QDir::current().filePath(QString::fromStdString(defaultName));
    // The extension is taken to start with a dot, as the "*%1" filter below also assumes, so
    // mid(1) drops the dot for the default suffix.
    options.defaultSuffix = extension.mid(1);
    options.nameFilters = {QString("Configuration files (*%1)").arg(extension), "All files (*.*)"};
    const QString chosen = ShowFileDialog(options);
    if (chosen.isEmpty())
        return std::nullopt;
    // encodeName gives the chosen name in the file system's local encoding, as the std::string
    // file functions expect.
    return QFile::encodeName(chosen).toStdString();
}

void LogRefusal(const char* function, const std::string& path, SavedConfigResult result, const std::string& why = {})
{
    // The ": " separator is written only when a reason is given, so a refusal without one ends
    // with the result text.
    KLOG(LogWarning, function, "%s: %s%s%s", path.c_str(), SavedConfigResultText(result), why.empty() ? "" : ": ",
         why.c_str());
}

} // namespace

void SaveConfigToFile(QWidget* owner, const CardConfigEdit& edit)
{
    const std::optional<std::string> path = ChooseConfigFile(owner, FileDialogKind::Save, SavedConfigKindOf(edit));
    if (!path)
        return;
    std::string whyNotWritten;
    const SavedConfigResult result = SaveConfigFile(*path, edit, &whyNotWritten);
    if (result == SavedConfigResult::Ok)
        return;
    LogRefusal("CCardCfgDlg::OnSaveToFile", *path, result, whyNotWritten);
    ShowMessageBox({owner, "Unable to write saved configuration file.", "Failed", MessageIcon::Error});
}

bool RestoreConfigFromFile(QWidget* owner, CardConfigEdit& edit)
{
    const std::optional<std::string> path = ChooseConfigFile(owner, FileDialogKind::Open, SavedConfigKindOf(edit));
    if (!path)
        return false;
    const SavedConfigResult result = RestoreConfigFile(*path, edit);
    if (result == SavedConfigResult::Ok)
        return true;
    LogRefusal("CCardCfgDlg::OnRestoreFromFile", *path, result);
    ShowMessageBox({owner, "Unable to restore configuration data;\r\nfile is missing, unreadable, or corrupt.", "Failed",
                    MessageIcon::Error});
    return false;
}

} // namespace kolvra
