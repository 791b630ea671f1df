// The platform layer: everything the engine and the two programs need from the operating system.
//
// One header of interfaces and value types; one source file per service and operating system
// (platform/posix/*.cpp, platform/win32/*.cpp). Nothing above this layer includes an OS header.
//
// Text: UTF-16 (std::u16string) everywhere; file names cross to the OS as UTF-8 on POSIX, where bytes
// that are not valid UTF-8 map reversibly to the lone surrogates U+DC80..U+DCFF.
// Failures of streams and of operations that say "throws" raise platform::Exception (or a subclass)
// carrying a readable message; the Boolean and integer helpers report failure through their result.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// ---------------------------------------------------------------------------------------------------
// Exceptions

// The layer's base exception: holds the message text (UTF-16; what() gives it as UTF-8).
class Exception : public std::exception {
public:
    explicit Exception(std::u16string message);
    const std::u16string& Message() const noexcept { return message_; }
    const char* what() const noexcept override { return utf8_.c_str(); }

protected:
    void SetMessage(std::u16string message);

private:
    std::u16string message_;
    std::string utf8_;
};

// A failed OS call on a file: names the file and the system's reason.
class FileError : public Exception {
public:
    FileError(std::u16string message, int systemError);
    int SystemError() const noexcept { return systemError_; }

private:
    int systemError_;
};

// The error number the last failed call of this layer left (errno on POSIX), and the system's own
// text for an error number ("Permission denied", "Not a directory"...).
int LastSystemError();
std::u16string SystemReason(int systemError);
// Whether the file at `path` (not followed if it is a link) belongs to the user running this program.
// True on systems without owners of that kind.
bool IsOwnFile(const std::u16string& path);
// Removes the user's private temporary folder (see TempFolder) when it is empty and is the one this
// layer made, not one named by $TMPDIR. Nothing happens otherwise.
void ReleaseTempFolder();
// Whether an error number says that the path names nothing (or runs through something that is no folder).
bool IsMissingError(int systemError);

// A read or write that moved fewer bytes than asked (ReadBuffer / WriteBuffer).
class StreamError : public Exception {
public:
    using Exception::Exception;
};

// ---------------------------------------------------------------------------------------------------
// Text

// UTF-8 <-> UTF-16. Invalid UTF-8 bytes become U+DC80..U+DCFF and come back as the same bytes, so
// bytes -> text -> bytes is exact for any input. Other lone surrogates have no byte form and encode as
// U+FFFD (EF BF BD).
std::u16string Utf8ToUtf16(std::string_view utf8);
std::string Utf16ToUtf8(std::u16string_view utf16);
// True when the bytes are valid UTF-8 and hold at least one multi-byte sequence.
bool IsMultiByteUtf8(std::string_view bytes);

// The "ANSI" code page. On POSIX it holds ASCII only when encoding: WideToAnsi succeeds (returns true,
// out = the bytes) only when every character maps and maps back; otherwise it returns false and `out`
// holds the lossy form. AnsiToWide decodes bytes of the code page (code page 437 on POSIX).
bool WideToAnsi(std::u16string_view text, std::string& out);
std::u16string AnsiToWide(std::string_view bytes);
// ANSI <-> OEM, in place, same length (identity on POSIX).
void CharToOem(std::string& bytes);
void OemToChar(std::string& bytes);
// Code page 437 (the code page ZIP readers assume for names without the UTF-8 flag).
std::u16string Cp437ToWide(std::string_view bytes);

// Locale-aware case folding, used where a caller asks for "ignore case" the platform's way.
std::u16string LowerCaseLocale(std::u16string_view text);

// ---------------------------------------------------------------------------------------------------
// Streams

enum class SeekOrigin { Begin, Current, End };

class Stream {
public:
    virtual ~Stream() = default;
    // Read up to `count` bytes; returns the number read (0 at the end).
    virtual size_t Read(void* buffer, size_t count) = 0;
    // Write up to `count` bytes; returns the number written (fewer only when the device is full).
    virtual size_t Write(const void* buffer, size_t count) = 0;
    // Move the position; returns the new position. Seeking past the end is allowed; a position before
    // the start throws.
    virtual int64_t Seek(int64_t offset, SeekOrigin origin) = 0;
    // Set the size (truncate or extend with zeros); the position is clamped to the new size.
    virtual void SetSize(int64_t size) = 0;
    virtual int64_t Size();

