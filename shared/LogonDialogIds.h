#pragma once
// Resource identifiers of the infobase logon dialog, in both programs.

#define IDD_LOGON 100
#define IDC_LOGON_USER 101
#define IDC_LOGON_PASSWORD 102
#define IDC_LOGON_STATE 103
#define IDC_LOGON_CLEAR 104
#define IDC_LOGON_RESTART 105
