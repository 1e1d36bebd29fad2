#pragma once

#include "ui/main/engine/UserPrompts.h"

#include <ostream>
#include <string>

namespace kolvra {

// The engine's user prompts answered from the command line: nobody is there to read a message
// box, so its text goes to standard error ("kolvra-cli COMMAND: CARD: text") and counts as a
// failure; a question is answered with its cautious choice (Cancel, No). File dialogs are never
// needed (paths come from the command line) and are cancelled.
class CliPrompts : public UserPrompts {
public:
    CliPrompts(std::ostream& err, std::string command);

    int MessageBox(const PromptBox& box) override;
    std::optional<std::string> OpenFile(const FileDialogRequest& request) override;
    std::optional<std::string> SaveFile(const FileDialogRequest& request) override;
    void Beep() override {}

    // The card the engine is working on, named in the messages; empty: none.
    void SetSubject(std::string subject) { m_Subject = std::move(subject); }
    const std::string& Subject() const { return m_Subject; }
    // Writes "kolvra-cli COMMAND: [CARD: ]text" to standard error.
    void Report(const std::string& text);
    // How many message boxes the engine showed so far.
    int Failures() const { return m_nFailures; }
    // The text of the last of them, on one line.
    const std::string& LastFailure() const { return m_LastFailure; }

private:
    std::ostream& m_Err;
    const std::string m_Command;
    std::string m_Subject;
    int m_nFailures = 0;
    std::string m_LastFailure;
};

} // namespace kolvra