    int64_t Position() { return Seek(0, SeekOrigin::Current); }
    void SetPosition(int64_t position) { Seek(position, SeekOrigin::Begin); }
    // Exactly `count` bytes or StreamError.
    void ReadBuffer(void* buffer, size_t count);
    // Up to `count` bytes, reading again after a short read until the end: fewer only at the end.
    size_t ReadFully(void* buffer, size_t count);
    void WriteBuffer(const void* buffer, size_t count);
    // Stream-to-stream copy: copies `count` bytes from `source`'s current position; with count 0 the
    // source is first rewound and copied whole. Returns the bytes copied; a short read or write, or a
    // negative count, throws.
    int64_t CopyFrom(Stream& source, int64_t count);
};

// Open-mode words of file streams (the low byte: access | share).
inline constexpr uint16_t fmCreate = 0xFF00;         // create or truncate, no sharing
inline constexpr uint16_t fmOpenRead = 0x0000;
inline constexpr uint16_t fmOpenWrite = 0x0001;
inline constexpr uint16_t fmOpenReadWrite = 0x0002;
inline constexpr uint16_t fmShareCompat = 0x0000;
inline constexpr uint16_t fmShareExclusive = 0x0010;
inline constexpr uint16_t fmShareDenyWrite = 0x0020;
inline constexpr uint16_t fmShareDenyRead = 0x0030;
inline constexpr uint16_t fmShareDenyNone = 0x0040;

// A file opened with an open-mode word. Sharing on POSIX is advisory (non-blocking flock): deny-none
// takes no lock, deny-write a shared lock, compat/exclusive/deny-read an exclusive lock; a lock that
// cannot be had fails the open like a sharing violation. Throws FileError when the file cannot be
// created ("Cannot create file "<name>". <reason>") or opened ("Cannot open file "<name>". <reason>").
class FileStream : public Stream {
public:
    // Without followLinks, a symbolic link in the file's own place is never opened through: the open
    // fails (on POSIX with the reason "Too many levels of symbolic links").
    FileStream(const std::u16string& fileName, uint16_t mode, bool followLinks = true);
    // A new file under a fresh name in `folder` (the name is `prefix` and a unique tail), open for
    // reading and writing, with the permissions a newly created file gets. FileName() tells the name.
    static std::unique_ptr<FileStream> CreateUnique(const std::u16string& folder, const std::u16string& prefix);
#if defined(_WIN32)
    // The road under FolderHandle::CreateUnnamed and Publish on Windows, which has no files without a
    // name: a new file in `folder` under a hidden name of its own that the system deletes when its
    // last handle closes (a killed process included), unless Publish came first; FileName() is empty
    // until then. Null when it cannot be made. Publish gives it the name `target` (in the folder it
    // was made in) in one step, replacing what has that name as a rename would (a link there is
    // replaced, not followed; a read-only file too); false when the name cannot be made.
    static std::unique_ptr<FileStream> CreateUnnamed(const std::u16string& folder);
    bool Publish(const std::u16string& target);
#endif
    // The modification time (of a time_t, or of a DOS date and time in local time) and the attributes
    // (as WriteAttributes takes them, a Unix mode masked with the umask) of the open file.
    bool SetTime(std::time_t t);
    bool SetDosTime(uint32_t dosTime);
    bool SetAttributes(uint32_t attributes);
    // Execute permission for exactly those who may read the open file (POSIX; true elsewhere).
    bool MakeExecutable();
    ~FileStream() override;
    FileStream(const FileStream&) = delete;
    FileStream& operator=(const FileStream&) = delete;

    size_t Read(void* buffer, size_t count) override;
    size_t Write(const void* buffer, size_t count) override;
    int64_t Seek(int64_t offset, SeekOrigin origin) override;
    void SetSize(int64_t size) override;
    int64_t Size() override;
    // Flush the OS buffers to the device.
    void Flush();
    // A value that changes whenever the file's size, modification time or status change time does,
    // asked of the system afresh: two equal stamps taken before and after reading mean that nobody
    // wrote to the file meanwhile (as far as the file system keeps times). 0 when it cannot be told.
    uint64_t ChangeStamp();
    const std::u16string& FileName() const noexcept { return fileName_; }

private:
    friend class FolderHandle;
#if defined(_WIN32)
    using Handle = void*;   // a HANDLE
    static constexpr Handle NoHandle = nullptr;
#else
    using Handle = int;
    static constexpr Handle NoHandle = -1;
#endif
    struct Adopt {};
    FileStream(Adopt, std::u16string fileName, Handle handle);
    std::u16string fileName_;
    Handle handle_ = NoHandle;
#if defined(_WIN32)
    // The hidden name of a file made by CreateUnnamed, until Publish.
    std::u16string partName_;
#else
    // A regular file is read and written at positions this stream keeps itself, which saves a system
    // call or two on every seek and position query; pipes and devices use the descriptor's own.
    bool positional_ = false;
    int64_t position_ = 0;
    // The size of a regular file opened only for reading, as it was when opened; -1 to ask the system.
    int64_t knownSize_ = -1;
#endif
};

