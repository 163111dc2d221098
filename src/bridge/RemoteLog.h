#pragma once
// The log of what remote peers did: one file per run of the program that serves them, under the
// user's state folder ($XDG_STATE_HOME/KR Edit/, ~/.local/state/KR Edit/ when the variable is
// unset or not absolute), appended one line at a time: every remote write with its source
// (address:port), the bridge's role and what it changed; every refusal; every source outside the
// allow-list (once a minute each, with how many datagrams it sent).
#include <cstdint>
#include <string>

namespace kr::bridge
{
class RemoteLog
{
public:
    /** The most a run writes (a show's worth of remote writes many times over); past it one line
        says so and nothing more is written (the bridge then refuses writes: each is logged). */
    static constexpr std::int64_t maxBytes = 256 * 1024 * 1024;

    RemoteLog() = default;
    ~RemoteLog();
    RemoteLog (const RemoteLog&) = delete;
    RemoteLog& operator= (const RemoteLog&) = delete;

    /** Makes this run's file in `folder` (made when absent, mode 0700): "remote-YYYYMMDD-HHMMSS-PID.log".
        False, with the reason, when it cannot. */
    bool open (const std::string& folder, std::string& why);
    /** Opens in the user's state folder. */
    bool open (std::string& why) { return open (defaultFolder(), why); }
    bool isOpen() const { return fd >= 0; }
    /** No line more goes into this run's file (its size reached, or a write failed). */
    bool isFull() const { return full; }
    const std::string& path() const { return file; }

    /** Appends "YYYY-MM-DD HH:MM:SS.mmm TEXT" as one line. */
    void line (const std::string& text);

    /** $XDG_STATE_HOME/KR Edit, or ~/.local/state/KR Edit. */
    static std::string defaultFolder();

private:
    int fd = -1;
    std::string file;
    std::int64_t written = 0;
    bool full = false;
};
} // namespace kr::bridge
