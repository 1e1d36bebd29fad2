#pragma once

// The modal views and dialogs the card operations open, one seam each (see UserPrompts.h): the
// window registers its Qt dialogs, kolvra-cli prints or answers, tests script them. Plain C++.

#include "protocol/SarTest.h"
#include "protocol/StatsRecord.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

namespace kolvra {

// "Zephralink Card Statistics", shown modally on a copy of the card's statistics.
class StatsViewer {
public:
    virtual ~StatsViewer() = default;
    virtual void ShowStats(const StatsRecord& stats) = 0;
};

// "Card Expansion Information", shown modally on the bytes the card sent.
class ExpansionInfoViewer {
public:
    virtual ~ExpansionInfoViewer() = default;
    virtual void ShowExpansionInfo(std::span<const std::uint8_t> info) = 0;
};

// The SAR test: the "SAR Test" dialog with its access code, and the notice that the test began.
class SarTestPrompt {
public:
    // A notice on the screen while the object lives.
    class Notice {
    public:
        virtual ~Notice() = default;
    };

    virtual ~SarTestPrompt() = default;
    // The frequency and duration chosen; nothing when the user cancelled.
    virtual std::optional<SarTestChoice> AskSarTest() = 0;
    virtual std::unique_ptr<Notice> ShowNotice(const std::string& text) = 0;
};

} // namespace kolvra
