// The one writer and the one reader of every file: a write replaces the file whole or leaves it as
// it was (full disk, links, permissions, what is no regular file), and a read never blocks on
// what is no regular file nor takes more than its limit.
#include "support/FullDisk.h"
#include "support/FileBytes.h"
#include "support/UniqueDirectory.h"
#include <gtest/gtest.h>

#include "presets/CheckedFile.h"

#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <future>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

using namespace kr;
using kr::test::bytesOf;

namespace
{

void put (const juce::File& f, const std::string& bytes) { ASSERT_TRUE (f.replaceWithData (bytes.data(), bytes.size())); }

juce::StringArray namesIn (const juce::File& dir)
{
    juce::StringArray names;
    for (auto& f : dir.findChildFiles (juce::File::findFilesAndDirectories, false, "*")) // hidden ones too
        names.add (f.getFileName());
    names.sort (false);
    return names;
}

/** Runs `call` on a thread of its own for up to five seconds; if it has not returned by then,
    `release` is called to end the wait, and the call counts as blocked. */
bool returnsWithoutBlocking (std::function<void()> call, std::function<void()> release)
{
    auto done = std::async (std::launch::async, std::move (call));
    if (done.wait_for (std::chrono::seconds (5)) == std::future_status::ready)
        return true;
    release();
    done.wait();
    return false;
}

/** Opens and closes the write end of the FIFO at `path`, which lets a reader blocked in open() go on. */
void releaseFifo (const juce::File& fifo)
{
    const int fd = ::open (fifo.getFullPathName().toRawUTF8(), O_WRONLY | O_NONBLOCK);
    if (fd >= 0)
        ::close (fd);
}

/** The kind of file `f` names, links not followed (S_IFREG, S_IFCHR, ...); 0 when there is none. */
mode_t kindOf (const juce::File& f)
{
    struct stat st
    {
    };
    return ::lstat (f.getFullPathName().toRawUTF8(), &st) == 0 ? (st.st_mode & S_IFMT) : 0;
}

/** A Unix socket bound at `path`: its descriptor, or -1. */
int listenOn (const juce::File& path)
{
    const int fd = ::socket (AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    std::strncpy (address.sun_path, path.getFullPathName().toRawUTF8(), sizeof (address.sun_path) - 1);
    if (fd >= 0 && ::bind (fd, (const sockaddr*) &address, sizeof (address)) != 0)
    {
        ::close (fd);
        return -1;
    }
    return fd;
}

struct CheckedFileTest : ::testing::Test
{
    CheckedFileTest() { dir.createDirectory(); }
    ~CheckedFileTest() override
    {
        dir.setReadOnly (false, true);
        dir.deleteRecursively();
    }

    juce::File dir = test::uniqueTempDirectory ("kredit-checked");
};
} // namespace

TEST_F (CheckedFileTest, AFullDiskKeepsTheOldFileAndSaysSo)
{
    test::FullDisk disk;
    if (! disk.why().empty())
        GTEST_SKIP() << disk.why();
    const auto target = disk.dir().getChildFile ("live.krp");
    const std::string old = "Old\nBEGIN_OSC_DATA\n/ampmode s BRIDGE\nEND_OSC_DATA";
    put (target, old);
    ASSERT_TRUE (disk.fill());

    // Smaller, as large and larger than the old file: none fits.
    for (const std::size_t size : { (std::size_t) 10, old.size(), (std::size_t) 100000 })
    {
        SCOPED_TRACE (size);
        const auto written = writeWholeFile (target, std::string (size, 'x'));
        EXPECT_FALSE (written);
        EXPECT_EQ (written.reason, "the disk is full");
        EXPECT_EQ (bytesOf (target), old);
        EXPECT_EQ (namesIn (disk.dir()), juce::StringArray ("filler", "live.krp"));
    }
    disk.empty();
    EXPECT_TRUE (writeWholeFile (target, "New"));
    EXPECT_EQ (bytesOf (target), "New");
}

TEST_F (CheckedFileTest, WhatCannotBeReplacedIsRefusedWithTheReason)
{
    const auto fifo = dir.getChildFile ("pipe.krp");
    ASSERT_EQ (::mkfifo (fifo.getFullPathName().toRawUTF8(), 0600), 0);
    const auto folder = dir.getChildFile ("folder.krp");
    ASSERT_TRUE (folder.createDirectory());
    const auto loop = dir.getChildFile ("loop.krp");
    ASSERT_EQ (::symlink ("loop.krp", loop.getFullPathName().toRawUTF8()), 0);
    const auto toFifo = dir.getChildFile ("to-pipe.krp");
    ASSERT_EQ (::symlink ("pipe.krp", toFifo.getFullPathName().toRawUTF8()), 0);
    const auto socketFile = dir.getChildFile ("s.krp");
    const int listener = listenOn (socketFile);
    ASSERT_GE (listener, 0);
    struct Case
    {
        const char* what;
        juce::File target;
        std::string reason;
    };
    const Case cases[] = {
        { "a FIFO", fifo, "not a regular file" },
        { "a link to a FIFO", toFifo, "not a regular file" },
        { "a socket", socketFile, "not a regular file" },
        { "a folder", folder, "it is a folder" },
        { "a folder that does not exist", dir.getChildFile ("none/x.krp"), "the folder does not exist" },
        { "a link to itself", loop, "too many symbolic links" },
        { "no name", juce::File(), "no file name" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        FileWrite written;
        EXPECT_TRUE (returnsWithoutBlocking ([&] { written = writeWholeFile (c.target, "x"); }, [&] { releaseFifo (fifo); }));
        EXPECT_FALSE (written);
        EXPECT_EQ (written.reason, c.reason);
    }
    EXPECT_TRUE (kindOf (fifo) == S_IFIFO && kindOf (socketFile) == S_IFSOCK && toFifo.isSymbolicLink());
    EXPECT_EQ (namesIn (dir), juce::StringArray ("folder.krp", "loop.krp", "pipe.krp", "s.krp", "to-pipe.krp"));
    ::close (listener);
    ::unlink (socketFile.getFullPathName().toRawUTF8()); // not File::deleteFile: JUCE takes a socket for a folder

    if (::geteuid() != 0) // permissions do not stop root
    {
        ASSERT_TRUE (folder.setReadOnly (true));
        const auto written = writeWholeFile (folder.getChildFile ("x.krp"), "x");
        EXPECT_EQ (written.reason, "permission denied");
        folder.setReadOnly (false);
    }
}

// A rename replaces a device as it does a file, and root may do it (one such write made this
// machine's /dev/null a plain file): the devices here are nodes of the test's own.
TEST_F (CheckedFileTest, ADeviceIsNeverReplaced)
{
    const auto device = dir.getChildFile ("null.krp");
    if (::mknod (device.getFullPathName().toRawUTF8(), S_IFCHR | 0666, ::makedev (1, 3)) != 0)
        GTEST_SKIP() << "making a device node needs root (" << std::strerror (errno) << ")";
    const auto link = dir.getChildFile ("link.krp");
    ASSERT_EQ (::symlink ("null.krp", link.getFullPathName().toRawUTF8()), 0);
    for (const auto& target : { device, link })
    {
        SCOPED_TRACE (target.getFileName());
        const auto written = writeWholeFile (target, "x");
        EXPECT_FALSE (written);
        EXPECT_EQ (written.reason, "not a regular file");
        EXPECT_EQ (kindOf (device), S_IFCHR);
        EXPECT_TRUE (link.isSymbolicLink());
    }

    // Nor one put in the file's place while it was being written.
    const auto file = dir.getChildFile ("live.krp");
    put (file, "old");
    CheckedFileWriter writer (file);
    ASSERT_FALSE (writer.failed()) << writer.reason();
    ASSERT_TRUE (writer.write ("new", 3));
    ASSERT_EQ (::rename (device.getFullPathName().toRawUTF8(), file.getFullPathName().toRawUTF8()), 0);
    const auto written = writer.finish();
    EXPECT_FALSE (written);
    EXPECT_EQ (written.reason, "not a regular file");
    EXPECT_EQ (kindOf (file), S_IFCHR);
}

TEST_F (CheckedFileTest, AFifoPutInTheFilesPlaceMeanwhileIsNotReplaced)
{
    const auto file = dir.getChildFile ("live.krp");
    put (file, "old");
    {
        CheckedFileWriter writer (file);
        ASSERT_FALSE (writer.failed()) << writer.reason();
        ASSERT_TRUE (writer.write ("new", 3));
        ASSERT_TRUE (file.deleteFile());
        ASSERT_EQ (::mkfifo (file.getFullPathName().toRawUTF8(), 0600), 0);
        const auto written = writer.finish();
        EXPECT_FALSE (written);
        EXPECT_EQ (written.reason, "not a regular file");
    }
    EXPECT_EQ (kindOf (file), S_IFIFO);
    EXPECT_EQ (namesIn (dir), juce::StringArray ("live.krp")) << "the temporary file removed";
}

TEST_F (CheckedFileTest, OnlyRegularFilesAreReadAndNoneBeyondItsLimit)
{
    const auto fifo = dir.getChildFile ("pipe.krp");
    ASSERT_EQ (::mkfifo (fifo.getFullPathName().toRawUTF8(), 0600), 0);
    const auto socketFile = dir.getChildFile ("s.sock");
    const int listener = listenOn (socketFile);
    ASSERT_GE (listener, 0);
    const auto large = dir.getChildFile ("large.krp");
    put (large, std::string (1001, 'x'));
    const auto fits = dir.getChildFile ("fits.krp");
    put (fits, std::string (1000, 'y'));
    const auto linked = dir.getChildFile ("linked.krp");
    ASSERT_TRUE (fits.createSymbolicLink (linked, false));

    struct Case
    {
        const char* what;
        juce::File file;
        bool ok;
        std::string reason;
    };
    const Case cases[] = {
        { "a FIFO nobody writes to", fifo, false, "not a regular file" },
        { "a device without end", juce::File ("/dev/zero"), false, "not a regular file" },
        { "a socket", socketFile, false, "not a regular file" },
        { "a folder", dir, false, "not a regular file" },
        { "missing", dir.getChildFile ("none.krp"), false, "no such file" },
        { "one byte beyond the limit", large, false, "too large (more than 1000 bytes)" },
        { "at the limit", fits, true, "" },
        { "through a link", linked, true, "" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        std::string bytes = "stale", reason;
        bool ok = false;
        EXPECT_TRUE (returnsWithoutBlocking ([&] { ok = readRegularFile (c.file, bytes, reason, 1000, "too large (more than 1000 bytes)"); },
                                             [&] { releaseFifo (fifo); }));
        EXPECT_EQ (ok, c.ok);
        EXPECT_EQ (reason, c.reason);
        EXPECT_EQ (bytes, c.ok ? std::string (1000, 'y') : std::string());
    }
    ::close (listener);
    ::unlink (socketFile.getFullPathName().toRawUTF8()); // not File::deleteFile: JUCE takes a socket for a folder
}