// What a name inside a held folder is, looked at as itself: a link is reported as a link.
enum class NodeKind { None, File, Folder, Link, Other };
struct NodeInfo {
    NodeKind Kind = NodeKind::None;
    uint32_t Attr = 0;      // as ReadAttributes gives them
    int64_t Size = 0;
    uint32_t DosTime = 0;   // MS-DOS date and time of the last write (local)
    uint32_t Links = 1;     // names the file has: replacing one of several gives no space back
};

// Identity of a folder (device and inode on POSIX), to detect folder loops through symbolic links.
struct FolderId {
    uint64_t Device = 0;
    uint64_t Inode = 0;
    bool operator==(const FolderId&) const = default;
};

// Why Descend stopped: the part of the relative path up to and including the component that failed,
// whether a link (or, on Windows, a reparse point) stood there, and the system's error otherwise.
struct DescendFailure {
    std::u16string Part;
    bool Link = false;
    int Error = 0;
};

// A folder held open for writing below it. Everything below is reached from it one component at a
// time and never through a symbolic link, so a folder that another process swaps for a link while the
// work goes on leads nowhere: on POSIX a descriptor that every call works relative to (openat2 with
// RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS where the kernel has it, else openat with O_NOFOLLOW one
// component at a time); on Windows a handle, opened without following a reparse point and without
// letting anyone rename or remove the folder (nor, while it is open, any folder above it), so that
// names below it stay where they are.
class FolderHandle {
public:
    // Opens the folder at `path`. With followLink false a link in the place of its last component is
    // refused (Link set in `failure`); the folders above it are taken as the system resolves them.
    static std::unique_ptr<FolderHandle> Open(const std::u16string& path, bool followLink, DescendFailure& failure);
    ~FolderHandle();
    FolderHandle(const FolderHandle&) = delete;
    FolderHandle& operator=(const FolderHandle&) = delete;

    // The path the folder was reached by (with a trailing separator), for messages.
    const std::u16string& Path() const noexcept { return path_; }

    // The folder `relative` (components separated by the native separator; empty and "." components are
    // passed over) below this one. With `create`, missing folders are made (mode 0777 less the umask)
    // and, when `made` is given, their identities added to it. Null on failure, said in `failure`.
    std::unique_ptr<FolderHandle> Descend(const std::u16string& relative, bool create, std::vector<FolderId>* made,
                                          DescendFailure& failure) const;
    // Whether the system can hold `relative` below this folder: no name longer than the file system's
    // limit (and, on Windows, no path beyond the system's length limit).
    bool Fits(const std::u16string& relative) const;
    // What stands at `name`, not following a link; Kind None when nothing does.
    NodeInfo Look(const std::u16string& name) const;
    // This folder's identity; false on failure.
    bool Identity(FolderId& id) const;
    // Whether someone else could change what is written here: the folder belongs to another user
    // (neither the user nor the system's administrator), or others may write to it without the sticky
    // bit that keeps them from renaming and removing what is not theirs (the group may, when it is the
    // user's own). Windows answers Own: there access lists decide, which this does not judge.
    enum class Trust { Own, OtherOwner, OthersMayWrite };
    Trust Trusted() const;

    // A new file here without a name (FileName() empty) that Publish names once it is whole; closed
    // unnamed it leaves nothing behind. Null where the system or the file system has no such files.
    std::unique_ptr<FileStream> CreateUnnamed() const;
    // A new file here under a fresh name (`prefix` and a unique tail); throws FileError.
    std::unique_ptr<FileStream> CreateUnique(const std::u16string& prefix) const;
    // Gives a file made by CreateUnnamed the name `name` here, replacing what has that name as a rename
    // does (a link is replaced, never followed). False when the name cannot be made.
    bool Publish(FileStream& file, const std::u16string& name) const;
    // Renames `from` to `to` in this folder, replacing a file or link at `to`; false when it cannot
    // (on Windows a read-only file at `to` is not replaced).
    bool Rename(const std::u16string& from, const std::u16string& to) const;
    // Removes the file (or link) `name`, read-only or not.
    bool Remove(const std::u16string& name) const;
    // Makes `name` here a symbolic link holding `text` (its bytes as they are), modified at `t`,
    // replacing a file or link of that name in one step as a rename does. False where it cannot be
    // made (on Windows, which needs a right for links that users seldom have, always).
    bool MakeLink(const std::u16string& name, const std::string& text, std::time_t t) const;

