#pragma once
// "Service.exe /log [/instance NAME] [/days N]": the instance's day's log (or
// the last N days') printed as text, through the one output (ConsoleOutput.h):
// in a console as Unicode, redirected in the console's code page, so that
// findstr and Select-String search it. The day's files stay as the service
// writes them (UTF-16LE without a byte-order mark). Each line is printed
// with its day in front: "yyyy.mm.dd hh:nn:ss.zzz : message".

#include <windows.h>

#include <string>
#include <vector>

#include "shared/LogFolderRecord.h"
#include "shared/ServiceIdentity.h"

constexpr int kLogPrinted = 0;
constexpr int kLogNone = 1;  // no day's file of those days
constexpr DWORD kMaxLogDays = 366;

// The folder /log reads is ServiceLogFolder (shared/LogFolderRecord.h): the
// one the service recorded, else LocalSystem's, as "Log Folder..." opens it.

// The value of /days: 1 when not given; 0 when it is no number from 1 to kMaxLogDays.
DWORD LogDaysArgument(const std::vector<std::wstring>& args);

// The lines of the last `days` days up to `today` from the day's files in
// `folder`, oldest first, each with its day in front; `found` counts the files read.
std::wstring ReadLogDays(const std::wstring& folder, const SYSTEMTIME& today, DWORD days, size_t& found);
