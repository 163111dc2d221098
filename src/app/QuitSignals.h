#pragma once
// SIGTERM, SIGHUP and SIGINT end the editor the way its close button does, so that
// it leaves nothing behind (the instance socket, settings half written). The
// handler only writes to a pipe; the message loop reads it and quits.
#include <functional>

namespace kr
{
class QuitSignals
{
public:
    /** `onQuit` is called on the message thread with the signal that asked. */
    explicit QuitSignals (std::function<void (int signal)> onQuit);
    ~QuitSignals();

    QuitSignals (const QuitSignals&) = delete;
    QuitSignals& operator= (const QuitSignals&) = delete;

private:
    std::function<void (int)> quit;
    int readFd = -1;
};
} // namespace kr
