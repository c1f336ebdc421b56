#pragma once
// Per-user folders of both programs:
//   configDir():  $XDG_CONFIG_HOME/kestrane (default ~/.config/kestrane), persistent;
//   runtimeDir(): $XDG_RUNTIME_DIR/kestrane, this login only, where that
//                 variable names a folder of this user's that no one else may
//                 write in; one of another user's (root's /run/user/0 after
//                 su without "-") counts as unset. Unset (su, ssh, cron), it is
//                 /tmp/kestrane-<uid>, which must be a 0700 folder of ours;
//                 where it is not (another user made that name first),
//                 homeRuntimeDir() in configDir(), which no other user can
//                 make. That one outlives the login and the boot: what is kept
//                 in it must tell a boot's leftovers from its own
//                 (platform/atoms).
// Both are created (mode 0700) on first use. The functions throw Exception when
// the folder cannot be made or is not safe to use.
//   autostartDir(): $XDG_CONFIG_HOME/autostart, the desktop session's autostart
//                 entries; not created here.

#include "platform/ansistring.h"

#include <cstddef>
#include <string>
#include <vector>

namespace userdirs {

std::string configDir();
std::string runtimeDir();
std::string autostartDir();

// The bytes below runtimeDir() that the sockets made in it may take
// (platform/winmsg: "/wnd/<8 hex digits>"): the folder in the home is taken
// only where such a path still fits a Unix socket's address.
constexpr size_t kSocketNameRoom = 16;

// runtimeDir() with XdgRuntimeDir the value of $XDG_RUNTIME_DIR (null where
// unset) and Shared /tmp/kestrane-<uid>: XdgRuntimeDir + "/kestrane" where
// the value is a folder of this user's (links followed) that neither group
// nor others may write in, or names nothing yet (it is made); else Shared
// when ownFolder() takes it, else homeRuntimeDir() when ownFolder() takes it
// and it leaves kSocketNameRoom. Throws Exception when none serves: its
// message says what the programs then lack, why each folder cannot serve,
// and what the user can do.
std::string runtimeDirOf(const char* xdgRuntimeDir, const std::string& shared);

// configDir() + "/" + homeRuntimeName(): the runtime folder's place in the
// home. Throws Exception where no machine ID can be read.
std::string homeRuntimeDir();

// The runtime folder's name in the home: "run-" and 12 hex digits derived
// from this machine's ID (an application-specific keyed hash of it, so the ID
// itself, meant to be kept to the machine, is not shown). It stays while the
// machine runs and differs between machines that share a home (over NFS), so
// that they keep their marks and sockets apart, while both programs of one
// user on one machine, which share the registry file beside it, find each
// other there. The ID is the first that IdFiles hold (by default
// /etc/machine-id, /var/lib/dbus/machine-id, and the kernel's ID of this
// boot): a regular file of 32 hex digits, not all zeros, or of the 36
// characters of a UUID (the boot ID's form), and optionally a newline.
// Throws Exception where none holds one.
std::string homeRuntimeName();
std::string homeRuntimeName(const std::vector<std::string>& idFiles);

// Dir as a runtime folder where $XDG_RUNTIME_DIR is unset, made (mode 0700)
// when missing: a folder (not a link) of this user's that no one else may enter.
std::string ownFolder(const std::string& dir);

// Why runtimeDir() cannot be had (the message of its Exception); empty when
// it can. The programs say so at their start.
AnsiString runtimeDirFault();

}  // namespace userdirs
