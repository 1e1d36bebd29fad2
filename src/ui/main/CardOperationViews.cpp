/*
 * Opens the card operations' views as modal dialogs over the owner window and registers this
 * object as the engine's statistics, expansion information and SAR test seams. Each view lives on
 * the stack for one exec call. The SAR notice window instead lives inside the returned pointer, so
 * the caller decides how long it exists.
 */
#include "ui/main/CardOperationViews.h"

#include "ui/config/ExpInfoDlg.h"
#include "ui/config/StatsDlg.h"
#include "ui/main/NoticeWnd.h"
#include "ui/main/SarTestDlg.h"
#include "ui/main/engine/UserPrompts.h"

namespace kolvra {

namespace {

class ShownNotice : public SarTestPrompt::Notice {
public:
    ShownNotice(const std::string& text, QWidget* owner) : m_Window(QString::fromStdString(text), owner) {}

private:
    CNoticeWnd m_Window;
};

} // namespace

CCardOperationViews::CCardOperationViews(QWidget* owner) : m_Owner(owner) {}

void CCardOperationViews::RegisterWith(UserPrompts& prompts)
{
    // The same object fills all three seams, so it must stay alive while the prompts can still
    // call it.
    prompts.Dialogs().Set<StatsViewer>(this);
    prompts.Dialogs().Set<ExpansionInfoViewer>(this);
    prompts.Dialogs().Set<SarTestPrompt>(this);
}

void CCardOperationViews::ShowStats(const StatsRecord& stats)
{
    CStatsDlg view(stats, m_Owner);
    view.exec();
}

void CCardOperationViews::ShowExpansionInfo(std::span<const std::uint8_t> info)
{
    CExpInfoDlg view(info, m_Owner);
    view.exec();
}

std::optional<SarTestChoice> CCardOperationViews::AskSarTest()
{
    CSarTestDlg dialog(m_Owner);
    // Any ending other than Accepted, such as Cancel or closing the window, counts as no choice.
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    return dialog.Choice();
}

std::unique_ptr<SarTestPrompt::Notice> CCardOperationViews::ShowNotice(const std::string& text)
{
    return std::make_unique<ShownNotice>(text, m_Owner);
}

} // namespace kolvra