    // The folder's own attributes (as WriteAttributes takes them, a Unix mode masked with the umask)
    // and modification time.
    bool SetAttributes(uint32_t attributes) const;
    bool SetTime(std::time_t t) const;
    bool SetDosTime(uint32_t dosTime) const;

private:
    FolderHandle() = default;
    std::u16string path_;
#if defined(_WIN32)
    void* handle_ = nullptr;   // a HANDLE
#else
    int fd_ = -1;
#endif
};

// A growable block of memory.
class MemoryStream : public Stream {
public:
    MemoryStream() = default;
    size_t Read(void* buffer, size_t count) override;
    size_t Write(const void* buffer, size_t count) override;
    int64_t Seek(int64_t offset, SeekOrigin origin) override;
    void SetSize(int64_t size) override;
    int64_t Size() override { return static_cast<int64_t>(data_.size()); }
    const uint8_t* Memory() const noexcept { return data_.data(); }
    std::vector<uint8_t>& Data() noexcept { return data_; }

private:
    std::vector<uint8_t> data_;
    int64_t position_ = 0;
};

// An 8-bit string as a stream.
class StringStream : public Stream {
public:
    explicit StringStream(std::string data = {});
    size_t Read(void* buffer, size_t count) override;
    size_t Write(const void* buffer, size_t count) override;
    int64_t Seek(int64_t offset, SeekOrigin origin) override;
    void SetSize(int64_t size) override;
    int64_t Size() override { return static_cast<int64_t>(data_.size()); }
    const std::string& DataString() const noexcept { return data_; }

private:
    std::string data_;
    int64_t position_ = 0;
};

// Swallows every write (counting it as a growing size); reads give nothing.
class NullStream : public Stream {
public:
    size_t Read(void* buffer, size_t count) override;
    size_t Write(const void* buffer, size_t count) override;
    int64_t Seek(int64_t offset, SeekOrigin origin) override;
    void SetSize(int64_t size) override;
    int64_t Size() override { return size_; }

private:
    int64_t size_ = 0;
    int64_t position_ = 0;
};

// ---------------------------------------------------------------------------------------------------
// Files and folders (paths in the native convention; each returns false on failure)

#if defined(_WIN32)
inline constexpr char16_t PathDelim = u'\\';
#else
inline constexpr char16_t PathDelim = u'/';
#endif

bool FileExists(const std::u16string& path);       // something that is not a folder (links followed)
bool FolderExists(const std::u16string& path);     // a folder (links followed)
bool CreateFolder(const std::u16string& path);     // one level
bool RemoveFolder(const std::u16string& path);     // an empty folder
bool DeleteFile(const std::u16string& path);
// Fails when something exists at newPath: a rename never replaces a file.
bool RenameFile(const std::u16string& oldPath, const std::u16string& newPath);
// Renames `source` to `dest` in one step, replacing whatever is at `dest` (a file, or a link itself:
// the link is not followed). False when it cannot (missing source, another device, no permission).
bool ReplaceFile(const std::u16string& source, const std::u16string& dest);
// Regular files only; keeps the permission bits and the modification time. Copying a file onto itself
// fails and leaves it intact; a copy that fails half-way leaves no target behind.
bool CopyFile(const std::u16string& source, const std::u16string& dest, bool failIfExists);
// The bytes an unprivileged user may still write on the file system that holds `path` (the nearest
// existing folder above it when it does not exist yet); -1 when that cannot be told.
int64_t FreeSpace(const std::u16string& path);

// Attribute bits as the desktop system has them.
inline constexpr uint32_t faReadOnly = 0x01;
inline constexpr uint32_t faHidden = 0x02;
inline constexpr uint32_t faSysFile = 0x04;
inline constexpr uint32_t faVolumeID = 0x08;
inline constexpr uint32_t faDirectory = 0x10;
inline constexpr uint32_t faArchive = 0x20;

