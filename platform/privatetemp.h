#pragma once
// The private temporary folders of the programs' runs: one folder per run,
// mode 0700, below the system's temporary folder, named "kestrane-run-" and
// six letters or digits.
//
// A run holds a lock (flock) on its folder from its making to the end of the
// process, and removes the folder at exit. A run that was killed cannot: its
// folder stays, with whatever it held, until a later run of either program
// sweeps the temporary folder, soon after its start. The sweep removes only
// what is certainly this user's and given up:
//  - an entry of that name that is a folder itself (a link is never
//    followed, a file is no folder), owned by this user, whose lock it can
//    take: a living run holds its own, and its folder is never touched;
//  - a folder of an older build, "kestrane-" and six letters or digits (never
//    the runtime folder "kestrane-<uid>"), whose run held no lock: only once
//    nothing in it has changed for a day (OlderBuildIdleSeconds). Such a run
//    changes its folder at every mail check; one that is still alive after a
//    day without one finds its folder gone at its next check, which then
//    fails (nothing of the mailbox is lost: a check only reads it).
// Inside a folder nothing is followed either: a link goes as a link, a
// folder on another file system, or deeper than any run makes, stays (and
// with it the folder that holds it).
//
// A new folder is made first and locked then: one that a sweep took in
// between is left to that sweep and another is made, so a run never works in
// a folder that a sweep removes.

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>

namespace privatetemp {

inline constexpr std::string_view RunPrefix = "kestrane-run-";
inline constexpr std::string_view OlderBuildPrefix = "kestrane-";
inline constexpr int64_t OlderBuildIdleSeconds = 24 * 60 * 60;

// A new private folder below Base, locked while the object lives; then it is
// removed with everything in it.
class Folder {
public:
    explicit Folder(const std::string& Base);
    ~Folder();
    Folder(const Folder&) = delete;
    Folder& operator=(const Folder&) = delete;

    // Whether the folder could be made.
    bool valid() const noexcept { return fd_ >= 0; }
    const std::string& path() const noexcept { return path_; }

private:
    std::string path_;
    int fd_ = -1;  // holds the lock
};

// Removes below Base the folders that ended runs left (above). Now: the time
// (seconds since the epoch) an older build's folder's age is taken against.
// Stop, when set, ends the sweep between two entries.
void sweep(const std::string& Base, int64_t Now, const std::atomic<bool>* Stop = nullptr);

// Runs sweep on a thread of its own and returns at once; the thread is
// stopped and waited for when the process ends. Once per process.
void sweepInBackground(const std::string& Base, int64_t Now);

}  // namespace privatetemp
