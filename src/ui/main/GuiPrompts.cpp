/*
 * Turns the engine's prompt requests into the program's message box and file dialogs, all owned by
 * the window given at construction. Open and save share FileDialog, which converts the request's
 * strings to Qt; the two differ only in the dialog kind.
 */
#include "ui/main/GuiPrompts.h"

#include "app/FileDialog.h"
#include "app/MessageBox.h"

#include <QApplication>

namespace kolvra {

int GuiPrompts::MessageBox(const PromptBox& box)
{
    return ShowMessageBox({m_pOwner, QString::fromStdString(box.text), QString::fromStdString(box.caption), box.icon,
                           box.buttons, box.defaultButton});
}

std::optional<std::string> GuiPrompts::OpenFile(const FileDialogRequest& request)
{
    return FileDialog(request, false);
}

std::optional<std::string> GuiPrompts::SaveFile(const FileDialogRequest& request)
{
    return FileDialog(request, true);
}

std::optional<std::string> GuiPrompts::FileDialog(const FileDialogRequest& request, bool save)
{
    FileDialogOptions options;
    options.owner = m_pOwner;
    options.kind = save ? FileDialogKind::Save : FileDialogKind::Open;
    options.title = QString::fromStdString(request.title);
    options.initialPath = QString::fromStdString(request.initialPath);
    options.defaultSuffix = QString::fromStdString(request.defaultSuffix);
    // Filters keep their order, except that the one at selectedFilter moves to the front. For
    // example, A,B,C with selectedFilter 2 become C,A,B, while an index of 0 or one out of range
    // leaves them as given.
    for (const std::string& filter : request.nameFilters)
        options.nameFilters << QString::fromStdString(filter);
    // The dialog preselects its first filter.
    if (request.selectedFilter > 0 && request.selectedFilter < options.nameFilters.size())
        options.nameFilters.move(request.selectedFilter, 0);
    const QString path = ShowFileDialog(options);
    // An empty path from the dialog is reported to the engine as no choice.
    if (path.isEmpty())
        return std::nullopt;
    return path.toStdString();
}

void GuiPrompts::Beep()
{
    // Qt gives the system's bell; it cannot choose a pitch or a length.
    QApplication::beep();
}

} // namespace kolvra
