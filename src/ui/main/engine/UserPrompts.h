#pragma once

#include "app/MessageBoxKinds.h"

#include <map>
#include <optional>
#include <string>
#include <typeindex>
#include <vector>

namespace kolvra {

// One message box as the engine asks for it; the answer is a MessageResult.
struct PromptBox {
    std::string text;
    std::string caption;
    MessageIcon icon = MessageIcon::None;
    MessageButtons buttons = MessageButtons::Ok;
    int defaultButton = 0; // a MessageResult; 0 is the first button
};

// A standard file dialog (as app/FileDialog.h shows it): an open dialog demands an existing
// file, a save dialog asks before replacing one; neither changes the current directory.
struct FileDialogRequest {
    std::string title;
    std::string initialPath;
    std::string defaultSuffix;            // added to a name typed without one; without the point
    std::vector<std::string> nameFilters; // "Direct firmware images (*.rom)"
    int selectedFilter = 0;               // index into nameFilters
};

// The modal dialogs the engine opens, one seam each, found by their seam type. A seam is a small
// abstract class of its own file (CardConfigEditor of config/CardConfigEdit.h is one); whoever
// builds the engine's surroundings (the window, kolvra-cli, a test) registers an implementation:
//
//     prompts.Dialogs().Set<CardConfigEditor>(&editor);          // the window or a test
//     if (CardConfigEditor* editor = Prompts().Dialogs().Get<CardConfigEditor>()) ...
//
// Get gives null when nothing was registered; the caller treats that as a cancelled dialog.
class DialogSeams {
public:
    template <class Seam>
    void Set(Seam* implementation)
    {
        m_Seams[std::type_index(typeid(Seam))] = implementation;
    }

    template <class Seam>
    Seam* Get() const
    {
        auto found = m_Seams.find(std::type_index(typeid(Seam)));
        return found == m_Seams.end() ? nullptr : static_cast<Seam*>(found->second);
    }

private:
    std::map<std::type_index, void*> m_Seams;
};

// Everything the engine asks of the user: message boxes, file dialogs, the short beep and the
// modal dialogs. The window shows real ones; kolvra-cli answers from its command line; tests
// record the questions and answer them.
class UserPrompts {
public:
    virtual ~UserPrompts() = default;

    virtual int MessageBox(const PromptBox& box) = 0;
    // The chosen path, or nothing when the user cancelled.
    virtual std::optional<std::string> OpenFile(const FileDialogRequest& request) = 0;
    virtual std::optional<std::string> SaveFile(const FileDialogRequest& request) = 0;
    // The short warning sound of a command the interface refused (1200 Hz for 10 ms where the
    // platform can choose; the system's bell otherwise).
    virtual void Beep() = 0;

    DialogSeams& Dialogs() { return m_Dialogs; }

private:
    DialogSeams m_Dialogs;
};

} // namespace kolvra
