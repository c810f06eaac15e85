#pragma once
// The one way the program reads and writes files of its own: the user presets, the
// settings and rendered audio. Reading takes regular files only and never waits on a
// FIFO or a device; writing never leaves a half-written file where a whole one was, and
// clears the temporary files a killed writer of ours left in the folder.
#include <cstddef>
#include <string>
#include <string_view>

namespace z808 {

enum class ReadStatus {
    Ok,
    Missing,     // nothing at the path, not even a link
    Unreadable,  // something is there that cannot be read as a regular file
};

// Reads the whole file at `path`. A folder, FIFO, device, link to nothing, a file the
// user may not read, a read error or more than `maxBytes` bytes make it Unreadable;
// `error` (when given) then says why, in the system's words where it has any.
ReadStatus readRegularFile(const std::string& path, std::string& content, size_t maxBytes,
                           std::string* error = nullptr);

// Writes one file so that what was at the path stays whole until the new content is
// complete and on disk:
// - a regular file (or a new one) is written to a temporary file beside it, synced and
//   renamed over it, keeping its permissions and owner; a symlink is followed to its
//   target, and one that leads nowhere is refused;
// - when the folder allows no temporary file but the file itself may be written, the
//   content is gathered in an anonymous temporary file first, then copied over the
//   file once space for it is reserved;
// - anything else (a FIFO, a device, /dev/null) is written to directly, as a program
//   writing to a stream would; a folder is refused;
// - a file the user may not write is refused and left as it is.
class SafeWriter {
public:
    SafeWriter() = default;
    ~SafeWriter();
    SafeWriter(const SafeWriter&) = delete;
    SafeWriter& operator=(const SafeWriter&) = delete;

    // Prepares the write; nothing at `path` changes before commit(). With `regularOnly`
    // anything but a regular file (or a new one) is refused. A FIFO waits here for its
    // reader.
    bool open(const std::string& path, bool regularOnly, std::string& error);
    // Where the content goes, seekable from 0: a temporary file, or the device itself.
    int fd() const { return out; }
    bool write(std::string_view data, std::string& error);
    // Puts the content in place. Once this fails or abandon() runs, the old file is as
    // it was, except when it was written in place and the copy itself broke off.
    bool commit(std::string& error);
    // Drops the content and removes the temporary file; the destructor does the same.
    void abandon();

private:
    enum class Mode { Closed, Replace, InPlace, Stream, Direct };

    Mode mode = Mode::Closed;
    int out = -1;     // where writes go
    int target = -1;  // the file itself, for InPlace, Stream and Direct
    std::string targetPath, tempPath;
};

// The whole of `content` into a regular file at `path`, through SafeWriter.
bool writeFileSafely(const std::string& path, std::string_view content, std::string* error = nullptr);

// For command-line tools: when SIGINT, SIGTERM or SIGHUP ends the process, a temporary
// file of a write in progress is removed first.
void removeTemporaryFileOnInterrupt();

// An advisory lock on the file at `path` (made when missing), held for one change to a
// file that other programs change too. While another program holds it, this waits in
// the system's queue for it, at most `patienceMs`, so that the editor never hangs. A
// folder that takes no lock file, or a file system without locks, gives a lock that is
// usable without being held.
class ChangeLock {
public:
    explicit ChangeLock(const std::string& path, int patienceMs = 3000);
    ~ChangeLock();
    ChangeLock(const ChangeLock&) = delete;
    ChangeLock& operator=(const ChangeLock&) = delete;
    // False only when another program kept the lock beyond our patience.
    bool usable() const { return held; }

private:
    int fd = -1;
    bool held = true;
};

} // namespace z808
