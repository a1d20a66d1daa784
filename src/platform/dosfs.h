// DOS file and directory services on the Linux file system: one drive (C:),
// the process's current directory, handle-based file calls that return error
// codes (never ask), directory searches reporting 8.3 names in capitals with
// stable aliases, and the atomic-replace writer every file writer goes through.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace platform {

// DOS error codes returned by the calls below (0 = success).
enum DosError : int {
    kDosOk = 0,
    kDosFileNotFound = 2,
    kDosPathNotFound = 3,
    kDosTooManyOpen = 4,
    kDosAccessDenied = 5,
    kDosInvalidHandle = 6,
    kDosInvalidDrive = 15,
    kDosNoMoreFiles = 18,
    kDosWriteFault = 29,
    kDosReadFault = 30,
    kDosFileExists = 80,
};

// Directory-entry attributes.
inline constexpr uint8_t kAttrReadOnly = 0x01;
inline constexpr uint8_t kAttrHidden = 0x02;
inline constexpr uint8_t kAttrSystem = 0x04;
inline constexpr uint8_t kAttrDirectory = 0x10;
inline constexpr uint8_t kAttrArchive = 0x20;

inline constexpr int kDriveC = 3;  // drive numbers count A = 1

// Drives: only C: exists.
int DosCurrentDrive();                 // always 3
int DosSelectDrive(int drive);         // kDosOk for 3, kDosInvalidDrive otherwise
bool DosDriveExists(int drive);
// Current directory as an absolute Linux path ("/" at the root); kDosOk or an error
// when it does not fit size bytes with its terminator.
int DosGetCurrentDirectory(char* path, std::size_t size);
int DosChangeDirectory(const char* path);

enum class DosOpenMode : uint8_t { Read = 0, Write = 1, ReadWrite = 2 };
enum class DosSeekFrom : uint8_t { Start = 0, Current = 1, End = 2 };

// Handle-based calls. Names have trailing blanks trimmed; a name that does not
// exist as given reaches the file through its 8.3 alias or a case-insensitive match.
int DosCreate(const char* name, int* handle);   // create or truncate, read/write
int DosOpen(const char* name, DosOpenMode mode, int* handle);
int DosRead(int handle, void* buffer, uint32_t count, uint32_t* done);
int DosWrite(int handle, const void* buffer, uint32_t count, uint32_t* done);
int DosSeek(int handle, int64_t offset, DosSeekFrom from, uint64_t* position);
int DosClose(int handle);
int DosDelete(const char* name);
int DosRename(const char* old_name, const char* new_name);
bool DosFileExists(const char* name);           // a plain file reachable by this name
bool DosDirectoryExists(const char* path);

// Directory search over the current directory or the directory part of the
// pattern. Patterns are DOS wildcards ("*.*", "*.", "*.???", "ICON_?.IMG").
// Normal files always match; directories, hidden and system entries only when
// their attribute bit is asked for. Names come in capitals in 8.3 form.
struct DosFindData {
    char name[13] = {};          // 8.3 name, terminated
    uint8_t attributes = 0;
    uint32_t size = 0;           // bytes, clamped to 32 bits
};
int DosFindFirst(const char* pattern, uint8_t attributes, DosFindData* found);
int DosFindNext(DosFindData* found);

// Every entry of a directory once (without "." and ".."), with the 8.3 name the
// search reports and the real name and identity behind it; between_batches
// (when set) runs after every 256 entries read, so long listings keep the
// receiver's pump going. kDosOk, or kDosPathNotFound.
struct DosDirEntry {
    std::string real;            // the name on disk
    std::string short_name;      // 8.3 name in capitals (an alias when needed)
    uint8_t attributes = 0;
    uint32_t size = 0;
    uint64_t inode = 0;
    uint64_t device = 0;
};
int DosListDirectory(const char* dir, std::vector<DosDirEntry>* entries, void (*between_batches)() = nullptr);
// Inode and device of what path names now (links followed); false when nothing is there.
bool DosFileIdentity(const char* path, uint64_t* inode, uint64_t* device);

// The Linux path a DOS name reaches (alias and case resolved); empty when the
// last component names nothing that exists and nothing it could be created as.
std::string DosResolvePath(const char* name);
// The 8.3 name the directory search reports for a real file name in directory dir.
std::string DosShortName(const char* dir, const char* real_name);

// Atomic replacement of a file. The target is looked at first: a symbolic
// link is followed to the file it names (the link stays); a directory is an
// error; a file without write permission is refused as a create would be; a
// device or FIFO is written straight into (no temporary file, no rename; data
// that needs seeking is spooled through an unnamed file first). A plain file
// is written to an unnamed temporary file in the target's directory
// (O_TMPFILE, else a randomly named one opened exclusively), flushed to disk
// and linked in by AtomicCommit with the mode of the file it replaces;
// AtomicAbort, a failed commit or a kill leaves any earlier file as it was.
struct AtomicFile {
    int fd = -1;                 // where AtomicWrite puts the data
    int device_fd = -1;          // a device or FIFO target, when fd is a spool
    std::string temp_path;       // a named temporary file; empty when unnamed
    std::string target_path;     // the file replaced, symbolic links followed
    bool failed = false;         // a write failed; the commit will refuse
    bool unnamed = false;        // fd is an O_TMPFILE file, linked in at commit
    bool special = false;        // the target is a device or FIFO
    bool no_replace = false;     // commit claims a new name, never replaces
    int error = 0;               // errno of the first failure
    int temp_slot = -1;          // where a fatal signal finds the named file to remove
};
int AtomicBegin(AtomicFile* file, const char* name);   // kDosOk or an error code
// As AtomicBegin, but the commit only claims a name nothing holds yet: it gives
// kDosFileExists, leaving the other file alone, when the name is taken by then.
int AtomicBeginNew(AtomicFile* file, const char* name);
// While on, every AtomicBegin acts as AtomicBeginNew: writers of numbered
// names (PIC_0001 ...) take the next number when a file appeared meanwhile.
void DosClaimNewNames(bool on);
int AtomicWrite(AtomicFile* file, const void* data, std::size_t count);
// Positions the next AtomicWrite or AtomicRead, for files written out of
// order and read back before the commit (not for device or FIFO targets).
int AtomicSeek(AtomicFile* file, uint64_t offset);
int AtomicRead(AtomicFile* file, void* data, std::size_t count, std::size_t* done);
int AtomicCommit(AtomicFile* file);
void AtomicAbort(AtomicFile* file);
// The whole of a small file at once through the calls above.
int WriteFileAtomically(const char* name, const void* data, std::size_t count);

// The system's reason for the last failure of a call above ("No space left on
// device"), and the message a writer shows: "cannot write PATH: REASON".
int DosLastErrno();
std::string DosLastReason();
std::string DosWriteErrorText(const std::string& path);

// Tests: close every handle and forget the search state.
void ResetDosFs();
// Tests: make the next n writes through DosWrite/AtomicWrite fail (disk full).
void FailNextDosWrites(int n);

}  // namespace platform
