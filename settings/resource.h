#pragma once
// Resource identifiers of the settings program.

#define IDI_CONFIGURATOR 1

#define IDD_LOGON 100
#define IDC_LOGON_USER 101
#define IDC_LOGON_PASSWORD 102
#define IDC_LOGON_STATE 103
#define IDC_LOGON_CLEAR 104
#define IDC_LOGON_RESTART 105
