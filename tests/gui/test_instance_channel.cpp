// The editor's single-instance channel and its test hooks trust the user's private folder and
// the user's own processes only. The test command runs as root: folders are given to nobody
// and a child process becomes nobody.
#include <gtest/gtest.h>

#include "app/InstanceChannel.h"
#include "app/TestHooks.h"
#include "link/MessageWait.h"
#include "support/OtherUser.h"
#include "support/UniqueDirectory.h"

#include <filesystem>
#include <future>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>

using namespace kr;
using namespace kr::test;

namespace
{
struct ChannelTrust : ::testing::Test
{
    ChannelTrust()
    {
        if (const char* old = std::getenv ("XDG_RUNTIME_DIR"))
            savedRuntime = old;
        ::setenv ("XDG_RUNTIME_DIR", run.c_str(), 1);
        ::chmod (root.getFullPathName().toRawUTF8(), 0711); // another user may pass, if let in further
    }
    ~ChannelTrust() override
    {
        savedRuntime ? ::setenv ("XDG_RUNTIME_DIR", savedRuntime->c_str(), 1) : ::unsetenv ("XDG_RUNTIME_DIR");
        std::error_code ignored;
        std::filesystem::remove_all (root.getFullPathName().toStdString(), ignored); // sockets included
    }

    /** `request` to `socket` from another thread, while this one serves. */
    juce::String askServing (const juce::File& socket, const juce::String& request)
    {
        auto answer = std::async (std::launch::async, [=] { return InstanceChannel::ask (socket, request, 3000); });
        for (int i = 0; i < 500 && answer.wait_for (std::chrono::seconds (0)) != std::future_status::ready; ++i)
            runMessagesFor (std::chrono::milliseconds (10));
        return answer.get();
    }

