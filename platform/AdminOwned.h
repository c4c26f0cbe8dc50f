#pragma once
// Folders and files only administrators and the service control. The
// service keeps its log under its account's temporary folder (LocalSystem's
// is the system's, where every user may create entries and owns what they
// create): what the service writes there must be owned by the Administrators
// group (or, under an account of its own, by that account), with a protected
// DACL (SYSTEM, Administrators and the service's account full control, no one
// else anything: the log holds the texts of the client's windows), or
// whoever made it first could read, edit or delete the service's lines.
//
// `accountSid` is the service's account other than LocalSystem (its SID as
// text), empty for LocalSystem.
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

// Owner Administrators (or the account), protected DACL: SYSTEM,
// Administrators and the account full control. A folder's entries are
// inherited by what is made in it.
UniqueSecurityDescriptor AdminOwnedDescriptor(bool folder, const std::wstring& accountSid = {});

// The descriptor's text form (SDDL: owner and DACL), for the log and tests.
std::wstring DescriptorText(void* descriptor);

// True when the entry's owner is SYSTEM, Administrators or the account and
// no one else is granted anything. `handle` needs READ_CONTROL.
bool OnlyAdminsControl(HANDLE handle, const std::wstring& accountSid = {});

// Resets the owner and the DACL to AdminOwnedDescriptor's, dropping whatever
// was inherited. `handle` needs WRITE_OWNER and WRITE_DAC (LocalSystem gets
// them on a folder that shuts it out by its privileges: Privileges.h).
// ERROR_SUCCESS or the system's code.
DWORD TakeBackForAdmins(HANDLE handle, bool folder, const std::wstring& accountSid = {});

// The DACL (SDDL) of the key HKLM\<path>, empty when there is no such key.
std::wstring RegistryKeyDaclText(const std::wstring& path);

// The SID of this process's user as text, empty when it is LocalSystem: the
// account the running service's own entries are made for.
std::wstring ProcessAccountSid();

}  // namespace plat
