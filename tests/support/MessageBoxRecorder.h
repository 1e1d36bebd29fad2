#pragma once

#include "app/MessageBox.h"

#include <deque>
#include <vector>

namespace kolvra::test {

// Answers every message box while it lives and keeps what each one showed:
//
//     MessageBoxRecorder boxes;            // every box answered with its default (or OK)
//     boxes.QueueAnswers({IdYes, IdNo});   // the next boxes get these answers, in order
//     ... code under test ...
//     ASSERT_EQ(boxes.Shown().size(), 1u);
//     EXPECT_EQ(boxes.Shown()[0].caption, "Error");
class MessageBoxRecorder {
public:
    MessageBoxRecorder()
        : m_Previous(SetMessageBoxHandler([this](const MessageBoxRequest& request) { return Answer(request); }))
    {
    }
    ~MessageBoxRecorder() { SetMessageBoxHandler(m_Previous); }
    MessageBoxRecorder(const MessageBoxRecorder&) = delete;
    MessageBoxRecorder& operator=(const MessageBoxRecorder&) = delete;

    void QueueAnswers(std::initializer_list<int> answers) { m_Answers.insert(m_Answers.end(), answers); }
    const std::vector<MessageBoxRequest>& Shown() const { return m_Shown; }

private:
    int Answer(const MessageBoxRequest& request)
    {
        m_Shown.push_back(request);
        if (!m_Answers.empty()) {
            int answer = m_Answers.front();
            m_Answers.pop_front();
            return answer;
        }
        if (request.defaultButton != 0)
            return request.defaultButton;
        switch (request.buttons) {
        case MessageButtons::YesNo:
        case MessageButtons::YesNoCancel: return IdYes;
        default: return IdOk;
        }
    }

    MessageBoxHandler m_Previous;
    std::deque<int> m_Answers;
    std::vector<MessageBoxRequest> m_Shown;
};

} // namespace kolvra::test