    juce::File root = uniqueTempDirectory ("kredit-channel");
    std::string run = root.getChildFile ("run").getFullPathName().toStdString();
    std::optional<std::string> savedRuntime;
};

/** Runs `body` as nobody in a child while this thread serves its message loop; the child's result. */
int runAsNobodyWhileServing (const std::function<int()>& body)
{
    const pid_t child = startAsNobody (body);
    // Nothing wakes the loop when the child ends: it looks every few milliseconds.
    int result = -1;
    for (int i = 0; i < 500 && (result = childResult (child, false)) == -1; ++i)
        runMessagesFor (std::chrono::milliseconds (20));
    return result != -1 ? result : childResult (child, true);
}

/** As nobody: connects to `socket`, sends `request`, and returns how many bytes of answer came
    before the editor closed the connection (2 when none could be made). */
int askAsNobody (const std::string& socket, const std::string& request)
{
    return runAsNobodyWhileServing ([&] {
        const int fd = ::socket (AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un a {};
        a.sun_family = AF_UNIX;
        std::strncpy (a.sun_path, socket.c_str(), sizeof (a.sun_path) - 1);
        if (::connect (fd, (sockaddr*) &a, sizeof a) != 0)
            return 200;
        const auto sent [[maybe_unused]] = ::send (fd, request.data(), request.size(), MSG_NOSIGNAL);
        ::shutdown (fd, SHUT_WR);
        int got = 0;
        char buffer[256];
        pollfd p { fd, POLLIN, 0 };
        while (::poll (&p, 1, 3000) == 1)
        {
            const auto n = ::read (fd, buffer, sizeof buffer);
            if (n <= 0)
                break;
            got += (int) n;
        }
        return std::min (got, 199);
    });
}
} // namespace

TEST_F (ChannelTrust, RunsAloneInAFolderThatIsNotTheUsersOwn)
{
    struct Case
    {
        const char* what;
        int mode;
        bool nobodys, link;
    };
    const Case cases[] = { { "open to everyone", 0777, false, false },
                           { "nobody's", 0700, true, false },
                           { "a symbolic link to a folder of the user's", 0700, false, true } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        if (c.nobodys && ! runningAsRoot())
            continue;
        root.getChildFile ("run").deleteRecursively();
        const auto real = c.link ? run + "-target" : run;
        ::mkdir (real.c_str(), 0700);
        ::chmod (real.c_str(), (mode_t) c.mode);
        if (c.nobodys)
            giveToNobody (real);
        if (c.link)
            ::symlink (real.c_str(), run.c_str());

        InstanceChannel channel;
        testing::internal::CaptureStderr();
        EXPECT_TRUE (channel.claim ({})); // the editor runs, alone
        TestHookChannel hooks;
        const auto said = testing::internal::GetCapturedStderr();
        EXPECT_FALSE (channel.isListening());
        EXPECT_FALSE (hooks.isListening());
        EXPECT_NE (said.find ("running without the single-instance channel"), std::string::npos) << said;
        EXPECT_NE (said.find ("running without the test hooks"), std::string::npos) << said;
        EXPECT_FALSE (juce::File (real).getChildFile ("kredit.lock").exists());
        EXPECT_FALSE (juce::File (real).getChildFile ("kredit.sock").exists());
        EXPECT_EQ (modeOf (real), c.mode);
        juce::File (real).deleteRecursively();
    }
}

TEST_F (ChannelTrust, HearsOnlyTheUsersOwnProcesses)
{
    InstanceChannel channel;
    ASSERT_TRUE (channel.claim ({}));
    ASSERT_TRUE (channel.isListening());
    EXPECT_EQ (modeOf (run), 0700); // made private
    juce::StringArray opened;
    channel.onOpenFiles = [&] (const juce::StringArray& files) { opened.addArray (files); };

    if (runningAsRoot())
    {
        // Whatever the permissions of the folder and the socket, another user is not heard.
        ::chmod (run.c_str(), 0711);
        ::chmod (InstanceChannel::socketFile().getFullPathName().toRawUTF8(), 0666);
        testing::internal::CaptureStderr();
        EXPECT_EQ (askAsNobody (InstanceChannel::socketFile().getFullPathName().toStdString(), "open /tmp/theirs.krp\n"), 0);
        runMessagesFor (std::chrono::milliseconds (100));
        const auto said = testing::internal::GetCapturedStderr();
        EXPECT_NE (said.find ("refused a connection to kredit.sock from user 65534"), std::string::npos) << said;
        EXPECT_TRUE (opened.isEmpty());
    }
    // The user's own second start is heard as before.
    EXPECT_EQ (askServing (InstanceChannel::socketFile(), "open /tmp/mine.krp"), "ok\n");
    runMessagesUntil ([&] { return ! opened.isEmpty(); }, std::chrono::seconds (2));
    EXPECT_EQ (opened, juce::StringArray ("/tmp/mine.krp"));
}

TEST_F (ChannelTrust, TestHooksAnswerOnASocketOfTheirOwn)
{
    {
        InstanceChannel channel;
        ASSERT_TRUE (channel.claim ({}));
        TestHookChannel hooks;
        ASSERT_TRUE (hooks.isListening());
        EXPECT_EQ (TestHookChannel::socketFile().getParentDirectory(), InstanceChannel::directory());
        // The single-instance socket no longer describes the editor; the hooks' socket does.
        EXPECT_EQ (askServing (InstanceChannel::socketFile(), "paints"), "ok\n");
        EXPECT_TRUE (askServing (TestHookChannel::socketFile(), "paints").endsWith ("\n"));
        EXPECT_NE (askServing (TestHookChannel::socketFile(), "paints"), "ok\n");
        if (runningAsRoot())
        {
            ::chmod (run.c_str(), 0711);
            ::chmod (TestHookChannel::socketFile().getFullPathName().toRawUTF8(), 0666);
            testing::internal::CaptureStderr();
            EXPECT_EQ (askAsNobody (TestHookChannel::socketFile().getFullPathName().toStdString(), "inspect\n"), 0);
            testing::internal::GetCapturedStderr();
        }
    }
    // Both sockets go with the editor.
    EXPECT_FALSE (std::filesystem::exists (run + "/kredit.sock"));
    EXPECT_FALSE (std::filesystem::exists (run + "/kredit-test.sock"));
}
