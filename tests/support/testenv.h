#pragma once
// Shared helpers of the test programs.

#include "platform/ansistring.h"

#include <cstddef>
#include <string>
#include <vector>

class QProcess;

namespace testenv {

// A fresh folder for this test process (removed at exit). XDG_CONFIG_HOME and
// XDG_RUNTIME_DIR point into it before any test runs.
const std::string& root();
// A new empty folder below root().
std::string makeDir(const std::string& name);

// A new empty folder (as makeDir) where sockets whose names take Room bytes
// below it fit a socket's address (107 bytes): below root() where they fit,
// else below a folder of this process's own in /tmp (removed at exit).
std::string makeSocketDir(const std::string& name, size_t room);

std::string readFile(const std::string& path);
void writeFile(const std::string& path, const std::string& bytes);
bool fileExists(const std::string& path);

// A TCP port that nothing listens on at the IPv4 address, below the range the
// kernel hands out by itself and claimed for this process, so no other test
// running beside it is given it; 0 when none could be had.
int freePort(const std::string& address = "127.0.0.1");

// Claims Name among the test processes that run side by side on this machine
// (ctest -j), whoever runs them: a descriptor that holds the claim while it
// is open (until this process ends), or -1 where another process holds it.
// Nothing is left on disk.
int claim(const std::string& name);

// Sets an environment variable for the life of the object (unsets it when
// Value is null), then puts back what was there.
class EnvVar {
public:
    EnvVar(const char* Name, const char* Value);
    EnvVar(const char* Name, const std::string& Value) : EnvVar(Name, Value.c_str()) {}
    ~EnvVar();
    EnvVar(const EnvVar&) = delete;
    EnvVar& operator=(const EnvVar&) = delete;

private:
    const char* name_;
    std::string old_;
    bool had_ = false;
};

// Ends a process that a test started: asked to end (SIGTERM), killed where
// it has not ended after Grace milliseconds; waited for.
void endProcess(QProcess& process, int graceMs);

// A user number that no user of this machine has (64123 or the first free
// one above it), for "another user" whom no name stands for.
unsigned unusedUid();

// A cp1251 text from a UTF-8 source literal.
AnsiString cp(const char* utf8);

// The folder of the built programs (bin/).
std::string binDir();

// Size bytes of every value in a scrambled order; another Seed, another order.
std::string scrambledBytes(int size, unsigned seed = 12345);

// Runs a shell command line and returns what it wrote on its standard output;
// std::runtime_error when it cannot start or ends with an error.
std::string run(const std::string& command);
// Runs a Python script (Debian's python3) with the paths of files holding
// the given inputs as its arguments; returns what it printed.
std::string python(const std::string& script, const std::vector<std::string>& inputs = {});

}  // namespace testenv
