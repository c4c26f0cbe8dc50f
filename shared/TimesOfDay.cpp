/*
 * Converts a comma-separated list of times into sorted minutes since midnight, and such a minute
 * back into text. One bad item rejects the whole list, while a blank list is valid and gives no
 * times.
 */
#include "shared/TimesOfDay.h"

#include <algorithm>

namespace {

bool IsDigit(wchar_t c) { return c >= L'0' && c <= L'9'; }

std::wstring_view Trimmed(std::wstring_view text) {
    while (!text.empty() && text.front() == L' ') text.remove_prefix(1);
    while (!text.empty() && text.back() == L' ') text.remove_suffix(1);
    return text;
}

std::optional<int> ParseOne(std::wstring_view item) {
    item = Trimmed(item);
    const size_t colon = item.find(L':');
    // One or two hour digits but exactly two minute digits: "3:05" has its colon at 1 and size 4,
    // so it passes; "3:5" does not. This also keeps the indexes below in range.
    if (colon == std::wstring_view::npos || colon < 1 || colon > 2 || item.size() != colon + 3)
        return std::nullopt;
    int hour = 0;
    for (size_t i = 0; i < colon; ++i) {
        if (!IsDigit(item[i])) return std::nullopt;
        hour = hour * 10 + (item[i] - L'0');
    }
    if (!IsDigit(item[colon + 1]) || !IsDigit(item[colon + 2])) return std::nullopt;
    const int minute = (item[colon + 1] - L'0') * 10 + (item[colon + 2] - L'0');
    if (hour > 23 || minute > 59) return std::nullopt;
    return hour * 60 + minute;
}

}  // namespace

std::optional<std::vector<int>> ParseTimesOfDay(std::wstring_view text) {
    std::vector<int> times;
    if (Trimmed(text).empty()) return times;
    for (;;) {
        const size_t comma = text.find(L',');
        const std::optional<int> time = ParseOne(text.substr(0, comma));
        // An empty item fails too, so "03:00," is refused.
        if (!time) return std::nullopt;
        times.push_back(*time);
        if (comma == std::wstring_view::npos) break;
        text.remove_prefix(comma + 1);
    }
    // unique removes only neighbours, so sorting must come first: "15:30,3:00,03:00" becomes {180,
    // 930}.
    std::sort(times.begin(), times.end());
    times.erase(std::unique(times.begin(), times.end()), times.end());
    return times;
}

// Expects 0 to 1439, as the parser produces; 185 gives "03:05".
std::wstring TimeOfDayText(int minuteOfDay) {
    const int hour = minuteOfDay / 60, minute = minuteOfDay % 60;
    std::wstring text;
    text += static_cast<wchar_t>(L'0' + hour / 10);
    text += static_cast<wchar_t>(L'0' + hour % 10);
    text += L':';
    text += static_cast<wchar_t>(L'0' + minute / 10);
    text += static_cast<wchar_t>(L'0' + minute % 10);
    return text;
}
