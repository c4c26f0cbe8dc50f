#pragma once
// A list of local times of day as [Service] RestartAt holds it:
// "HH:MM[,HH:MM...]", blanks around each time allowed, the hour 0-23 with
// one or two digits, the minutes always two.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Minutes after midnight, ascending, each once; an empty or blank text is
// an empty list. Nothing for a text that is no such list.
std::optional<std::vector<int>> ParseTimesOfDay(std::wstring_view text);

// "03:00" for 180.
std::wstring TimeOfDayText(int minuteOfDay);
