#pragma once
// The one writer of application event log entries.

#include <windows.h>

#include <string>

namespace plat {

// Entries carry kEventMessageId, the general message of the executable's
// message table ("%1": the text as is), so Event Viewer shows them without a
// "description cannot be found" preamble; the service's reports that
// monitoring matches carry ids of their own, with the same message.
constexpr DWORD kEventMessageId = 1;

// One entry of `type` (EVENTLOG_ERROR_TYPE...) under `source`; nothing when
// the log cannot be opened: there is nowhere left to report to.
void ReportToEventLog(const std::wstring& source, const std::wstring& text, WORD type,
                      DWORD eventId = kEventMessageId) noexcept;

}  // namespace plat
