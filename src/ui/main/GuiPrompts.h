#pragma once

#include "ui/main/engine/UserPrompts.h"

class QWidget;

namespace kolvra {

// The engine's prompts as real windows owned by the main window: the program's message boxes
// and file dialogs (which tests answer through their handlers) and the system's bell.
class GuiPrompts : public UserPrompts {
public:
    explicit GuiPrompts(QWidget* owner) : m_pOwner(owner) {}

    int MessageBox(const PromptBox& box) override;
    std::optional<std::string> OpenFile(const FileDialogRequest& request) override;
    std::optional<std::string> SaveFile(const FileDialogRequest& request) override;
    void Beep() override;

private:
    std::optional<std::string> FileDialog(const FileDialogRequest& request, bool save);

    QWidget* m_pOwner;
};

} // namespace kolvra