// Attributes of a path: folder 0x10, regular file 0x20, read-only 0x01 when the owner cannot write,
// hidden 0x02 for a name starting with "."; the Unix mode (st_mode, type bits included) in the high
// 16 bits. -1 when the path cannot be examined. Compare with -1, not with 0: a regular file's mode sets
// the top bit, so its attributes are negative as a signed value. Something that is neither a file nor a
// folder (a FIFO, a socket, a device) carries the system bit 0x04 instead of 0x20.
int32_t ReadAttributes(const std::u16string& path);
// Apply attributes: the read-only bit (clear every write bit, or give the owner write permission), or,
// when the high 16 bits hold a Unix mode of a regular file or folder, its permission bits (0777).
bool WriteAttributes(const std::u16string& path, uint32_t attributes);

// Modification time as a 32-bit MS-DOS date and time in local time (time low word, date high word);
// -1 when the path is missing, is a folder, or its time cannot be converted.
int32_t FileDosTime(const std::u16string& path);
// Set the modification time from an MS-DOS date and time (local time).
bool SetFileDosTime(const std::u16string& path, uint32_t dosTime);
// Modification time in seconds since 1970 UTC, of a file or a folder (links followed); false when the
// path cannot be examined.
bool FileTime(const std::u16string& path, std::time_t& t);
// Set the modification time of a file or a folder (links followed); the access time stays.
bool SetFileTime(const std::u16string& path, std::time_t t);
// MS-DOS date and time <-> calendar time (local time). DosTime of a time outside 1980..2107 gives 0;
// DosTimeToTime of impossible fields (month 13, 30 February, hour 24...) gives -1.
uint32_t TimeToDosTime(std::time_t t);
std::time_t DosTimeToTime(uint32_t dosTime);
// The current local time as an MS-DOS date and time.
uint32_t NowDosTime();
// Milliseconds from some fixed moment, never going back (for measuring how long something takes).
uint64_t MonotonicMilliseconds();

// Directory listing. Pattern: a folder path followed by a name mask ("*" and "?" as the engine's own
// wildcard rules). Entries carrying the hidden, system or folder bit not in `attr` are skipped;
// "." and ".." are never returned. Entries come back sorted by name with A-Z folded, ties in byte order.
// Each entry is described as itself: a symbolic link as a link (POSIX: its mode in the high 16 bits,
// the archive bit, its text's length as its size), whatever it leads to. Special files (FIFOs,
// sockets, devices) carry the system bit and their mode, so that a caller can tell them and say so;
// they are skipped like any other entry with the system bit. Entries that vanish while the folder is
// read are left out.
struct SearchRec {
    std::u16string Name;
    uint32_t Attr = 0;      // as ReadAttributes
    int64_t Size = 0;
    uint32_t Time = 0;      // MS-DOS date and time of the last write (local); 0 outside 1980..2107
    std::time_t ModTime = 0;   // the same moment in seconds since 1970 UTC, whatever the year
    uint32_t ExcludeAttr = 0;
    std::shared_ptr<void> Handle;   // the layer's own state
};
// 0 on success, else a nonzero platform error code (no more entries included; ENOENT when nothing or
// nothing more matches).
int FindFirst(const std::u16string& pattern, uint32_t attr, SearchRec& rec);
int FindNext(SearchRec& rec);
void FindClose(SearchRec& rec);   // safe to call twice

// One path described as a listing describes its entries (Name is its last component). A symbolic link
// is described as itself, or, with followLinks, as what it leads to. 0, or the system's error number
// (a link leading nowhere, followed, gives the error of the missing target).
int ExamineFile(const std::u16string& path, bool followLinks, SearchRec& rec);

// The text of the symbolic link at `path`, as the bytes it holds. False when the path is no link or
// cannot be read (LastSystemError says why).
bool ReadLink(const std::u16string& path, std::string& text);

// 0 when the folder can be listed, else the system's error number (a folder without read permission,
// a path that is no folder). Unlike FindFirst, an empty folder is not an error.
int FolderListError(const std::u16string& folder);

bool GetFolderId(const std::u16string& path, FolderId& id);

// Lexical full path: joined to the current folder, "." and ".." removed, links not resolved; a trailing
// separator stays. Empty for an empty path, or for a relative one when the current folder is gone.
std::u16string FullPath(const std::u16string& path);
// The path with every symbolic link on it resolved (POSIX realpath); empty when it cannot be resolved.
// On Windows the lexical full path.
std::u16string ResolvedPath(const std::u16string& path);
std::u16string CurrentFolder();
bool SetCurrentFolder(const std::u16string& path);

