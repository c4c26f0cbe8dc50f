#pragma once
// Resource identifiers of the settings program.

#define IDI_CONFIGURATOR 1

// The logon dialog's, shared with the service program.
#include "shared/LogonDialogIds.h"
