#include "presets/CheckedFile.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <random>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kr
{
const char* const notRegularFileReason = "not a regular file";

std::string fileErrorText (int error)
{
    switch (error)
    {
        case ENOSPC: return "the disk is full";
        case EDQUOT: return "the disk quota is used up";
        case EFBIG: return "the file would be larger than the system allows";
        case EROFS: return "the disk is read-only";
        case EACCES:
        case EPERM: return "permission denied";
        case ENOENT: return "the folder does not exist";
        case ENOTDIR: return "a part of the path is not a folder";
        case EISDIR: return "it is a folder";
        case ELOOP: return "too many symbolic links";
        case ENAMETOOLONG: return "the name is too long";
        case EIO: return "the disk reported an input/output error";
        default: break;
    }
    std::string text = std::strerror (error);
    if (! text.empty())
        text[0] = (char) std::tolower ((unsigned char) text[0]);
    return text;
}

std::string asSentence (const std::string& reason)
{
    std::string s = reason;
    if (! s.empty())
        s[0] = (char) std::toupper ((unsigned char) s[0]);
    if (s.empty() || s.back() != '.')
        s += '.';
    return s;
}

namespace
{
constexpr char temporaryMarker[] = ".saving-";
constexpr std::size_t markerLength = sizeof (temporaryMarker) - 1;
constexpr int hexDigits = 8;
// The target's name goes into the temporary file's name only up to here, so that the latter
// stays within the file system's limit of 255 bytes.
constexpr int maxNameBytes = 200;
// As many links as the kernel follows in one path.
constexpr int maxLinks = 40;

bool sameFile (const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

juce::String temporaryName (const juce::File& target)
{
    auto name = target.getFileName();
    while (name.getNumBytesAsUTF8() > (std::size_t) maxNameBytes)
        name = name.dropLastCharacters (1);
    std::random_device random;
    return "." + name + temporaryMarker + juce::String::toHexString ((juce::int64) random()).paddedLeft ('0', hexDigits);
}

bool lockExclusively (int fd, bool wait)
{
    for (;;)
    {
        if (::flock (fd, LOCK_EX | (wait ? 0 : LOCK_NB)) == 0)
            return true;
        if (errno != EINTR)
            return false;
    }
}

// Makes a completed rename survive a power cut: the directory entry is on disk too.
void syncDirectory (const juce::File& directory)
{
    const int fd = ::open (directory.getFullPathName().toRawUTF8(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0)
    {
        ::fsync (fd);
        ::close (fd);
    }
}

/** The file `path` names once its symbolic links are followed (the last link's target when that
    does not exist yet); empty with the reason when the links go round or cannot be read. */
std::string followLinks (std::string path, std::string& reason)
{
    for (int hop = 0; hop <= maxLinks; ++hop)
    {
        struct stat st
        {
        };
        if (::lstat (path.c_str(), &st) != 0 || ! S_ISLNK (st.st_mode))
            return path;
        std::string link (4096, '\0');
        const auto n = ::readlink (path.c_str(), link.data(), link.size());
        if (n <= 0 || (std::size_t) n >= link.size())
        {
            reason = "the symbolic link cannot be read";
            return {};
        }
        link.resize ((std::size_t) n);
        if (link[0] != '/')
        {
            const auto slash = path.rfind ('/');
            link = (slash == std::string::npos ? std::string() : path.substr (0, slash + 1)) + link;
        }
        path = link;
    }
    reason = fileErrorText (ELOOP);
    return {};
}
} // namespace

//==============================================================================
CheckedFileWriter::CheckedFileWriter (const juce::File& target, int newFileMode)
{
    if (target == juce::File())
    {
        fail ("no file name");
        return;
    }
    // What the path names, links followed: only a regular file is replaced. A FIFO or a device is
    // not even opened.
    struct stat existing
    {
    };
    const bool exists = ::stat (target.getFullPathName().toRawUTF8(), &existing) == 0;
    if (exists && ! S_ISREG (existing.st_mode))
    {
        fail (S_ISDIR (existing.st_mode) ? "it is a folder" : notRegularFileReason);
        return;
    }
    std::string reason;
    const auto resolved = followLinks (target.getFullPathName().toStdString(), reason);
    if (resolved.empty())
    {
        fail (reason);
        return;
    }
    destinationFile = juce::File (juce::String::fromUTF8 (resolved.c_str()));

    // A few names in turn: another file may have the name already, or a write cleaning the
    // folder may remove the new file before it is locked.
    int error = 0;
    for (int attempt = 0; attempt < 8 && fd < 0; ++attempt)
    {
        temp = destinationFile.getSiblingFile (temporaryName (destinationFile));
        const juce::String pathName = temp.getFullPathName();
        const char* path = pathName.toRawUTF8();
        const int created = ::open (path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, (mode_t) newFileMode);
        if (created < 0)
        {
            error = errno;
            if (error == EEXIST)
                continue;
            break;
        }
        // Where the file system has no flock, nobody can lock the file, so no cleaner removes it.
        const bool locked = lockExclusively (created, true);
        struct stat opened
        {
        }, named {};
        if (locked && (::fstat (created, &opened) != 0 || ::lstat (path, &named) != 0 || ! sameFile (opened, named)))
        {
            ::close (created); // taken away before the lock: the name is not ours any more
            continue;
        }
        fd = created;
    }
    if (fd < 0)
    {
        temp = juce::File();
        fail (error != 0 && error != EEXIST ? fileErrorText (error) : "no temporary file could be made beside it");
        return;
    }
    // The file replaced keeps its permissions (a private preset stays private) and, where this
    // process may give them, its owner and group.
    if (exists)
    {
        struct stat mine
        {
        };
        if (::fstat (fd, &mine) == 0 && (mine.st_uid != existing.st_uid || mine.st_gid != existing.st_gid))
        {
            [[maybe_unused]] const int r = ::fchown (fd, existing.st_uid, existing.st_gid);
        }
        if (::fchmod (fd, existing.st_mode & 07777) != 0)
            fail ("its permissions cannot be kept (" + fileErrorText (errno) + ")");
    }
}

CheckedFileWriter::~CheckedFileWriter()
{
    if (fd >= 0)
    {
        ::unlink (temp.getFullPathName().toRawUTF8()); // before the lock goes, while the name is ours
        ::close (fd);
    }
}

bool CheckedFileWriter::fail (std::string reason)
{
    if (ok)
        why = std::move (reason);
    ok = false;
    return false;
}

bool CheckedFileWriter::write (const void* data, std::size_t size)
{
    // In pieces of the size of the buffer of a stream, so that a large text does not go to
    // the file system in one call.
    constexpr std::size_t piece = 16384;
    auto* bytes = static_cast<const char*> (data);
    while (ok && fd >= 0 && size > 0)
    {
        const ssize_t n = ::write (fd, bytes, std::min (size, piece));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return fail (fileErrorText (n < 0 ? errno : ENOSPC)); // a full disk, a file size limit
        bytes += n;
        size -= (std::size_t) n;
    }
    return ok && fd >= 0;
}

FileWrite CheckedFileWriter::finish()
{
    if (fd < 0 || ! ok)
        return { false, why.empty() ? std::string ("the file could not be written") : why };
    // Written data that the disk has no room for shows only here on some file systems.
    if (::fsync (fd) != 0)
    {
        fail (fileErrorText (errno));
        return { false, why };
    }
    // A rename replaces whatever has the name meanwhile, a device or a FIFO as well as a file
    // (and root may replace /dev/null): only a regular file or nothing is replaced.
    struct stat now
    {
    };
    const juce::String destinationPath = destinationFile.getFullPathName();
    if (::lstat (destinationPath.toRawUTF8(), &now) == 0 && ! S_ISREG (now.st_mode))
    {
        fail (S_ISDIR (now.st_mode) ? "it is a folder" : notRegularFileReason);
        return { false, why };
    }
    if (std::rename (temp.getFullPathName().toRawUTF8(), destinationPath.toRawUTF8()) != 0)
    {
        fail (fileErrorText (errno));
        return { false, why };
    }
    const int closed = ::close (fd); // the name is the destination's now: nothing to remove
    fd = -1;
    syncDirectory (destinationFile.getParentDirectory());
    if (closed != 0)
        return { false, fileErrorText (errno) }; // cannot happen after a good fsync on a local disk
    return { true, {} };
}

FileWrite writeWholeFile (const juce::File& target, std::string_view bytes, int newFileMode)
{
    if (target != juce::File())
        removeAbandonedSaves (target.getParentDirectory());
    CheckedFileWriter writer (target, newFileMode);
    writer.write (bytes.data(), bytes.size());
    return writer.finish();
}

bool isSaveTemporaryName (const char* name)
{
    const std::size_t length = std::strlen (name);
    if (name[0] != '.' || length < 2 + markerLength + hexDigits)
        return false;
    const char* digits = name + length - hexDigits;
    if (std::strncmp (digits - markerLength, temporaryMarker, markerLength) != 0)
        return false;
    for (int i = 0; i < hexDigits; ++i)
        if (! std::isxdigit ((unsigned char) digits[i]) || std::isupper ((unsigned char) digits[i]))
            return false;
    return true;
}

int removeAbandonedSaves (const juce::File& folder)
{
    DIR* dir = ::opendir (folder.getFullPathName().toRawUTF8());
    if (dir == nullptr)
        return 0;
    const int dirFd = ::dirfd (dir);
    int removed = 0;
    while (const dirent* entry = ::readdir (dir))
    {
        if (! isSaveTemporaryName (entry->d_name))
            continue;
        const int fd = ::openat (dirFd, entry->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            continue;
        // Locked: its writer lives. Lockable: the writer has died (or has not yet taken the lock
        // on the file it has just created: it notices the removal and starts again). The name
        // must still be that file's while the lock is held, or another file would go.
        struct stat opened
        {
        }, named {};
        if (::fstat (fd, &opened) == 0 && S_ISREG (opened.st_mode) && lockExclusively (fd, false)
            && ::fstatat (dirFd, entry->d_name, &named, AT_SYMLINK_NOFOLLOW) == 0 && sameFile (opened, named)
            && ::unlinkat (dirFd, entry->d_name, 0) == 0)
            ++removed;
        ::close (fd);
    }
    ::closedir (dir);
    return removed;
}

//==============================================================================
namespace
{
/** Opens `file` for reading when it is a regular file of at most `maxBytes`: the descriptor, or -1
    with the reason. What is no regular file is refused before it is opened, and opened without
    blocking should the name have become a FIFO since. */
int openRegular (const juce::File& file, std::string& reason, juce::int64 maxBytes, const std::string& tooLargeReason)
{
    const juce::String pathName = file.getFullPathName();
    const char* path = pathName.toRawUTF8();
    struct stat named
    {
    };
    if (file == juce::File() || ::stat (path, &named) != 0)
    {
        const int error = file == juce::File() ? ENOENT : errno;
        reason = error == ENOENT ? "no such file" : "cannot read the file (" + fileErrorText (error) + ")";
        return -1;
    }
    if (! S_ISREG (named.st_mode))
    {
        reason = notRegularFileReason;
        return -1;
    }
    if (named.st_size > maxBytes)
    {
        reason = tooLargeReason;
        return -1;
    }
    const int fd = ::open (path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
    {
        reason = "cannot read the file (" + fileErrorText (errno) + ")";
        return -1;
    }
    struct stat opened
    {
    };
    if (::fstat (fd, &opened) != 0 || ! S_ISREG (opened.st_mode))
    {
        ::close (fd);
        reason = notRegularFileReason;
        return -1;
    }
    return fd;
}

/** A regular file's descriptor as a stream. */
class RegularFileStream : public juce::InputStream
{
public:
    explicit RegularFileStream (int descriptor) : fd (descriptor) {}
    ~RegularFileStream() override { ::close (fd); }

    juce::int64 getTotalLength() override
    {
        struct stat st
        {
        };
        return ::fstat (fd, &st) == 0 ? (juce::int64) st.st_size : -1;
    }
    bool isExhausted() override { return position >= getTotalLength(); }
    juce::int64 getPosition() override { return position; }
    bool setPosition (juce::int64 newPosition) override
    {
        if (::lseek (fd, (off_t) newPosition, SEEK_SET) < 0)
            return false;
        position = newPosition;
        return true;
    }
    int read (void* destination, int maxBytes) override
    {
        int done = 0;
        while (done < maxBytes)
        {
            const auto n = ::read (fd, static_cast<char*> (destination) + done, (std::size_t) (maxBytes - done));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            done += (int) n;
        }
        position += done;
        return done;
    }

private:
    int fd;
    juce::int64 position = 0;
};
} // namespace

std::unique_ptr<juce::InputStream> openRegularFile (const juce::File& file, std::string& reason, juce::int64 maxBytes,
                                                    const std::string& tooLargeReason)
{
    const int fd = openRegular (file, reason, maxBytes, tooLargeReason);
    if (fd < 0)
        return nullptr;
    return std::make_unique<RegularFileStream> (fd);
}

bool readRegularFile (const juce::File& file, std::string& bytes, std::string& reason, juce::int64 maxBytes,
                      const std::string& tooLargeReason)
{
    bytes.clear();
    const int fd = openRegular (file, reason, maxBytes, tooLargeReason);
    bool ok = fd >= 0;
    if (ok)
    {
        struct stat opened
        {
        };
        ::fstat (fd, &opened);
        // To the end rather than to the size fstat gave: the file may grow meanwhile.
        bytes.reserve ((std::size_t) opened.st_size);
        char buffer[65536];
        for (;;)
        {
            const auto n = ::read (fd, buffer, sizeof (buffer));
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
            {
                ok = false;
                reason = "cannot read the file (" + fileErrorText (errno) + ")";
                break;
            }
            if (n == 0)
                break;
            if ((juce::int64) bytes.size() + n > maxBytes)
            {
                ok = false;
                reason = tooLargeReason;
                break;
            }
            bytes.append (buffer, (std::size_t) n);
        }
        ::close (fd);
    }
    if (! ok)
    {
        bytes.clear();
        bytes.shrink_to_fit();
    }
    return ok;
}

//==============================================================================
ClosedStandardDescriptors openClosedStandardDescriptors()
{
    ClosedStandardDescriptors closed;
    bool* flags[] = { &closed.input, &closed.output, &closed.error };
    for (int fd = 0; fd <= 2; ++fd)
    {
        if (::fcntl (fd, F_GETFD) != -1 || errno != EBADF)
            continue;
        *flags[fd] = true;
        // The lowest free descriptor is this one: those below it are open (or opened just now).
        int opened = fd == 0 ? ::open ("/dev/null", O_RDONLY) : ::open ("/dev/full", O_WRONLY);
        if (opened < 0 && fd > 0)
            opened = ::open ("/dev/null", O_WRONLY);
        if (opened >= 0 && opened != fd)
        {
            ::dup2 (opened, fd);
            ::close (opened);
        }
    }
    return closed;
}
} // namespace kr
