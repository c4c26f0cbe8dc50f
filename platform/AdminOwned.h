#pragma once
// Folders and files only administrators control. The service runs as
// LocalSystem and keeps its log under the system's temporary folder, where
// every user may create entries and owns what they create: what the service
// writes there must be owned by the Administrators group, with a protected
// DACL (SYSTEM and Administrators full control, Users read), or whoever made
// it first could edit or delete the service's lines later.
//
// Wine keeps no security descriptor of its own for files: it answers from the
// Unix owner and mode, takes a descriptor given at creation and SetSecurityInfo
// without storing them, and enforces none. What the code asks for is tested
// there; that the system then holds to it only Windows shows.

#include <windows.h>

#include <string>

#include "platform/UniqueHandle.h"

namespace plat {

// A self-relative security descriptor made by the system's SDDL parser.
using UniqueSecurityDescriptor = UniqueLocal<void>;

// Owner Administrators, protected DACL: SYSTEM and Administrators full
// control, Users read. A folder's entries are inherited by what is made in it.
UniqueSecurityDescriptor AdminOwnedDescriptor(bool folder);

// The descriptor's text form (SDDL: owner and DACL), for the log and tests.
std::wstring DescriptorText(void* descriptor);

// True when the entry's owner is SYSTEM or Administrators and no one else
// may change it (write, append, delete, change its DACL or owner). `handle`
// needs READ_CONTROL.
bool OnlyAdminsControl(HANDLE handle);

// Resets the owner to Administrators and the DACL to AdminOwnedDescriptor's,
// dropping whatever was inherited. `handle` needs WRITE_OWNER and WRITE_DAC.
// ERROR_SUCCESS or the system's code.
DWORD TakeBackForAdmins(HANDLE handle, bool folder);

}  // namespace plat
