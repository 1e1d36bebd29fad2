#pragma once

#include "ui/main/engine/UserPrompts.h"

#include <deque>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace kolvra {

// A box as a failing expectation shows it: its caption and text, not its bytes.
inline void PrintTo(const PromptBox& box, std::ostream* out)
{
    *out << '[' << box.caption << "] " << box.text;
}

} // namespace kolvra

namespace kolvra::test {

// Answers the engine's questions for a test and keeps them. A message box gets the next queued
// answer, else its default button (else OK, or Yes for Yes/No boxes); a file dialog gets the next
// queued path, else it is cancelled. Modal dialogs are registered in Dialogs() by the test.
class FakeUserPrompts : public UserPrompts {
public:
    void QueueAnswers(std::initializer_list<int> answers) { m_Answers.insert(m_Answers.end(), answers); }
    void QueuePaths(std::initializer_list<std::optional<std::string>> paths) { m_Paths.insert(m_Paths.end(), paths); }

    const std::vector<PromptBox>& Boxes() const { return m_Boxes; }
    const std::vector<FileDialogRequest>& FileDialogs() const { return m_FileDialogs; }
    int Beeps() const { return m_nBeeps; }

    int MessageBox(const PromptBox& box) override
    {
        m_Boxes.push_back(box);
        if (!m_Answers.empty()) {
            const int answer = m_Answers.front();
            m_Answers.pop_front();
            return answer;
        }
        if (box.defaultButton != 0)
            return box.defaultButton;
        const bool yesNo = box.buttons == MessageButtons::YesNo || box.buttons == MessageButtons::YesNoCancel;
        return yesNo ? IdYes : IdOk;
    }
    std::optional<std::string> OpenFile(const FileDialogRequest& request) override { return NextPath(request); }
    std::optional<std::string> SaveFile(const FileDialogRequest& request) override { return NextPath(request); }
    void Beep() override { ++m_nBeeps; }

private:
    std::optional<std::string> NextPath(const FileDialogRequest& request)
    {
        m_FileDialogs.push_back(request);
        if (m_Paths.empty())
            return std::nullopt;
        std::optional<std::string> path = m_Paths.front();
        m_Paths.pop_front();
        return path;
    }

    std::deque<int> m_Answers;
    std::deque<std::optional<std::string>> m_Paths;
    std::vector<PromptBox> m_Boxes;
    std::vector<FileDialogRequest> m_FileDialogs;
    int m_nBeeps = 0;
};

} // namespace kolvra::test
