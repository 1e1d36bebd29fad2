#pragma once

#include "ui/main/engine/CardOperationDialogs.h"

#include <QPointer>

class QWidget;

namespace kolvra {

class UserPrompts;

// The window's side of the card operations' dialogs: the Statistics and Expansion Information
// views, the SAR Test dialog and its notice, all modal over the main window.
class CCardOperationViews : public StatsViewer, public ExpansionInfoViewer, public SarTestPrompt {
public:
    explicit CCardOperationViews(QWidget* owner);

    // Makes these the dialogs the engine opens; they must outlive the prompts' use of them.
    void RegisterWith(UserPrompts& prompts);

    void ShowStats(const StatsRecord& stats) override;
    void ShowExpansionInfo(std::span<const std::uint8_t> info) override;
    std::optional<SarTestChoice> AskSarTest() override;
    std::unique_ptr<Notice> ShowNotice(const std::string& text) override;

private:
    QPointer<QWidget> m_Owner;
};

} // namespace kolvra
