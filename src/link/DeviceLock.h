#pragma once
// Never two programs of the project talking to one amplifier at once. Every process that opens
// a hidraw node reads every report of the device, so a program that holds the amplifier (its
// link: from the greeting until it closes the device) takes an exclusive advisory lock (flock,
// non-blocking) on the device's lock file (HidDevice::lockFd: the hidraw node itself; a lock
// file beside a virtual device's socket). A program that only looks who an amplifier is takes
// the lock shared for that moment. Whoever finds the lock taken leaves the device alone; who
// holds it is read from /proc/locks (its process ID, then the program's name).
#include "link/HidBus.h"

#include <string>

namespace kr
{
enum class DeviceLockResult
{
    taken,    // this process holds the lock now (or the device has none)
    inUse,    // another program's link holds the device: leave it alone
    lookedAt, // others only look at it for a moment (shared): try again shortly
};

/** Takes the device's lock without waiting: `exclusive` for a link, shared for a look. When the
    device is in use and `holder` is given, it is set to who holds it ("the editor (kredit,
    process 1234)", "kredit-cli (process 77)", or "another program"). */
DeviceLockResult lockDevice (HidDevice& device, bool exclusive, std::string* holder = nullptr);

/** Who holds an exclusive flock on the file open at `fd`, as lockDevice says it; "another
    program" when /proc/locks does not tell. */
std::string lockHolder (int fd);

/** How a process is named to the user: "the editor (kredit, process PID)" for kredit, else
    "NAME (process PID)". */
std::string describeProcess (long pid);
} // namespace kr