// The user's own temporary folder, with a trailing separator ($TMPDIR, else /tmp/selfpack-<uid>
// created 0700 and checked to be the user's). Throws FileError when it cannot be made safe.
std::u16string TempFolder();
// Create a new, empty, unique file in `folder` whose name starts with `prefix`; returns its path.
// Throws FileError on failure.
std::u16string CreateTempFile(const std::u16string& folder, const std::u16string& prefix);
// Write a file with a fixed name in a folder of the user's without following a symbolic link there.
// The file ends with exactly the permission bits mode & 0777. Throws FileError (a link, a FIFO or
// anything but a regular file in its place, a full disk); a file cut short is removed.
void WriteFileNoFollow(const std::u16string& path, const void* data, size_t size, uint32_t mode);

// The processors this process may run on (at least 1): its affinity where the system has one, so that
// a program confined to some processors starts no more workers than it has.
unsigned UsableProcessors();

// Threads for work that splits into parts, on the system's own primitive (the smallest there is:
// programs that travel in front of every archive carry it). StartThread runs Body(Arg) on a thread of
// its own and returns its handle, or 0 when the system starts none; JoinThread waits for it to end and
// releases the handle.
uintptr_t StartThread(void (*Body)(void*), void* Arg);
void JoinThread(uintptr_t Thread);

// 64 bits nobody outside the process can know in advance, from the system's random source.
uint64_t RandomKey();
// `size` bytes from the system's random source, for keys and salts: unlike RandomKey, nothing takes
// its place when the source fails (throws Exception).
void RandomBytes(void* data, size_t size);

// The program's arguments (the program's name first) as UTF-8, whatever the system's code page.
std::vector<std::string> ProgramArguments(int argc, char** argv);

// Called first thing in main, before anything may load a library: from then on the libraries that
// the program or the system's own code load by name come from the system folder only, never from the
// program's folder (a Downloads folder, where anyone may have left a file with a library's name) or
// the current one. Nothing to do on POSIX, where the programs load no library by name.
void RestrictLibrarySearch();

// The running executable's own path.
std::u16string ExecutablePath();
// ".run" on POSIX, ".exe" on Windows.
std::u16string ExecutableExtension();
// Removable drives do not exist on POSIX.
bool IsRemovableDrive(const std::u16string& drive);
// Mark a file executable (POSIX: add the x bits where r bits are set).
bool MakeExecutable(const std::u16string& path);
// Whether standard input, output or error is a terminal (a progress line may redraw itself there).
bool StdInIsTerminal();
bool StdOutIsTerminal();
bool StdErrIsTerminal();
// Whether MakeTerminalDialogs can reach someone who answers: on POSIX standard input and error are a
// terminal; on Windows its questions are windows, which can always be shown.
bool UserCanBeAsked();
// One status line on standard error, redrawn in place: the carriage return, the text, then an erase of
// whatever a longer line before left to its right. ClearStatusLine removes it again.
void DrawStatusLine(const std::string& text);
void ClearStatusLine();

// ---------------------------------------------------------------------------------------------------
// Running a program (an installer's, once it is unpacked) and the folder it runs in

// A new folder, private to the user (POSIX: mode 0700; Windows: in the user's own temporary folder),
// on a file system that lets programs run, with its path (no trailing separator). POSIX tries $TMPDIR,
// /tmp, /var/tmp, then the user's cache ($XDG_CACHE_HOME, else ~/.cache), and passes over any that is
// mounted noexec or takes no new folder; `skipped` then says which, and why, one indented line each.
// Throws FileError when none will do.
std::u16string CreateRunFolder(std::u16string& skipped);
// Removes the folder at `path` with everything below it. A symbolic link (a junction on Windows) is
// removed as itself, never followed, and a read-only entry is made writable to go. False when
// anything stays.
bool RemoveTree(const std::u16string& path);

struct ProgramStart {
    std::u16string Program;                  // a full path, or a bare name looked up along PATH
    std::vector<std::u16string> Arguments;   // after the program's name, each passed exactly as given
    std::u16string Folder;                   // its working folder
    std::u16string VariableName;             // one environment variable set for it
    std::u16string VariableValue;
    // Wait, once it has ended, for everything it started in its process group (POSIX) or its job
    // (Windows), too.
    bool WaitForGroup = false;
};
struct ProgramEnd {
    int Error = 0;    // nonzero: it could not be started, for this system's reason (no other field set)
    int Status = 0;   // its exit status
    int Signal = 0;   // POSIX: the signal that ended it (Status is then 0)
};
// Runs the program with this process's standard streams and waits for it. Termination requests that
// CatchTermination notes while it runs are passed on to it: those this process alone was sent; a
// Ctrl-C at the terminal (or console) reaches the program directly, as it is in the same group.
ProgramEnd RunProgram(const ProgramStart& start);

