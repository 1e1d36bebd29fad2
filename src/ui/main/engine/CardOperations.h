#pragma once

#include "ui/main/engine/Engine.h"

#include <cstdint>

namespace kolvra {

// The request/response operations on one card: read its configuration, its statistics or its
// expansion information, and write its configuration back with verification; and the SAR test.
// Each operation is driven only by posted messages and timers: a request sends one command and
// arms a time-out timer numbered like the request; the dispatcher takes the card's reply, stores
// it in the card's CUnit and posts the response; a time-out sends the request again until the
// method's retry budget is spent, then the operation's fail box tells the user. A write ends
// with a reset of the card and its removal from the list, so that discovery finds it again with
// its new parameters.
//
// All operations share the current unit key: starting one moves the retries and the reply
// matching of every pending one to its card.
class CardOperations : public EnginePart {
public:
    explicit CardOperations(Engine& engine);

    // "Stats", "Info" and "SAR Test" ("Config" is the card list's, CardListActions::OnEditCard).
    void OnGetStatistics();
    void OnGetExpInfo();
    void OnSarTest();

private:
    // The four operations, each with its own retry counter.
    enum Op { GetCfg, GetStats, GetExpInfo, SetCfg, OpCount };
    enum class Stage { Basic = 0, Extended = 1 };
    // One read operation's fixed data.
    struct Read {
        Op op;
        const char* operation;
        std::uint32_t request; // also the number of its time-out timer
        std::uint32_t fail;
        bool OperationState::*pending;
        int baseMs;
    };
    static const Read kReads[3];

    void OnReadRequest(const Read& read, std::uintptr_t wParam, std::intptr_t lParam);
    void OnSetCfgRequestN(Stage stage, std::intptr_t lParam);
    void OnTimer(std::uint32_t timerId, bool OperationState::*pending);
    void OnGetCfgResponse();
    void OnGetStatsResponse();
    void OnGetExpInfoResponse();
    void OnSetCfgResponse(Stage stage);
    void OnFail(const char* operation, const char* text, std::uintptr_t wParam, std::intptr_t lParam);

    // The card the unit key names, or null after the error line "Cannot locate unit %s".
    CUnit* LocateUnit(const char* operation, UnitKey key);
    // Retry bookkeeping of a request: true when the request may go out (a first try, or a retry
    // within the method's budget); otherwise the pending flag is cleared and failMessage posted.
    bool TakeTry(Op op, std::intptr_t lParam, bool OperationState::*pending, std::uint32_t failMessage);
    // The start of every response: its timer killed, the arrow cursor back, the log line.
    void BeginResponse(const char* operation, std::uint32_t timerId);
    // The first try of a button's request, for the selected row (network) or the first row.
    void PostFirstTry(std::uint32_t message);

    Engine& m_Engine;
    int m_Retries[OpCount] = {};
};

} // namespace kolvra
