#pragma once

#include "app/FileDialog.h"

#include <deque>
#include <vector>

namespace kolvra::test {

// Answers every file dialog while it lives and keeps what each one asked:
//
//     FileDialogRecorder dialogs;                 // every dialog is cancelled
//     dialogs.QueueAnswers({path, ""});           // the next dialogs choose these ("" cancels)
//     ... code under test ...
//     ASSERT_EQ(dialogs.Shown().size(), 1u);
//     EXPECT_EQ(dialogs.Shown()[0].title, "Select Configuration File");
class FileDialogRecorder {
public:
    FileDialogRecorder()
        : m_Previous(SetFileDialogHandler([this](const FileDialogOptions& options) { return Answer(options); }))
    {
    }
    ~FileDialogRecorder() { SetFileDialogHandler(m_Previous); }
    FileDialogRecorder(const FileDialogRecorder&) = delete;
    FileDialogRecorder& operator=(const FileDialogRecorder&) = delete;

    void QueueAnswers(std::initializer_list<QString> paths) { m_Answers.insert(m_Answers.end(), paths); }
    const std::vector<FileDialogOptions>& Shown() const { return m_Shown; }

private:
    QString Answer(const FileDialogOptions& options)
    {
        m_Shown.push_back(options);
        if (m_Answers.empty())
            return {};
        QString path = m_Answers.front();
        m_Answers.pop_front();
        return path;
    }

    FileDialogHandler m_Previous;
    std::deque<QString> m_Answers;
    std::vector<FileDialogOptions> m_Shown;
};

} // namespace kolvra::test