// From now on a Ctrl-C, a termination request or a closed terminal (or console window) is noted
// instead of ending the process, and passed on to a program RunProgram is running. A request the
// process was started to ignore stays ignored.
void CatchTermination();
// The request noted since CatchTermination (POSIX: its signal number; Windows: its console event plus
// one), 0 when none.
int TerminationRequested();
// Ends the process as the request (or, POSIX, the signal) `request` ends a process that does not
// catch it, so that whoever started it sees why it ended.
[[noreturn]] void EndByRequest(int request);

// ---------------------------------------------------------------------------------------------------
// Cryptography: the primitives password-protected entries are built from, taken from the system where
// it has them (CNG on Windows) and from a library made for small programs elsewhere (BearSSL, which
// the static stub can carry). Each object wipes the keys it holds when it goes.

// Overwrites memory with zeros in a way the compiler cannot leave out as a dead store.
void WipeMemory(void* data, size_t size);
// Wipes a string's whole buffer (what an earlier, longer value left there too) and empties it.
template <class Text>
void WipeText(Text& text) {
    text.resize(text.capacity());
    WipeMemory(text.data(), text.size() * sizeof(text[0]));
    text.clear();
}

// AES in the forward direction, each 16-byte block on its own (the code-book mode): what counter modes
// are made of. The key is 16, 24 or 32 bytes; anything else, or a system that refuses, throws
// Exception.
class AesEncryptor {
public:
    static constexpr size_t BlockSize = 16;
    AesEncryptor(const uint8_t* key, size_t keySize);
    ~AesEncryptor();
    AesEncryptor(const AesEncryptor&) = delete;
    AesEncryptor& operator=(const AesEncryptor&) = delete;
    // Encrypts `blocks` blocks from `in` to `out`; the two may be the same.
    void EncryptBlocks(const uint8_t* in, uint8_t* out, size_t blocks);

private:
    struct State;
    std::unique_ptr<State> state_;
};

// HMAC with SHA-1 under one key, for as many messages as asked, one after the other.
class HmacSha1 {
public:
    static constexpr size_t DigestSize = 20;
    HmacSha1(const uint8_t* key, size_t keySize);
    ~HmacSha1();
    HmacSha1(const HmacSha1&) = delete;
    HmacSha1& operator=(const HmacSha1&) = delete;
    void Update(const uint8_t* data, size_t size);
    // The code of what was given since the last Final (or since the start); the next message begins.
    void Final(uint8_t digest[DigestSize]);

private:
    struct State;
    std::unique_ptr<State> state_;
};

// PBKDF2 with HMAC-SHA1 (RFC 8018): `outSize` bytes of key from a password and a salt.
void Pbkdf2HmacSha1(const uint8_t* password, size_t passwordSize, const uint8_t* salt, size_t saltSize,
                    uint32_t iterations, uint8_t* out, size_t outSize);

// ---------------------------------------------------------------------------------------------------
// Dialogs: message boxes and the password prompt, installed by each program at start-up.

enum class Button : uint32_t {
    None = 0,
    Ok = 1 << 0,
    Cancel = 1 << 1,
    Yes = 1 << 2,
    No = 1 << 3,
    NoToAll = 1 << 4,
    YesToAll = 1 << 5,
    Abort = 1 << 6,
    Retry = 1 << 7,
    Ignore = 1 << 8,
};
constexpr uint32_t operator|(Button a, Button b) { return uint32_t(a) | uint32_t(b); }
constexpr uint32_t operator|(uint32_t a, Button b) { return a | uint32_t(b); }

enum class MessageKind { Information, Warning, Error, Confirmation };

// The caption of one button: "OK", "Cancel", "Yes", "No", "No to All", "Yes to All", "Abort", "Retry",
// "Ignore"; empty for None.
std::u16string ButtonCaption(Button button);
// The buttons of a set, in the order a box shows them (the order of the Button values).
std::vector<Button> ButtonsOf(uint32_t buttons);

