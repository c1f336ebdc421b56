#pragma once
// The private temporary folders of the programs' runs: one folder per run,
// mode 0700, below the system's temporary folder, named "kestrane-run-" and
// six letters or digits.
//
// A run holds a lock (flock) on its folder from its making to the end of the
// process, and removes the folder at exit. A run that was killed cannot: its
// folder stays, with whatever it held, until a later run of either program
// sweeps the temporary folder, soon after its start. The sweep removes only
// what it can prove a run of the programs made and gave up: an entry of that
// name that is a folder itself (a link is never followed, a file is no
// folder), owned by this user, whose lock it can take (a living run holds its
// own, and its folder is never touched). Any other name stays, whatever it
// holds and however old it is.
//
// Nothing is followed, and no mount is entered: a link goes as a link; a
// mount point at any depth (a bind mount, another file system), the run's
// folder itself included, stays with all it holds, and so does every folder
// above it; so does a folder deeper than any run makes. A mount is told by
// the mount ID and the mount-root flag, not by the device number (an
// overlay's files report their layers' devices). Where the kernel does not
// tell the mount an entry lies on, the sweep removes nothing, and a run's
// removal of its own folder keeps what lies on another device.
//
// A new folder is made first and locked then: one that a sweep took in
// between is left to that sweep and another is made, so a run never works in
// a folder that a sweep removes.

#include <atomic>
#include <string>
#include <string_view>

namespace privatetemp {

inline constexpr std::string_view RunPrefix = "kestrane-run-";

// A new private folder below Base, locked while the object lives; then it is
// removed with everything in it.
class Folder {
public:
    explicit Folder(const std::string& Base);
    ~Folder();
    Folder(const Folder&) = delete;
    Folder& operator=(const Folder&) = delete;

    // Whether the folder could be made; if not, why (an errno number).
    bool valid() const noexcept { return fd_ >= 0; }
    int error() const noexcept { return error_; }
    const std::string& path() const noexcept { return path_; }

private:
    std::string path_;
    int fd_ = -1;  // holds the lock
    int error_ = 0;
};

// Removes below Base the folders that ended runs left (above). Stop, when
// set, ends the sweep between two entries.
void sweep(const std::string& Base, const std::atomic<bool>* Stop = nullptr);

// Runs sweep on a thread of its own, named SweepThreadName, and returns at
// once; the thread is stopped and waited for when the process ends. Once per
// process.
inline constexpr const char* SweepThreadName = "kestrane-sweep";
void sweepInBackground(const std::string& Base);

}  // namespace privatetemp
