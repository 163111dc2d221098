#pragma once
// A small file system of the test's own that can be filled up: a tmpfs of 64 KB mounted on a
// fresh folder, unmounted and removed at the end. Mounting needs root (CI runs as root); where
// it cannot be mounted, why() says so and the test skips.
#include "support/UniqueDirectory.h"

#include <juce_core/juce_core.h>

#include <cerrno>
#include <fcntl.h>
#include <cstring>
#include <string>
#include <sys/mount.h>
#include <unistd.h>

namespace kr::test
{
class FullDisk
{
public:
    FullDisk()
    {
        folder = uniqueTempDirectory ("kredit-full");
        if (folder == juce::File())
        {
            reason = "no temporary folder";
            return;
        }
        if (::geteuid() != 0)
            reason = "mounting a small tmpfs to fill needs root";
        else if (::mount ("tmpfs", folder.getFullPathName().toRawUTF8(), "tmpfs", MS_NOSUID | MS_NODEV, "size=64k,mode=0755") != 0)
            reason = std::string ("cannot mount a tmpfs here (") + std::strerror (errno) + ")";
        else
            mounted = true;
    }
    ~FullDisk()
    {
        if (mounted)
            ::umount2 (folder.getFullPathName().toRawUTF8(), MNT_DETACH);
        if (folder != juce::File())
            folder.deleteRecursively();
    }
    FullDisk (const FullDisk&) = delete;
    FullDisk& operator= (const FullDisk&) = delete;

    /** Empty when the disk is there; else why not (for GTEST_SKIP). */
    const std::string& why() const { return reason; }
    const juce::File& dir() const { return folder; }

    /** Fills what is left of the disk with a file of its own ("filler"), so that no further byte
        fits; true when the disk is full. */
    bool fill()
    {
        const auto path = folder.getChildFile ("filler").getFullPathName().toStdString();
        const int fd = ::open (path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
        if (fd < 0)
            return false;
        const char block[4096] = {};
        for (std::size_t size = sizeof (block); size > 0;)
            if (::write (fd, block, size) < (ssize_t) size)
                size /= 2;
        const bool full = ::write (fd, block, 1) < 0 && errno == ENOSPC;
        ::close (fd);
        return full;
    }

    /** Makes room again. */
    void empty() { folder.getChildFile ("filler").deleteFile(); }

private:
    juce::File folder;
    std::string reason;
    bool mounted = false;
};
} // namespace kr::test
