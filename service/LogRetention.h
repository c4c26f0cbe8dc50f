#pragma once
// Opt-in removal of old day's files of the service log ([Log] KeepDays).
// The log folder lies under the temporary folder, where every user can
// create entries, and the service deletes as LocalSystem: only entries with
// the log's own name pattern are touched, each opened without following a
// link, checked by its handle to be that very plain file with one link, and
// deleted through that handle. A folder that is itself a link is left alone.

#include <windows.h>

#include <string>

// Deletes the log's day's files in `folder` (with its final backslash) whose
// day lies more than `keepDays` days before `today`; 0 keeps every file.
// Returns how many were deleted.
size_t DeleteOldLogFiles(const std::wstring& folder, const SYSTEMTIME& today, DWORD keepDays);

// The log line that says so.
std::wstring RetentionLogLine(size_t deleted, DWORD keepDays);
