/*
 * Opens the named event source for the length of one call and hands the text over as the entry's
 * single insertion string.
 */
#include "platform/EventReport.h"

#include "platform/UniqueHandle.h"

namespace plat {

void ReportToEventLog(const std::wstring& source, const std::wstring& text, WORD type,
                      DWORD eventId) noexcept {
    UniqueEventSource log(::RegisterEventSourceW(nullptr, source.c_str()));
    if (!log) return;
    const wchar_t* strings[] = {text.c_str()};
    ::ReportEventW(log.get(), type, 0, eventId, nullptr, 1, 0, strings, nullptr);
}

}  // namespace plat