class Dialogs {
public:
    virtual ~Dialogs() = default;
    // Show `text` with the buttons in `buttons` (a set of Button bits); returns the button chosen, or
    // Button::None when the box was closed otherwise.
    virtual Button MessageBox(const std::u16string& text, MessageKind kind, uint32_t buttons) = 0;
    // Ask for a password; true with `value` set only when confirmed (OK).
    virtual bool PasswordPrompt(const std::u16string& caption, const std::u16string& prompt,
                                std::u16string& value) = 0;
    // Show a licence `text` under `title` and ask whether it is accepted: Button::Yes ("I agree"),
    // Button::No (declined), or Button::None when nobody can be asked (the default).
    virtual Button AskAgreement(const std::u16string& title, const std::u16string& text);
    // Show a text that only informs (a listing, a report, a usage text) with one OK button. Windows
    // show a long text in a box that scrolls; by default it is MessageBox with OK.
    virtual void ShowText(const std::u16string& text, MessageKind kind);
};

// The dialogs in force (default on POSIX: the terminal when standard input and error are a terminal,
// else the non-interactive policy; on Windows: message boxes, reports on standard error when started
// from a console, the non-interactive policy when standard error is redirected). Install takes ownership and returns the previous one.
Dialogs& CurrentDialogs();
std::unique_ptr<Dialogs> InstallDialogs(std::unique_ptr<Dialogs> dialogs);

// The program's name, which every message written to a terminal or standard error starts with
// ("selfpack: Error: ..."); empty (no prefix) until a program sets it.
void SetProgramName(std::u16string name);
const std::u16string& ProgramName();
// The standard streams of a program that may have been started without a console (a Windows GUI
// program): when none were handed down to it, it attaches to the console of the process that started
// it, if there is one, for standard input, output and error. True when standard error leads somewhere
// (a console, a file, a pipe). On POSIX there is nothing to do.
bool ConnectStandardStreams();

// Terminal prompts on standard error, answers read from standard input: the buttons are numbered and
// an answer is a number, a button's name or an unambiguous start of one. End of input, or five answers
// that fit no button, close the box (Button::None); the password is read without echo, and end of input
// cancels it.
std::unique_ptr<Dialogs> MakeTerminalDialogs();
#if defined(_WIN32)
// The system's own message boxes, and a small dialog for the questions a message box cannot ask.
std::unique_ptr<Dialogs> MakeWindowDialogs();
#endif
// A small window that shows how a long piece of work advances, for a program started without a
// console: a caption, a heading, a bar, the item being worked on and a Cancel button. It appears only
// once the work has gone on for `delayMs`; work that is done sooner shows nothing. It runs on a thread
// of its own, so it draws and answers whatever the work does; destroying it closes it. Null where the
// system has no such window (POSIX).
class ProgressWindow {
public:
    virtual ~ProgressWindow() = default;
    // The item being worked on and the share done (0 to 100); called by the working thread.
    virtual void Step(const std::u16string& item, double percent) = 0;
    // Whether the user asked to stop (Cancel, Escape, or closing the window).
    virtual bool CancelRequested() const = 0;
};
std::unique_ptr<ProgressWindow> OpenProgressWindow(const std::u16string& caption, const std::u16string& heading,
                                                   uint32_t delayMs);

// Non-interactive: failure questions (Abort among the buttons) answer Abort, overwrite questions
// (Yes/No) answer No, OK/Cancel questions Cancel, OK-only boxes answer OK, password prompts cancel;
// every text is written to standard error with the answer given.
std::unique_ptr<Dialogs> MakeNonInteractiveDialogs();
#if !defined(_WIN32)
// The desktop's own dialog program (zenity, else kdialog) for a program started from a desktop with
// no terminal: errors, the licence and the password in its windows, other questions answered as the
// non-interactive policy does. Null without a desktop (no DISPLAY or WAYLAND_DISPLAY) or without
// either program on PATH. Its windows carry `title`.
std::unique_ptr<Dialogs> MakeDesktopDialogs(const std::u16string& title);
#endif

// Scripted answers for tests: each MessageBox pops the next answer (None when the script is empty)
// and records the text and button set it was shown.
class ScriptedDialogs : public Dialogs {
public:
    struct Shown {
        std::u16string Text;
        MessageKind Kind;
        uint32_t Buttons;
    };
    std::vector<Button> Answers;             // AskAgreement pops its answer from these too
    std::vector<std::u16string> Passwords;   // answers to PasswordPrompt; none left = cancel
    std::vector<Shown> Messages;
    std::vector<std::u16string> PasswordCaptions;

    Button MessageBox(const std::u16string& text, MessageKind kind, uint32_t buttons) override;
    bool PasswordPrompt(const std::u16string& caption, const std::u16string& prompt,
                        std::u16string& value) override;
    Button AskAgreement(const std::u16string& title, const std::u16string& text) override;
};

}  // namespace platform
