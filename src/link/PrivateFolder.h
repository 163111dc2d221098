#pragma once
// What the programs trust on this machine: folders and sockets of this user only.
//
// The editor's lock and single-instance socket, its test hooks and the virtual HID bus live in
// folders whose names others can predict (/tmp/kredit-<uid>, /tmp/krseries-vhid-<uid> when
// $XDG_RUNTIME_DIR is unset). Such a folder is used only when it is this user's private folder;
// every connection on a local socket is checked for the user at its other end.
#include <string>
#include <sys/types.h>

namespace kr::local
{
/** Makes `path` with mode 0700 when it is absent (its parent must exist), then checks it: a real
    directory (not a symbolic link) owned by this user, with no access for group or others.
    Returns why it cannot be used, or an empty string when it can. Nothing is changed in a folder
    that exists: one that fails is never used nor "repaired". */
std::string usePrivateFolder (const std::string& path);

/** The folder of this user's runtime files: $XDG_RUNTIME_DIR when it is set to an absolute path,
    else "/tmp/<fallbackName>-<uid>". Not checked: see usePrivateFolder. */
std::string runtimeFolder (const std::string& fallbackName);

/** The user ID of the process at the other end of a connected Unix-domain socket (the one that
    connected, or the one that listens), or -1 when it cannot be told. */
long peerUserId (int socketFd);

/** True when the other end of `socketFd` runs as this process's user. */
bool peerIsThisUser (int socketFd);

/** Writes "<program>: <text>" as one line on standard error (the program's own name), the first
    time this process says that text; later calls with the same text say nothing. Thread-safe. */
void sayOnce (const std::string& text);

/** Writes "<program>: <text>" as one line on standard error. */
void say (const std::string& text);
} // namespace kr::local
