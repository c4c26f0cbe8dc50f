#pragma once
// Privileges of this process's token enabled for a while. A privilege the
// token holds is still off until enabled: LocalSystem taking back a folder
// whose DACL shuts it out needs SeTakeOwnershipPrivilege (to become its
// owner whatever the DACL says) and SeRestorePrivilege (to name
// Administrators its owner, and to open it for that with backup semantics).

#include <windows.h>

#include <memory>
#include <string>
#include <vector>

namespace plat {

// Enables those of `names` the token holds; a name it does not hold is
// passed over (the call that needed it fails by itself then). What was
// enabled is turned off again when the last copy of the result goes.
using PrivilegeScope = std::shared_ptr<void>;
PrivilegeScope EnablePrivileges(const std::vector<std::wstring>& names);

}  // namespace plat
