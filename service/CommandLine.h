#pragma once
// The switches of Service.exe: the usage text, each switch on one line, and
// the one check of a command line before anything runs: an argument it does
// not know, a value missing, a switch twice, or switches that mean nothing
// together (each switch's row in CommandLine.cpp says which go with it).
// Each switch's own unit checks what follows it (the user of /logon, the
// NAME=value pairs of /settings).

#include <windows.h>

#include <string>
#include <vector>

#include "platform/Unattended.h"

std::wstring UsageText();

// "/?" or "/help" (or "-?", "-help", any case) among the arguments.
bool AsksForHelp(const std::vector<std::wstring>& args);

// The first argument that is not one of ours, or a switch whose value is
// missing; empty when all are known. Only the switches of a run, an install
// and /status are checked here (see above); /instance NAME is taken out before.
std::wstring UnknownArgument(const std::vector<std::wstring>& args);

// Why the command line cannot be honoured as it is (the sentence, without the
// usage), or empty when it can. Nothing may be changed before it is asked.
std::wstring CommandLineRefusal(const std::vector<std::wstring>& args);

// True when the arguments hold the switch `name` ("/name" or "-name", any case).
bool HasSwitch(const std::vector<std::wstring>& args, const wchar_t* name);

// The value after the switch `name`; empty when it is not given.
std::wstring SwitchValue(const std::vector<std::wstring>& args, const wchar_t* name);

// "Service1C 1.2.0": the product and the version it was built as.
std::wstring VersionText();

// The value of "/instance NAME"; empty when it is not given.
std::wstring InstanceArgument(const std::vector<std::wstring>& args);

// The service the arguments speak of: "Service1C", or with /instance NAME
// "Service1C_NAME".
std::wstring ServiceNameFor(const std::vector<std::wstring>& args);

// A text the user asked for: to `output` where there is one (a console, a
// pipe or a file), else in a box where someone can answer it, else to the
// event log.
void Tell(const std::wstring& text, plat::NoticeKind kind, HANDLE output, plat::NoticeOutlets& outlets);

// This process's standard output: the handle it was given, else its parent's
// console (a program of the Windows subsystem is given none by itself);
// null when there is neither.
HANDLE ProcessStandardOutput();
