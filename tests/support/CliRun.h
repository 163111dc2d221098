#pragma once
// Runs kredit-cli as a program, standard output and standard error kept apart.
#include <juce_core/juce_core.h>

#include <cstdlib>
#include <string>
#include <sys/wait.h>
#include <vector>

namespace kr::test
{
struct CliRun
{
    int exitCode = -1;
    std::string out, err;
};

inline std::string shellQuoted (const juce::String& s) { return "'" + s.replace ("'", "'\\''").toStdString() + "'"; }

/** Runs kredit-cli with `args` in the current directory; `environment` ("NAME=value") added to
    this process's. */
inline CliRun runCli (const std::vector<juce::String>& args, const std::vector<std::string>& environment = {})
{
    juce::TemporaryFile errFile;
    std::string command = "exec env";
    for (auto& e : environment)
        command += " " + shellQuoted (e);
    command += " " + shellQuoted (KREDIT_CLI_PATH);
    for (auto& a : args)
        command += " " + shellQuoted (a);
    command += " 2>" + shellQuoted (errFile.getFile().getFullPathName());

    CliRun run;
    juce::ChildProcess process;
    if (! process.start (juce::StringArray { "/bin/sh", "-c", command.c_str() }, juce::ChildProcess::wantStdOut))
        return run;
    run.out = process.readAllProcessOutput().toStdString();
    if (process.waitForProcessToFinish (20000))
        run.exitCode = (int) process.getExitCode();
    run.err = errFile.getFile().loadFileAsString().toStdString();
    return run;
}

/** Runs the shell command `line` in `directory`, with "$CLI" the path of kredit-cli, for at most
    `seconds` (then it is stopped and the exit code is 124). Its standard input is /dev/null and
    its output and errors are kept apart, unless `line` redirects them itself. */
inline CliRun runShell (const juce::File& directory, const std::string& line, int seconds = 10)
{
    juce::TemporaryFile outFile, errFile;
    const std::string command = "cd " + shellQuoted (directory.getFullPathName()) + " && CLI=" + shellQuoted (KREDIT_CLI_PATH)
        + " timeout -k 2 " + std::to_string (seconds) + " /bin/sh -c " + shellQuoted (line) + " </dev/null >"
        + shellQuoted (outFile.getFile().getFullPathName()) + " 2>" + shellQuoted (errFile.getFile().getFullPathName());
    CliRun run;
    const int status = std::system (command.c_str());
    run.exitCode = WIFEXITED (status) ? WEXITSTATUS (status) : -1;
    run.out = outFile.getFile().loadFileAsString().toStdString();
    run.err = errFile.getFile().loadFileAsString().toStdString();
    return run;
}

/** Runs kredit-cli in `directory`, so that its messages name the files as given. */
inline CliRun runCliIn (const juce::File& directory, const std::vector<juce::String>& args)
{
    const auto previous = juce::File::getCurrentWorkingDirectory();
    directory.setAsCurrentWorkingDirectory();
    auto run = runCli (args);
    previous.setAsCurrentWorkingDirectory();
    return run;
}
} // namespace kr::test
