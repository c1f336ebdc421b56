#pragma once
// Per-user folders of both programs:
//   configDir():  $XDG_CONFIG_HOME/kestrane (default ~/.config/kestrane), persistent;
//   runtimeDir(): $XDG_RUNTIME_DIR/kestrane, this login only; when the variable is
//                 unset (su, ssh, cron), /tmp/kestrane-<uid>, which must be a 0700
//                 folder of ours; where it is not (another user made that name
//                 first), hostRuntimeDir() in configDir(), which no other user can
//                 make. That one outlives the login and the boot: what is kept in it
//                 must tell a boot's leftovers from its own (platform/atoms).
// Both are created (mode 0700) on first use. The functions throw Exception when
// the folder cannot be made or is not safe to use.
//   autostartDir(): $XDG_CONFIG_HOME/autostart, the desktop session's autostart
//                 entries; not created here.

#include "platform/ansistring.h"

#include <cstddef>
#include <string>

namespace userdirs {

std::string configDir();
std::string runtimeDir();
std::string autostartDir();

// The bytes below runtimeDir() that the sockets made in it may take
// (platform/winmsg: "/wnd/<8 hex digits>"): the folder in the home is taken
// only where such a path still fits a Unix socket's address.
constexpr size_t kSocketNameRoom = 16;

// runtimeDir() where $XDG_RUNTIME_DIR is unset, Shared being
// /tmp/kestrane-<uid>: Shared when ownFolder() takes it, else
// hostRuntimeDir() when ownFolder() takes it and it leaves kSocketNameRoom.
// Throws Exception when neither serves: its message says what the programs
// then lack, and why each folder cannot serve.
std::string runtimeDirWithout(const std::string& shared);

// configDir() + "/run-<host name>": the runtime folder's place in the home.
// It is the host's own, so that machines that share a home (over NFS) keep
// their marks and sockets apart; both programs of one user on one host, which
// share the registry file beside it, find each other there.
std::string hostRuntimeDir();

// Dir as a runtime folder where $XDG_RUNTIME_DIR is unset, made (mode 0700)
// when missing: a folder (not a link) of this user's that no one else may enter.
std::string ownFolder(const std::string& dir);

// Why runtimeDir() cannot be had (the message of its Exception); empty when
// it can. The programs say so at their start.
AnsiString runtimeDirFault();

}  // namespace userdirs
