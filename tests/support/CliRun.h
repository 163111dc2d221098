#pragma once
// Runs kredit-cli as a program, standard output and standard error kept apart.
#include <juce_core/juce_core.h>

#include <string>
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
