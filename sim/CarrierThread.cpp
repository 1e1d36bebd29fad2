/*
 * Runs a serving step over and over on one thread, until Stop sets the flag and raises the wake-up
 * or a step returns false.
 */
#include "sim/CarrierThread.h"

namespace kolvra {

bool CCarrierThread::Start(std::function<bool()> step)
{
    // A thread that ended on a failed step stays joinable until Stop, so Start refuses then too.
    if (m_Thread.joinable())
        return false;
    m_Stop = false;
    m_Failed = false;
    m_Thread = std::thread([this, step = std::move(step)] {
        while (!m_Stop) {
            if (!step()) {
                m_Failed = true;
                return;
            }
        }
    });
    return true;
}

void CCarrierThread::Stop()
{
    m_Stop = true;
    m_WakeUp.Raise();
    if (m_Thread.joinable())
        m_Thread.join();
}

} // namespace kolvra
