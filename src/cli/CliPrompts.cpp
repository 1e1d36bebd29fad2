/*
 * Turns the engine's prompts into lines on standard error. Each message box counts as a failure
 * and keeps its joined text for LastFailure.
 */
#include "cli/CliPrompts.h"

namespace kolvra {

namespace {

// A box's lines joined into one line of standard error.
std::string OneLine(const std::string& text)
{
    // Each newline becomes one space, unless it would be leading or doubled: "Card busy.\nTry
    // again" gives "Card busy. Try again".
    std::string line;
    for (char c : text) {
        if (c != '\n')
            line += c;
        else if (!line.empty() && line.back() != ' ')
            line += ' ';
    }
    return line;
}

} // namespace

CliPrompts::CliPrompts(std::ostream& err, std::string command) : m_Err(err), m_Command(std::move(command)) {}

int CliPrompts::MessageBox(const PromptBox& box)
{
    ++m_nFailures;
    m_LastFailure = OneLine(box.text);
    Report(m_LastFailure);
    // The cautious answer: Ok for an Ok box, No for a yes/no question, and Cancel for anything
    // else.
    switch (box.buttons) {
    case MessageButtons::Ok: return IdOk;
    case MessageButtons::YesNo: return IdNo;
    default: return IdCancel;
    }
}

std::optional<std::string> CliPrompts::OpenFile(const FileDialogRequest&)
{
    return std::nullopt;
}

std::optional<std::string> CliPrompts::SaveFile(const FileDialogRequest&)
{
    return std::nullopt;
}

void CliPrompts::Report(const std::string& text)
{
    m_Err << "kolvra-cli " << m_Command << ": " << (m_Subject.empty() ? "" : m_Subject + ": ") << text << '\n';
}

} // namespace kolvra
