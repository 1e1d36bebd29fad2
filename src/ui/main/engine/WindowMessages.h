#pragma once

// The numbers of the main window's posted messages and of its timers. Each message is the
// platform's first user message number plus an offset; a request's time-out timer carries the
// number of its request message.

#include "platform/MessageTarget.h"

#include <cstdint>

namespace kolvra {

// Posted by the service thread after each message it put on the inbound queue (wParam: the
// inbound count, not used; lParam 0).
inline constexpr std::uint32_t WM_KOLVRA_WNMP_MSG = WM_USER + 1;
// Posted by the network service thread on failure (wParam 1 receive failed, 2 capture buffer
// corrupt; lParam error data).
inline constexpr std::uint32_t WM_KOLVRA_INTF_ERROR = WM_USER + 2;

// Card operations: wParam unit key (requests) or 0; lParam 0 first try, 1 retry.
inline constexpr std::uint32_t WM_KOLVRA_GETCFG_REQUEST = WM_USER + 4;
inline constexpr std::uint32_t WM_KOLVRA_GETCFG_RESPONSE = WM_USER + 5;
inline constexpr std::uint32_t WM_KOLVRA_GETCFG_FAIL = WM_USER + 6;
inline constexpr std::uint32_t WM_KOLVRA_SETCFG_REQUEST0 = WM_USER + 7;
inline constexpr std::uint32_t WM_KOLVRA_SETCFG_REQUEST1 = WM_USER + 8;
inline constexpr std::uint32_t WM_KOLVRA_SETCFG_RESPONSE0 = WM_USER + 9;
inline constexpr std::uint32_t WM_KOLVRA_SETCFG_RESPONSE1 = WM_USER + 10;
inline constexpr std::uint32_t WM_KOLVRA_SETCFG_FAIL = WM_USER + 11;
inline constexpr std::uint32_t WM_KOLVRA_GETSTATS_REQUEST = WM_USER + 12;
inline constexpr std::uint32_t WM_KOLVRA_GETSTATS_RESPONSE = WM_USER + 13;
inline constexpr std::uint32_t WM_KOLVRA_GETSTATS_FAIL = WM_USER + 14;
inline constexpr std::uint32_t WM_KOLVRA_GETEXPINFO_REQUEST = WM_USER + 15;
inline constexpr std::uint32_t WM_KOLVRA_GETEXPINFO_RESPONSE = WM_USER + 16;
inline constexpr std::uint32_t WM_KOLVRA_GETEXPINFO_FAIL = WM_USER + 17;

// Firmware update: wParam unit key, lParam 0 start / non-zero next block.
inline constexpr std::uint32_t WM_KOLVRA_FWUPDATE_REQUEST = WM_USER + 18;
inline constexpr std::uint32_t WM_KOLVRA_FWUPDATE_RESPONSE = WM_USER + 19;
inline constexpr std::uint32_t WM_KOLVRA_FWUPDATE_FAIL = WM_USER + 20;
inline constexpr std::uint32_t WM_KOLVRA_FWUPDATE_CANCEL = WM_USER + 21;
// Posted by the direct flash worker: wParam step code, lParam value.
inline constexpr std::uint32_t WM_KOLVRA_FWUPDATE_DIRECT = WM_USER + 22;

// Timers. The request time-outs use their request's number.
inline constexpr std::uint32_t ID_TIMER_DISCOVER = WM_USER + 3; // single-card discovery
inline constexpr std::uint32_t ID_TIMER_GETCFG = WM_KOLVRA_GETCFG_REQUEST;
inline constexpr std::uint32_t ID_TIMER_SETCFG0 = WM_KOLVRA_SETCFG_REQUEST0;
inline constexpr std::uint32_t ID_TIMER_SETCFG1 = WM_KOLVRA_SETCFG_REQUEST1;
inline constexpr std::uint32_t ID_TIMER_GETSTATS = WM_KOLVRA_GETSTATS_REQUEST;
inline constexpr std::uint32_t ID_TIMER_GETEXPINFO = WM_KOLVRA_GETEXPINFO_REQUEST;
inline constexpr std::uint32_t ID_TIMER_FWUPDATE = WM_KOLVRA_FWUPDATE_REQUEST;
inline constexpr std::uint32_t ID_TIMER_REQUERY = 1054;      // one-shot re-discovery
inline constexpr std::uint32_t ID_TIMER_AUTODISCOVER = 1055; // every 2000 ms, network method

static_assert(WM_KOLVRA_WNMP_MSG == 1025 && ID_TIMER_DISCOVER == 1027 && WM_KOLVRA_GETCFG_REQUEST == 1028 &&
              WM_KOLVRA_GETEXPINFO_FAIL == 1041 && WM_KOLVRA_FWUPDATE_DIRECT == 1046);

} // namespace kolvra
