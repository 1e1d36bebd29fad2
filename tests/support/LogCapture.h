#pragma once

#include <string>
#include <vector>

namespace kolvra::test {

// Points the process log at a fresh temporary file for the life of the object, so a test can
// check which lines were written; closes the log and removes the file afterwards. The log is
// process-wide: one capture at a time.
//
//     LogCapture log;                      // debug level: everything is written
//     ... code under test ...
//     EXPECT_THAT(log.Messages("SerialServiceThread"), Contains("D Read timed out"));
class LogCapture {
public:
    explicit LogCapture(int level = 3);
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::string Text() const;
    // Every line written under the function label, as its level letter, a blank and the message
    // ("D Command too short; rejected"); continuation lines (hex dump rows) carry a blank letter.
    std::vector<std::string> Messages(const std::string& function) const;

private:
    std::string m_Path;
};

} // namespace kolvra::test
