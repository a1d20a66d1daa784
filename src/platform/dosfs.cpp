// DOS file and directory services over POSIX: drive C: only, the process's
// current directory, file calls that return DOS error codes, 8.3 directory
// searches with stable aliases for names that do not fit, alias and
// case-insensitive name resolution, and atomic replacement of whole files.
#include "platform/dosfs.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <vector>

#include "platform/signals.h"

namespace platform {
namespace {

// One directory entry under its name on disk and its 8.3 name. ListDirectory83 makes these, and
// name resolution and searches pick from them.
struct DirEntry83 {
    std::string real;
    std::string short_name;
    uint8_t attributes = 0;
    // Sizes beyond 32 bits are stored as 0xFFFFFFFF.
    uint32_t size = 0;
    uint64_t inode = 0;
    uint64_t device = 0;
};

// State behind the calls of this file: open handles, the one running search, the error to report
// and the settings for tests and new names. No lock guards it.
struct DosFsState {
    // Descriptors from DosCreate and DosOpen. Read, write, seek and close refuse other numbers, so
    // a stray handle cannot reach a descriptor opened elsewhere in the process.
    std::set<int> open_handles;
    std::vector<DirEntry83> found;   // results of the running search
    std::size_t next = 0;
    // How many coming writes are to fail; DosWrite and AtomicWrite both count it down.
    int failing_writes = 0;
    int last_errno = 0;   // the reason for the last failed write
    // When set, AtomicBegin refuses a taken name just as AtomicBeginNew does.
    bool claim_new = false;
};
DosFsState g_dos;

// Errors without a DOS counterpart become "access denied". Callers for which ENOENT means a
// missing directory map it to kDosPathNotFound themselves before coming here.
int ErrnoToDos(int e) {
    switch (e) {
    case ENOENT: return kDosFileNotFound;
    case ENOTDIR: return kDosPathNotFound;
    case EMFILE: case ENFILE: return kDosTooManyOpen;
    case EBADF: return kDosInvalidHandle;
    case EEXIST: return kDosFileExists;
    case ENOSPC: case EIO: case EDQUOT: return kDosWriteFault;
    default: return kDosAccessDenied;
    }
}

char Upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

std::string UpperOf(const std::string& s) {
    std::string u = s;
    for (char& c : u) c = Upper(c);
    return u;
}

// Characters a DOS short name may hold (besides letters and digits).
bool ShortNameChar(char c) {
    if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
    // strchr also finds the terminating zero of its string, so '\0' has to be excluded separately.
    return std::strchr("!#$%&'()-@^_`{}~", c) != nullptr && c != '\0';
}

// Expects capitals, as lower-case letters fail ShortNameChar. It splits at the first dot, so in
// "A.B.C" the extension is "B.C", and its dot makes the name invalid.
bool IsValidShortName(const std::string& upper) {
    if (upper.empty()) return false;
    std::size_t dot = upper.find('.');
    std::string base = upper.substr(0, dot);
    std::string ext = dot == std::string::npos ? "" : upper.substr(dot + 1);
    if (base.empty() || base.size() > 8 || ext.size() > 3) return false;
    if (dot != std::string::npos && ext.empty()) return false;   // "NAME." is not a stored name
    for (char c : base) if (!ShortNameChar(c)) return false;
    for (char c : ext) if (!ShortNameChar(c)) return false;
    return true;
}

// Makes part of an alias: blanks and dots vanish, other characters DOS would not store become '_',
// one for each byte. "My file+1" with limit 8 gives "MYFILE_1".
std::string CleanPart(const std::string& s, std::size_t limit) {
    std::string out;
    for (char c : s) {
        if (c == ' ' || c == '.') continue;
        char u = Upper(c);
        out += ShortNameChar(u) ? u : '_';
        if (out.size() == limit) break;
    }
    return out;
}

std::string AliasExtension(const std::string& real) {
    std::size_t dot = real.rfind('.');
    // A leading dot marks a hidden file and starts no extension, so ".profile" has none.
    if (dot == std::string::npos || dot == 0) return "";
    std::string ext = UpperOf(real.substr(dot + 1));
    // Cutting to three letters would give "JPE" and "TIF"; the first is mapped to the usual "JPG"
    // here.
    if (ext == "JPEG") return "JPG";
    if (ext == "TIFF") return "TIF";
    return CleanPart(ext, 3);
}

std::string AliasBase(const std::string& real) {
    std::size_t dot = real.rfind('.');
    std::string base = (dot == std::string::npos || dot == 0) ? real : real.substr(0, dot);
    std::string clean = CleanPart(base, 8);
    // A name made up of dots and blanks leaves nothing over, and an alias needs at least one
    // character before its "~".
    return clean.empty() ? "_" : clean;
}

// Gives "." for a bare name and "/" for a name in the root, so the result can be opened as a
// directory in both cases.
std::string DirOf(const std::string& path) {
    std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

std::string BaseOf(const std::string& path) {
    std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Leaves out a "." directory, so a name in the current directory stays bare instead of gaining
// "./".
std::string Join(const std::string& dir, const std::string& name) {
    if (dir == ".") return name;
    if (!dir.empty() && dir.back() == '/') return dir + name;
    return dir + "/" + name;
}

// Every entry of a directory (without "." and "..") with its 8.3 name. Plain
// names in capitals keep their name first, then other names that fit 8.3 in
// capitals, in byte order; the rest get NAME~n aliases in byte order, so the
// same directory always gives the same aliases.
std::vector<DirEntry83> ListDirectory83(const std::string& dir, void (*between_batches)() = nullptr) {
    std::vector<DirEntry83> entries;
    DIR* d = opendir(dir.c_str());
    // An unreadable directory looks like an empty one here; callers that must tell them apart test
    // the directory first.
    if (d == nullptr) return entries;
    std::size_t seen = 0;
    while (dirent* e = readdir(d)) {
        // Calls back after each 256 entries read, so a caller can do other work during a long
        // listing.
        if (between_batches != nullptr && (++seen & 255u) == 0) between_batches();
        std::string name = e->d_name;
        if (name == "." || name == "..") continue;
        struct stat st {};
        // stat follows links, so a link is listed as what it points to and a dangling one is left
        // out.
        if (stat(Join(dir, name).c_str(), &st) != 0) continue;
        DirEntry83 entry;
        entry.real = name;
        entry.inode = static_cast<uint64_t>(st.st_ino);
        entry.device = static_cast<uint64_t>(st.st_dev);
        if (S_ISDIR(st.st_mode)) {
            entry.attributes = kAttrDirectory;
        } else if (S_ISREG(st.st_mode)) {
            entry.attributes = kAttrArchive;
            entry.size = st.st_size > 0xFFFFFFFFLL ? 0xFFFFFFFFu : static_cast<uint32_t>(st.st_size);
        } else {
            continue;   // devices, sockets: nothing DOS would list
        }
        if (name[0] == '.') entry.attributes = static_cast<uint8_t>(entry.attributes | kAttrHidden);
        if (access(Join(dir, name).c_str(), W_OK) != 0)
            entry.attributes = static_cast<uint8_t>(entry.attributes | kAttrReadOnly);
        entries.push_back(entry);
    }
    closedir(d);
    // readdir's order is arbitrary; sorting is what makes the aliases repeatable.
    std::sort(entries.begin(), entries.end(),
              [](const DirEntry83& a, const DirEntry83& b) { return a.real < b.real; });
    std::set<std::string> taken;
    // With both "README" and "readme" present, the first pass gives README to the name already in
    // capitals. The second finds it taken, and "readme" gets "README~1" below. Names with a
    // leading dot skip both passes and get an alias.
    for (int pass = 0; pass < 2; ++pass) {
        for (DirEntry83& e : entries) {
            if (!e.short_name.empty() || e.real[0] == '.') continue;
            std::string upper = UpperOf(e.real);
            if (!IsValidShortName(upper) || taken.count(upper) != 0) continue;
            if (pass == 0 && upper != e.real) continue;
            e.short_name = upper;
            taken.insert(upper);
        }
    }
    // Aliases of one six-character stem and extension are the same strings for
    // every name sharing them, so numbering goes on where the stem last stopped:
    // each name costs a constant number of look-ups, not one per earlier alias.
    std::map<std::string, unsigned> next_number;
    for (DirEntry83& e : entries) {
        if (!e.short_name.empty()) continue;
        std::string base = AliasBase(e.real);
        std::string ext = AliasExtension(e.real);
        // Numbering is kept per stem and extension: "My Long Document.jpeg" counts under
        // "MYLONG.JPG" and becomes "MYLONG~1.JPG".
        unsigned& next = next_number[base.substr(0, 6) + "." + ext];
        if (next == 0) next = 1;
        // The limit keeps the tail to seven characters, which leaves one for the stem.
        for (unsigned n = next; n < 1000000; ++n) {
            std::string tail = "~" + std::to_string(n);
            // The stem shrinks as the number grows, to keep within eight characters: "MYLONG~1",
            // "MYLON~10", "MYLO~100".
            std::size_t keep = std::min<std::size_t>(base.size(), std::min<std::size_t>(6, 8 - tail.size()));
            std::string alias = base.substr(0, keep) + tail + (ext.empty() ? "" : "." + ext);
            // Still needed in spite of the counter: a real file may be called "MYLONG~1.JPG", and
            // shortened stems can meet, as MYLONG and MYLONE do at "MYLON~10".
            if (taken.count(alias) == 0) {
                e.short_name = alias;
                taken.insert(alias);
                next = n + 1;
                break;
            }
        }
    }
    return entries;
}

// Null counts as empty. Blanks are cut at the end only, since a name on disk may begin with one.
std::string TrimBlanks(const char* name) {
    std::string s = name == nullptr ? "" : name;
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.pop_back();
    return s;
}

// The 11-character FCB form of a name or pattern ("*" fills with "?").
std::string FcbForm(const std::string& name, bool pattern) {
    std::string base = name, ext;
    // "." and ".." are names in themselves; splitting them at the dot would leave an empty base.
    if (name != "." && name != "..") {
        std::size_t dot = name.find('.');
        if (dot != std::string::npos) {
            base = name.substr(0, dot);
            ext = name.substr(dot + 1);
        }
    }
    auto fill = [pattern](const std::string& part, std::size_t width) {
        std::string out;
        for (char c : part) {
            if (out.size() == width) break;
            if (pattern && c == '*') {
                // What follows a "*" in the same part is ignored, so "A*B" matches like "A*".
                out.append(width - out.size(), '?');
                break;
            }
            out += Upper(c);
        }
        out.append(width - out.size(), ' ');
        return out;
    };
    return fill(base, 8) + fill(ext, 3);
}

// Both arguments must be in the 11-character form. A "?" also matches the padding blank, so "*.*"
// finds names without an extension, while "*" finds those alone.
bool FcbMatch(const std::string& pattern, const std::string& name) {
    for (std::size_t i = 0; i < 11; ++i)
        if (pattern[i] != '?' && pattern[i] != name[i]) return false;
    return true;
}

// A FIFO or device under a file's name would block an open or a read for
// ever: files are opened without blocking, kept only when they are regular
// files, then switched back to ordinary blocking reads.
bool MakeRegularBlocking(int fd) {
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return false;
    int flags = fcntl(fd, F_GETFL);
    return flags >= 0 && fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == 0;
}

}  // namespace

int DosCurrentDrive() { return kDriveC; }
int DosSelectDrive(int drive) { return drive == kDriveC ? kDosOk : kDosInvalidDrive; }
bool DosDriveExists(int drive) { return drive == kDriveC; }

// On failure the buffer holds an empty string, provided there is a buffer at all.
int DosGetCurrentDirectory(char* path, std::size_t size) {
    if (path == nullptr || size == 0) return kDosAccessDenied;
    if (getcwd(path, size) == nullptr) {
        path[0] = '\0';
        return errno == ERANGE ? kDosAccessDenied : ErrnoToDos(errno);
    }
    return kDosOk;
}

int DosChangeDirectory(const char* path) {
    std::string p = DosResolvePath(path);
    if (p.empty()) return kDosPathNotFound;
    // chdir changes the directory of the whole process, so relative names in the other calls
    // follow it. A missing directory is reported as a path error and not as a missing file.
    if (chdir(p.c_str()) != 0) return errno == ENOENT ? kDosPathNotFound : ErrnoToDos(errno);
    return kDosOk;
}

// Tries the name as typed, then as an 8.3 alias, then without regard to case. A name that matches
// nothing comes back trimmed but otherwise unchanged, so callers can create it. Just the last part
// is matched this way; the directory part is used as given.
std::string DosResolvePath(const char* name) {
    std::string path = TrimBlanks(name);
    if (path.empty()) return "";
    struct stat st {};
    if (stat(path.c_str(), &st) == 0) return path;
    std::string dir = DirOf(path);
    std::string base = BaseOf(path);
    // There is no last part to look up, as in "dir/" or "..".
    if (base.empty() || base == "." || base == "..") return path;
    std::vector<DirEntry83> entries = ListDirectory83(dir);
    std::string upper = UpperOf(base);
    // Aliases go first, so a name shown by a search leads back to the same file. If "ReadMe" and
    // "readme" exist, "README" is the short name of "ReadMe", which sorts first.
    for (const DirEntry83& e : entries)
        if (e.short_name == upper) return Join(dir, e.real);
    for (const DirEntry83& e : entries)
        if (UpperOf(e.real) == upper) return Join(dir, e.real);
    return path;
}

// Compares the name on disk byte for byte; an empty result means the directory has no such entry.
std::string DosShortName(const char* dir, const char* real_name) {
    std::vector<DirEntry83> entries = ListDirectory83(dir == nullptr || *dir == '\0' ? "." : dir);
    for (const DirEntry83& e : entries)
        if (e.real == real_name) return e.short_name;
    return "";
}

int DosCreate(const char* name, int* handle) {
    std::string p = DosResolvePath(name);
    if (p.empty()) return kDosPathNotFound;
    // O_TRUNC is left out on purpose: the contents go only once the descriptor has proved to be a
    // regular file. ENOENT here means that the directory is missing, since the file itself would
    // be created.
    int fd = open(p.c_str(), O_RDWR | O_CREAT | O_NONBLOCK | O_CLOEXEC, 0666);
    if (fd < 0) return errno == ENOENT ? kDosPathNotFound : ErrnoToDos(errno);
    if (!MakeRegularBlocking(fd) || ftruncate(fd, 0) != 0) {
        close(fd);
        return kDosAccessDenied;
    }
    g_dos.open_handles.insert(fd);
    *handle = fd;
    return kDosOk;
}

int DosOpen(const char* name, DosOpenMode mode, int* handle) {
    std::string p = DosResolvePath(name);
    if (p.empty()) return kDosFileNotFound;
    struct stat st {};
    if (stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return kDosAccessDenied;
    int flags = mode == DosOpenMode::Read ? O_RDONLY : mode == DosOpenMode::Write ? O_WRONLY : O_RDWR;
    // O_NONBLOCK keeps the open from hanging on a FIFO; MakeRegularBlocking then refuses whatever
    // is not a regular file.
    int fd = open(p.c_str(), flags | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return ErrnoToDos(errno);
    if (!MakeRegularBlocking(fd)) {
        close(fd);
        return kDosAccessDenied;
    }
    g_dos.open_handles.insert(fd);
    *handle = fd;
    return kDosOk;
}

// Reads until the count is reached or the file ends. The end is no error: kDosOk with *done below
// count reports it. After a fault, *done still tells how much arrived.
int DosRead(int handle, void* buffer, uint32_t count, uint32_t* done) {
    *done = 0;
    if (g_dos.open_handles.count(handle) == 0) return kDosInvalidHandle;
    auto* p = static_cast<uint8_t*>(buffer);
    while (*done < count) {
        ssize_t n = read(handle, p + *done, count - *done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return kDosReadFault;
        if (n == 0) break;
        *done += static_cast<uint32_t>(n);
    }
    return kDosOk;
}

int DosWrite(int handle, const void* buffer, uint32_t count, uint32_t* done) {
    *done = 0;
    if (g_dos.open_handles.count(handle) == 0) return kDosInvalidHandle;
    if (g_dos.failing_writes > 0) {
        --g_dos.failing_writes;
        return kDosWriteFault;
    }
    const auto* p = static_cast<const uint8_t*>(buffer);
    while (*done < count) {
        ssize_t n = write(handle, p + *done, count - *done);
        // A signal that interrupts the call before anything was written is no failure; the write
        // is tried again.
        if (n < 0 && errno == EINTR) continue;
        // Zero counts as a fault too, or the loop could go round for ever without progress.
        if (n <= 0) return kDosWriteFault;
        *done += static_cast<uint32_t>(n);
    }
    return kDosOk;
}

// A handle may be placed beyond the end of the file; `position` may be null when the caller does
// not need it.
int DosSeek(int handle, int64_t offset, DosSeekFrom from, uint64_t* position) {
    if (g_dos.open_handles.count(handle) == 0) return kDosInvalidHandle;
    int whence = from == DosSeekFrom::Start ? SEEK_SET : from == DosSeekFrom::Current ? SEEK_CUR : SEEK_END;
    off_t r = lseek(handle, static_cast<off_t>(offset), whence);
    if (r < 0) return kDosAccessDenied;
    if (position != nullptr) *position = static_cast<uint64_t>(r);
    return kDosOk;
}

int DosClose(int handle) {
    // Forgotten before it is closed, so the number is refused from now on even if close reports an
    // error.
    if (g_dos.open_handles.erase(handle) == 0) return kDosInvalidHandle;
    return close(handle) == 0 ? kDosOk : kDosWriteFault;
}

int DosDelete(const char* name) {
    std::string p = DosResolvePath(name);
    if (p.empty()) return kDosFileNotFound;
    struct stat st {};
    // Tested here because DosResolvePath hands back a name that matched nothing.
    if (stat(p.c_str(), &st) != 0) return kDosFileNotFound;
    if (S_ISDIR(st.st_mode)) return kDosAccessDenied;
    return unlink(p.c_str()) == 0 ? kDosOk : ErrnoToDos(errno);
}

int DosRename(const char* old_name, const char* new_name) {
    std::string from = DosResolvePath(old_name);
    // The new name is trimmed but not resolved, so the file gets the spelling asked for. The test
    // below does resolve it, so an alias or another casing of an existing file counts as taken.
    std::string to = TrimBlanks(new_name);
    if (from.empty() || to.empty()) return kDosFileNotFound;
    struct stat st {};
    if (stat(from.c_str(), &st) != 0) return kDosFileNotFound;
    if (DosFileExists(to.c_str())) return kDosAccessDenied;   // DOS refuses to rename over a file
    return rename(from.c_str(), to.c_str()) == 0 ? kDosOk : ErrnoToDos(errno);
}

int DosListDirectory(const char* dir, std::vector<DosDirEntry>* entries, void (*between_batches)()) {
    entries->clear();
    std::string d = dir == nullptr || *dir == '\0' ? "." : dir;
    struct stat st {};
    // ListDirectory83 returns nothing for a missing directory, so that case is told apart from an
    // empty one here.
    if (stat(d.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return kDosPathNotFound;
    for (DirEntry83& e : ListDirectory83(d, between_batches))
        entries->push_back({e.real, e.short_name, e.attributes, e.size, e.inode, e.device});
    return kDosOk;
}

// Inode and device together tell whether two paths lead to one file. Links are followed, so a link
// and its target give the same pair. On failure the outputs are left alone.
bool DosFileIdentity(const char* path, uint64_t* inode, uint64_t* device) {
    struct stat st {};
    if (path == nullptr || stat(path, &st) != 0) return false;
    *inode = static_cast<uint64_t>(st.st_ino);
    *device = static_cast<uint64_t>(st.st_dev);
    return true;
}

bool DosFileExists(const char* name) {
    std::string p = DosResolvePath(name);
    struct stat st {};
    return !p.empty() && stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool DosDirectoryExists(const char* path) {
    std::string p = DosResolvePath(path);
    struct stat st {};
    return !p.empty() && stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Builds the whole result list at once and hands out its first entry; DosFindNext goes on from
// there. Changes on disk during the search therefore do not disturb it, but a new DosFindFirst
// ends the earlier search.
int DosFindFirst(const char* pattern, uint8_t attributes, DosFindData* found) {
    g_dos.found.clear();
    g_dos.next = 0;
    std::string p = TrimBlanks(pattern);
    std::string dir = DirOf(p);
    std::string fcb = FcbForm(BaseOf(p), true);
    // Entries with one of these attributes appear only if the caller asks for it; read-only and
    // archive hide nothing. With attributes 0, directories and names with a leading dot are left
    // out.
    const uint8_t special = kAttrHidden | kAttrSystem | kAttrDirectory;
    std::vector<DirEntry83> entries;
    char cwd[4096];
    std::string absolute = dir;
    if (dir == "." && getcwd(cwd, sizeof cwd) != nullptr) absolute = cwd;
    // The root directory has no "." and "..", so it gets no such entries; other directories list
    // them first.
    if (absolute != "/") {
        struct stat st {};
        if (stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return kDosPathNotFound;
        entries.push_back({".", ".", kAttrDirectory, 0});
        entries.push_back({"..", "..", kAttrDirectory, 0});
    }
    for (DirEntry83& e : ListDirectory83(dir)) entries.push_back(e);
    for (const DirEntry83& e : entries) {
        // What is left after masking is an attribute the entry has and the caller did not ask for.
        if ((e.attributes & special & static_cast<uint8_t>(~attributes)) != 0) continue;
        if (!FcbMatch(fcb, FcbForm(e.short_name, false))) continue;
        g_dos.found.push_back(e);
    }
    return DosFindNext(found);
}

int DosFindNext(DosFindData* found) {
    if (g_dos.next >= g_dos.found.size()) return kDosNoMoreFiles;
    const DirEntry83& e = g_dos.found[g_dos.next++];
    *found = DosFindData{};
    std::snprintf(found->name, sizeof found->name, "%s", e.short_name.c_str());
    found->attributes = e.attributes;
    found->size = e.size;
    return kDosOk;
}

namespace {

// Named temporary files in use, removed by a fatal signal (async-signal-safe:
// fixed arrays, the path written before its slot is marked).
constexpr int kLiveTemps = 16;
// Plain arrays, because a signal handler may not allocate memory. A longer path is refused by
// RememberTemp.
char g_live_temp[kLiveTemps][4096];
std::atomic<bool> g_live_claimed[kLiveTemps];
std::atomic<bool> g_live_ready[kLiveTemps];

void RemoveLiveTemps() {
    for (int i = 0; i < kLiveTemps; ++i)
        if (g_live_ready[i].load()) unlink(g_live_temp[i]);
}

// Returns the slot, or -1 when the path is too long or the slots are used up. The write still
// works then, but a fatal signal would leave the temporary file behind.
int RememberTemp(const std::string& path) {
    if (path.size() >= sizeof g_live_temp[0]) return -1;
    AddSafetyHook(RemoveLiveTemps);
    for (int i = 0; i < kLiveTemps; ++i) {
        bool expected = false;
        // The exchange claims a slot for one caller even if two threads try at once.
        if (!g_live_claimed[i].compare_exchange_strong(expected, true)) continue;
        std::memcpy(g_live_temp[i], path.c_str(), path.size() + 1);
        // Marked ready last, so a signal in between does not make the handler unlink a half-copied
        // path.
        g_live_ready[i].store(true);
        return i;
    }
    return -1;
}

void ForgetTemp(int* slot) {
    if (*slot >= 0) {
        // Cleared in this order so that a new owner cannot start writing its path while the slot
        // still counts as ready.
        g_live_ready[*slot].store(false);
        g_live_claimed[*slot].store(false);
    }
    *slot = -1;
}

int FailWith(AtomicFile* file, int e) {
    // The file keeps its first error, the real cause, while last_errno takes the newest.
    if (file->error == 0) file->error = e;
    g_dos.last_errno = e;
    if (e == EISDIR || e == EACCES || e == EPERM || e == EROFS) return kDosAccessDenied;
    return e == ENOENT ? kDosPathNotFound : ErrnoToDos(e);
}

// Follows symbolic links to the path they finally name, which need not exist.
int FollowLinks(std::string* path) {
    // The hop limit stops links that point at each other; they end in ELOOP.
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st {};
        // A missing end is fine: writing through a dangling link creates the file it names.
        if (lstat(path->c_str(), &st) != 0) return errno == ENOENT ? 0 : errno;
        if (!S_ISLNK(st.st_mode)) return 0;
        std::vector<char> link(4097);
        ssize_t n = readlink(path->c_str(), link.data(), link.size() - 1);
        if (n < 0) return errno;
        if (n == 0) return ENOENT;
        // A relative link counts from its own directory: "/a/b" pointing to "../c" becomes
        // "/a/../c".
        std::string to(link.data(), static_cast<std::size_t>(n));
        *path = to[0] == '/' ? to : Join(DirOf(*path), to);
    }
    return ELOOP;
}

mode_t CurrentUmask() {
    // POSIX offers no call that only reads the mask, so it is set and put back at once.
    mode_t mask = umask(0);
    umask(mask);
    return mask;
}

bool WriteAllTo(int fd, const uint8_t* p, std::size_t count) {
    std::size_t done = 0;
    while (done < count) {
        ssize_t n = write(fd, p + done, count - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) {
            // write sets no errno when it returns 0, and callers take the reason from there.
            errno = EIO;
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// Copies a file from its start into another descriptor; errno on failure.
int CopyFrom(int from, int to) {
    // The descriptor stands wherever the last write left it, usually at the end, so copying has to
    // go back first.
    if (lseek(from, 0, SEEK_SET) < 0) return errno;
    std::vector<uint8_t> block(1 << 16);
    for (;;) {
        ssize_t n = read(from, block.data(), block.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return errno;
        if (n == 0) return 0;
        if (!WriteAllTo(to, block.data(), static_cast<std::size_t>(n))) return errno;
    }
}

// An unnamed file in the temporary directory, for data that needs seeking on
// its way to a FIFO or terminal.
int OpenSpool() {
    const char* env = std::getenv("TMPDIR");
    const std::string dir = env != nullptr && *env != '\0' ? env : "/tmp";
    int fd = open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd >= 0) return fd;
    // For file systems without unnamed files: a named one whose name is removed straight away, so
    // nothing is left once the descriptor closes.
    std::string name = Join(dir, ".zumir-spool-XXXXXX");
    fd = mkostemp(name.data(), O_CLOEXEC);
    if (fd >= 0) unlink(name.c_str());
    return fd;
}

// A name beside the target no file holds yet: ".NAME.zumir-XXXXXX".
std::string RandomSibling(const std::string& target) {
    static const char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    uint8_t bytes[8] = {};
    if (getrandom(bytes, sizeof bytes, 0) != static_cast<ssize_t>(sizeof bytes)) {
        // Used when the system gives no random bytes. The seed is static, so repeated calls give
        // different names.
        static uint32_t seed = static_cast<uint32_t>(getpid()) * 2654435761u;
        for (uint8_t& b : bytes) {
            seed = seed * 1103515245u + 12345u;
            b = static_cast<uint8_t>(seed >> 16);
        }
    }
    std::string tail;
    for (uint8_t b : bytes) tail += kLetters[b % 36];
    return Join(DirOf(target), "." + BaseOf(target) + ".zumir-" + tail);
}

// Gives the unnamed file open on fd the name path; errno on failure (EEXIST
// when the name is taken).
int LinkUnnamed(int fd, const std::string& path) {
    char proc[64];
    std::snprintf(proc, sizeof proc, "/proc/self/fd/%d", fd);
    // Linking through /proc needs no privilege, unlike linking the bare descriptor with
    // AT_EMPTY_PATH.
    if (linkat(AT_FDCWD, proc, AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) == 0) return 0;
    int e = errno;
    // ENOENT can also mean that the target's directory is gone, so the other way is tried only
    // when /proc is not there.
    if (e == ENOENT && access("/proc/self/fd", F_OK) != 0) {
        if (linkat(fd, "", AT_FDCWD, path.c_str(), AT_EMPTY_PATH) == 0) return 0;
        e = errno;
    }
    return e;
}

// Claims path for the named file temp without replacing anything there.
int ClaimName(const std::string& temp, const std::string& path) {
    if (renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE) == 0) return 0;
    int e = errno;
    // These two say that the kernel or file system lacks RENAME_NOREPLACE. link then does the same
    // job, as it too fails when the name exists.
    if (e != EINVAL && e != ENOSYS) return e;
    if (link(temp.c_str(), path.c_str()) != 0) return errno;
    unlink(temp.c_str());
    return 0;
}

// A new or changed name survives a power cut only once its directory is on disk as well. Failure
// is ignored, since the file is already in place by then.
void SyncDirectoryOf(const std::string& path) {
    int dfd = open(DirOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        fsync(dfd);
        close(dfd);
    }
}

// Prepares a write whose data goes to a temporary file until AtomicCommit puts it under the target
// name. It settles the target through aliases and links, refuses targets that must not be written,
// then opens the temporary file and gives it its final mode.
int BeginAtomic(AtomicFile* file, const char* name, bool no_replace) {
    *file = AtomicFile{};
    file->no_replace = no_replace || g_dos.claim_new;
    std::string target = DosResolvePath(name);
    if (target.empty()) return FailWith(file, ENOENT);
    // A new name is free only when nothing, not even a dangling link, holds it.
    struct stat link_st {};
    if (file->no_replace && lstat(target.c_str(), &link_st) == 0) return FailWith(file, EEXIST);
    // Without this the rename at commit would replace the link itself and leave the file it points
    // to unchanged.
    if (int e = FollowLinks(&target); e != 0) return FailWith(file, e);
    file->target_path = target;
    struct stat st {};
    const bool exists = stat(target.c_str(), &st) == 0;
    if (!exists && errno != ENOENT) return FailWith(file, errno);
    if (exists && file->no_replace) return FailWith(file, EEXIST);
    if (exists && S_ISDIR(st.st_mode)) return FailWith(file, EISDIR);
    if (exists && !S_ISREG(st.st_mode)) {
        // Devices and FIFOs are written into, never replaced.
        int fd = open(target.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
        if (fd < 0) return FailWith(file, errno);
        file->special = true;
        // A device that can seek, such as /dev/null, is written directly. A FIFO or terminal
        // cannot, so the data gathers in a spool file and CommitSpecial copies it over.
        if (lseek(fd, 0, SEEK_CUR) >= 0) {
            file->fd = fd;
        } else {
            file->device_fd = fd;
            file->fd = OpenSpool();
            if (file->fd < 0) {
                int e = errno;
                close(fd);
                file->device_fd = -1;
                return FailWith(file, e);
            }
        }
        return kDosOk;
    }
    // A read-only file stays as it is, even for a caller who could override it.
    if (exists && (access(target.c_str(), W_OK) != 0 || (st.st_mode & 0222) == 0))
        return FailWith(file, EACCES);
    // A replaced file keeps its permission bits. A new one gets 0666 less the umask: 022 gives
    // 0644.
    const mode_t mode = exists ? static_cast<mode_t>(st.st_mode & 07777)
                               : static_cast<mode_t>(0666 & ~CurrentUmask());
    const std::string dir = DirOf(target);
    // It must lie in the target's directory, as links and renames do not cross file systems. Mode
    // 0600 keeps others out until the final mode is set.
    int fd = open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd >= 0) {
        // These errors mean that the file system or kernel has no O_TMPFILE, so a named file is
        // used and noted for removal by a fatal signal. Others, such as a missing right to the
        // directory, would stop that too.
        file->unnamed = true;
    } else if (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL || errno == ENOSYS) {
        std::string temp = Join(dir, "." + BaseOf(target) + ".zumir-XXXXXX");
        fd = mkostemp(temp.data(), O_CLOEXEC);
        if (fd < 0) return FailWith(file, errno);
        file->temp_path = temp;
        file->temp_slot = RememberTemp(temp);
    } else {
        return FailWith(file, errno);
    }
    // Run as root, the new file would otherwise pass to root. This comes before fchmod because a
    // change of owner can clear the set-user and set-group bits.
    if (exists && geteuid() == 0 && fchown(fd, st.st_uid, st.st_gid) != 0) {
        // Kept by whoever runs us; the mode below still holds.
    }
    fchmod(fd, mode);
    file->fd = fd;
    return kDosOk;
}

// Turns an unnamed temporary file that cannot be linked into a named one.
int NameTheUnnamed(AtomicFile* file) {
    std::string temp = Join(DirOf(file->target_path), "." + BaseOf(file->target_path) + ".zumir-XXXXXX");
    int fd = mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) return errno;
    struct stat st {};
    // mkostemp creates with 0600, so the mode set in BeginAtomic is carried over.
    if (fstat(file->fd, &st) == 0) fchmod(fd, static_cast<mode_t>(st.st_mode & 07777));
    int e = CopyFrom(file->fd, fd);
    if (e == 0 && fsync(fd) != 0) e = errno;
    // The named file takes over even when the copy failed, so that the caller's AtomicAbort closes
    // and unlinks it.
    close(file->fd);
    file->fd = fd;
    file->unnamed = false;
    file->temp_path = temp;
    file->temp_slot = RememberTemp(temp);
    return e;
}

// Finishes a write to a device or FIFO; there is nothing to rename. The first error is the one
// reported, and both descriptors are closed in either case.
int CommitSpecial(AtomicFile* file) {
    int e = 0;
    if (file->device_fd >= 0) {
        e = CopyFrom(file->fd, file->device_fd);
        if (close(file->device_fd) != 0 && e == 0) e = errno;
        file->device_fd = -1;
    }
    if (close(file->fd) != 0 && e == 0 && errno != EINTR) e = errno;
    file->fd = -1;
    if (e != 0) return FailWith(file, e);
    return kDosOk;
}

}  // namespace

int AtomicBegin(AtomicFile* file, const char* name) { return BeginAtomic(file, name, false); }
void DosClaimNewNames(bool on) { g_dos.claim_new = on; }
int AtomicBeginNew(AtomicFile* file, const char* name) { return BeginAtomic(file, name, true); }

// After one failed write the file refuses further ones and AtomicCommit gives up, so a file with a
// gap does not replace the target.
int AtomicWrite(AtomicFile* file, const void* data, std::size_t count) {
    if (file->fd < 0 || file->failed) return kDosWriteFault;
    if (g_dos.failing_writes > 0) {
        --g_dos.failing_writes;
        file->failed = true;
        FailWith(file, ENOSPC);
        return kDosWriteFault;
    }
    if (!WriteAllTo(file->fd, static_cast<const uint8_t*>(data), count)) {
        file->failed = true;
        FailWith(file, errno);
        return kDosWriteFault;
    }
    return kDosOk;
}

int AtomicSeek(AtomicFile* file, uint64_t offset) {
    // An offset above INT64_MAX would turn negative in off_t.
    if (file->fd < 0 || file->special || offset > static_cast<uint64_t>(INT64_MAX)) return kDosInvalidHandle;
    return lseek(file->fd, static_cast<off_t>(offset), SEEK_SET) < 0 ? kDosAccessDenied : kDosOk;
}

// Reads back what was written so far, from the position shared with AtomicWrite, so seek before
// reading and again before writing on. Fewer bytes than asked with kDosOk means the end was
// reached.
int AtomicRead(AtomicFile* file, void* data, std::size_t count, std::size_t* done) {
    *done = 0;
    if (file->fd < 0 || file->special) return kDosInvalidHandle;
    auto* p = static_cast<uint8_t*>(data);
    while (*done < count) {
        ssize_t n = read(file->fd, p + *done, count - *done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return kDosReadFault;
        if (n == 0) break;
        *done += static_cast<std::size_t>(n);
    }
    return kDosOk;
}

// Brings the data to disk first and only then under the target name, so a crash leaves either the
// old file or the complete new one. On failure the temporary file is removed and the target stays
// as it was.
int AtomicCommit(AtomicFile* file) {
    if (file->fd < 0) return kDosInvalidHandle;
    if (file->failed) {
        g_dos.last_errno = file->error;
        AtomicAbort(file);
        return kDosWriteFault;
    }
    if (file->special) return CommitSpecial(file);
    int e = fsync(file->fd) == 0 ? 0 : errno;
    const std::string& target = file->target_path;
    if (e == 0 && file->unnamed) {
        // Straight to the target when nothing holds the name, else beside it and renamed over.
        e = EEXIST;
        struct stat st {};
        if (file->no_replace || lstat(target.c_str(), &st) != 0) e = LinkUnnamed(file->fd, target);
        if (e == EEXIST && !file->no_replace) {
            // Further rounds happen when a random name is already taken; another error ends the
            // loop.
            for (int tries = 0; tries < 100 && e == EEXIST; ++tries) {
                std::string temp = RandomSibling(target);
                e = LinkUnnamed(file->fd, temp);
                if (e == 0) {
                    // The file has a visible name between the link and the rename, so a fatal
                    // signal in that time must remove it.
                    int slot = RememberTemp(temp);
                    if (rename(temp.c_str(), target.c_str()) != 0) {
                        e = errno;
                        unlink(temp.c_str());
                    }
                    ForgetTemp(&slot);
                }
            }
        }
        // A named file would fail in the same way on a taken name or a full disk, so those errors
        // go on to the abort.
        if (e != 0 && e != EEXIST && e != ENOSPC && e != EDQUOT) {
            // The file system cannot link an unnamed file: go the named way.
            e = NameTheUnnamed(file);
        } else if (e == 0) {
            close(file->fd);
            file->fd = -1;
            SyncDirectoryOf(target);
            return kDosOk;
        }
    }
    // Reached with a file that was named from the start or has just become so through
    // NameTheUnnamed.
    if (e == 0 && !file->unnamed) {
        // Closed before the rename because some file systems report a write error only at close,
        // when the old file can still be kept. fd is cleared even then, so AtomicAbort does not
        // close it twice.
        if (close(file->fd) != 0) e = errno;
        file->fd = -1;
        if (e == 0) {
            if (file->no_replace) e = ClaimName(file->temp_path, target);
            else if (rename(file->temp_path.c_str(), target.c_str()) != 0) e = errno;
        }
        if (e == 0) {
            ForgetTemp(&file->temp_slot);
            SyncDirectoryOf(target);
            return kDosOk;
        }
    }
    AtomicAbort(file);
    FailWith(file, e);
    return e == EEXIST ? kDosFileExists : kDosWriteFault;
}

// Closes and removes what is still there and resets the fields, so a second call does nothing. The
// file is unlinked before its slot is given up, so a signal in between still finds the path.
void AtomicAbort(AtomicFile* file) {
    if (file->device_fd >= 0) close(file->device_fd);
    file->device_fd = -1;
    if (file->fd >= 0) close(file->fd);
    if (!file->temp_path.empty()) unlink(file->temp_path.c_str());
    ForgetTemp(&file->temp_slot);
    file->temp_path.clear();
    file->fd = -1;
}

// Begin, write and commit in one call, for data already in memory. After an error the caller has
// nothing to clean up.
int WriteFileAtomically(const char* name, const void* data, std::size_t count) {
    AtomicFile file;
    int r = AtomicBegin(&file, name);
    if (r != kDosOk) return r;
    if (AtomicWrite(&file, data, count) != kDosOk) {
        AtomicAbort(&file);
        g_dos.last_errno = file.error;
        return kDosWriteFault;
    }
    return AtomicCommit(&file);
}

int DosLastErrno() { return g_dos.last_errno; }

// Falls back to a general text when no errno was recorded, since strerror(0) would speak of
// success.
std::string DosLastReason() {
    return g_dos.last_errno != 0 ? std::strerror(g_dos.last_errno) : "write failed";
}

std::string DosWriteErrorText(const std::string& path) {
    return "cannot write " + path + ": " + DosLastReason();
}

// Closes the DOS handles and forgets the running search and the settings. An AtomicFile belongs to
// its caller and is not touched.
void ResetDosFs() {
    for (int fd : g_dos.open_handles) close(fd);
    g_dos = DosFsState{};
}

// The next n calls of DosWrite or AtomicWrite fail, counted together. DosWrite returns a write
// fault, while AtomicWrite also records ENOSPC as the reason.
void FailNextDosWrites(int n) { g_dos.failing_writes = n; }

}  // namespace platform
