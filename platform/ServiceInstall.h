#pragma once
// Install-time registration of a service: what ServiceApplication's install
// and uninstall switches (defined in ServiceInstall.cpp) write besides the
// registration itself (the event sources, registry strings), and their
// texts. Nothing here runs inside a running service.

#include <windows.h>

#include <string>
#include <vector>

namespace plat {

// "Service \"<display name>\" failed to <verb> with error: \"<message>\"".
std::wstring InstallErrorText(const std::wstring& displayName, const std::wstring& verb,
                              const std::wstring& message);

// Writes a string value; a refused write raises "Failed to set data for '<name>'".
void WriteRegistryString(HKEY key, const std::wstring& name, const std::wstring& value);

// Registers the executable as the message file of an event source in the
// application log, and removes that registration. A source of the same name
// whose message file is another existing program belongs to someone else:
// removal leaves it, and so does registration unless told to claim it.
enum class SourceClaim { Always, IfNoOneElses };
void RegisterEventSource(const std::wstring& source, const std::wstring& messageFile,
                         SourceClaim claim = SourceClaim::IfNoOneElses);
void UnregisterEventSource(const std::wstring& source);

}  // namespace plat
