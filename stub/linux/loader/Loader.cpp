// The Linux stub as it travels: this loader with the real stub program behind it, compressed. Every
// self-extracting file carries the stub, so carrying it compressed makes each one about 160 KB smaller.
//
// At start the loader decodes the program into memory, maps its segments at the addresses it was
// linked for, points the auxiliary vector at it and jumps to its entry with the stack as the kernel
// left it. The program cannot tell the difference: /proc/self/exe and argv[0] still name the packed
// file (which is how the stub finds the archive behind itself), and the C library and the unwinder
// find the program's headers (TLS, exception tables) through AT_PHDR. The loader is linked far above
// the program's addresses (see CMakeLists.txt), and its pages stay mapped behind it.
#include "stub/linux/loader/Adler32.h"
#include "stub/linux/loader/Branches.h"
#include "stub/linux/loader/Lzma.h"
#include "stub/linux/loader/System.h"
#include "stub/linux/loader/Types.h"

using namespace loader;

extern "C" {
extern const u8 PayloadStart[], PayloadEnd[];          // Payload.S
extern const char __executable_start[], _end[];       // the linker's: where the loader lies
[[noreturn]] void StartProgram(u64 entry, u64* stack);   // Start.S of the processor
[[noreturn]] void LoaderMain(u64* stack);
}

namespace {

// The page size when the kernel does not say (64-bit ARM kernels may use 16 or 64 KiB pages).
constexpr u64 DefaultPageSize = 4096;

// ELF-64 as the program carries it.
struct FileHeader {
    u8 Ident[16];
    u16 Type, Machine;
    u32 Version;
    u64 Entry, ProgramHeaderOffset, SectionHeaderOffset;
    u32 Flags;
    u16 HeaderSize, ProgramHeaderSize, ProgramHeaderCount, SectionHeaderSize, SectionHeaderCount, SectionNames;
};
struct ProgramHeader {
    u32 Type, Flags;
    u64 Offset, Address, PhysicalAddress, FileSize, MemorySize, Alignment;
};
constexpr u16 ExecutableType = 2;   // ET_EXEC
constexpr u32 LoadSegment = 1;      // PT_LOAD
constexpr u32 HeaderSegment = 6;    // PT_PHDR
constexpr u32 SegmentExec = 1, SegmentWrite = 2, SegmentRead = 4;
// Auxiliary vector entries that describe the program.
constexpr u64 AuxEnd = 0, AuxHeaders = 3, AuxHeaderSize = 4, AuxHeaderCount = 5, AuxPageSize = 6, AuxEntry = 9;

const char* Damaged = "the program data is damaged";

u32 ReadLittleEndian32(const u8* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<u32>(p[3]) << 24; }
// The kernel's page size, a power of two; every mapping starts and ends on one.
struct Pages {
    u64 Size;
    u64 Down(u64 address) const { return address & ~(Size - 1); }
    u64 Up(u64 address) const { return (address + Size - 1) & ~(Size - 1); }
};

// One line on standard error, then the end: the loader has nothing to fall back to.
[[noreturn]] void Fail(const char* name, const char* reason) {
    char line[512];
    usize at = 0;
    const char* parts[] = {name, ": cannot start: ", reason, "\n"};
    for (const char* part : parts)
        for (const char* c = part; *c && at < sizeof line; ++c) line[at++] = *c;
    line[at - 1] = '\n';   // a name too long to fit still ends the line
    SystemCall(sys::Write, 2, reinterpret_cast<long>(line), static_cast<long>(at));
    SystemCall(sys::ExitGroup, 1);
    __builtin_unreachable();
}

const char* MapFailure(long error) { return error == -sys::NoMemory ? "out of memory" : "its memory cannot be mapped"; }

// Anonymous read-write pages at `address` (0: anywhere). Null with `problem` set when there are none.
u8* MapPages(u64 address, u64 size, const char*& problem) {
    const long flags = sys::MapPrivate | sys::MapAnonymous | (address ? sys::MapFixedNoReplace : 0);
    const long result = SystemCall(sys::Mmap, static_cast<long>(address), static_cast<long>(size),
                                   sys::ProtRead | sys::ProtWrite, flags, -1, 0);
    if (sys::Failed(result)) {
        problem = MapFailure(result);
        return nullptr;
    }
    if (address && static_cast<u64>(result) != address) {
        // An older kernel put it elsewhere: something else holds that address.
        SystemCall(sys::Munmap, result, static_cast<long>(size));
        problem = MapFailure(0);
        return nullptr;
    }
    return reinterpret_cast<u8*>(result);
}

// The program's headers, checked against the image they came in; null when anything is amiss.
const ProgramHeader* CheckedHeaders(const u8* image, u64 size) {
    if (size < sizeof(FileHeader)) return nullptr;
    const FileHeader& file = *reinterpret_cast<const FileHeader*>(image);
    // "\x7f" "ELF", 64-bit, little-endian, version 1.
    u64 ident;
    __builtin_memcpy(&ident, file.Ident, 8);
    if ((ident & 0xffffffffffffff) != 0x010102464c457f || file.Type != ExecutableType || file.Machine != sys::Machine || file.ProgramHeaderSize != sizeof(ProgramHeader) ||
        file.ProgramHeaderCount == 0 || file.ProgramHeaderOffset % 8 != 0 || file.ProgramHeaderOffset > size ||
        u64{file.ProgramHeaderCount} * sizeof(ProgramHeader) > size - file.ProgramHeaderOffset)
        return nullptr;
    return reinterpret_cast<const ProgramHeader*>(image + file.ProgramHeaderOffset);
}

// Checks the segments, and says where the program headers will be in memory (the C library reads
// them there through AT_PHDR); 0 when anything is amiss. Every loadable segment must lie within the
// image, follow the one before in address order without sharing a page with it, keep clear of the
// loader's own pages and never be writable and executable at once; the entry point must be in an
// executable one. The headers are where the PT_PHDR segment says (it comes before any loadable
// one), else where the loadable segment that holds them in the file puts them; either way inside a
// loadable segment.
u64 CheckSegments(const FileHeader& file, const ProgramHeader* headers, u64 size, Pages pages) {
    const u64 loaderStart = pages.Down(reinterpret_cast<u64>(__executable_start));
    const u64 loaderEnd = pages.Up(reinterpret_cast<u64>(_end));
    const u64 tableOffset = file.ProgramHeaderOffset, tableSize = u64{file.ProgramHeaderCount} * sizeof(ProgramHeader);
    u64 previousEnd = 0, tableAddress = 0;
    bool entryFound = false, tableFound = false;
    for (unsigned i = 0; i < file.ProgramHeaderCount; ++i) {
        const ProgramHeader& h = headers[i];
        if (h.Type == HeaderSegment && !previousEnd) tableAddress = h.Address;
        if (h.Type != LoadSegment) continue;
        if (h.FileSize > h.MemorySize || h.Offset > size || h.FileSize > size - h.Offset) return 0;
        if (h.Address >= sys::UserSpaceEnd || h.MemorySize > sys::UserSpaceEnd - h.Address || h.MemorySize == 0) return 0;
        const u64 start = pages.Down(h.Address), end = pages.Up(h.Address + h.MemorySize);
        if (start < previousEnd || (start < loaderEnd && loaderStart < end)) return 0;
        if ((h.Flags & SegmentWrite) && (h.Flags & SegmentExec)) return 0;
        previousEnd = end;
        if ((h.Flags & SegmentExec) && file.Entry - h.Address < h.MemorySize) entryFound = true;
        if (!tableAddress && tableOffset - h.Offset < h.FileSize) tableAddress = h.Address + (tableOffset - h.Offset);
        if (tableAddress - h.Address < h.MemorySize && tableSize <= h.MemorySize - (tableAddress - h.Address))
            tableFound = true;
    }
    return entryFound && tableFound ? tableAddress : 0;
}

// Decodes the program, maps it and points the auxiliary vector at it; sets its entry point. Null
// when it is ready to start, else what stopped it.
const char* Load(u64* aux, u64& entryPoint) {
    Pages pages{DefaultPageSize};
    for (const u64* entry = aux; entry[0] != AuxEnd; entry += 2)
        if (entry[0] == AuxPageSize && entry[1] >= DefaultPageSize && (entry[1] & (entry[1] - 1)) == 0) pages.Size = entry[1];
    const u64 payloadSize = static_cast<u64>(PayloadEnd - PayloadStart);
    if (payloadSize < 8) return Damaged;
    const u64 size = ReadLittleEndian32(PayloadStart);
    const u32 checksum = ReadLittleEndian32(PayloadStart + 4);
    if (size == 0) return Damaged;
    const char* problem = nullptr;
    const u64 bufferSize = pages.Up(size);
    u8* image = MapPages(0, bufferSize, problem);
    if (!image) return problem;
    if (!DecodeLzma(PayloadStart + 8, payloadSize - 8, image, size)) return Damaged;
#if defined(__x86_64__)
    UndoX86Branches(image, size);
#else
    UndoArm64Branches(image, size);
#endif
    if (Adler32(image, size) != checksum) return Damaged;

    const ProgramHeader* headers = CheckedHeaders(image, size);
    if (!headers) return Damaged;
    const FileHeader& file = *reinterpret_cast<const FileHeader*>(image);
    const u64 headerAddress = CheckSegments(file, headers, size, pages);
    if (!headerAddress) return Damaged;

    // Each loadable segment at its address: the bytes from the file, zeros after them (fresh
    // anonymous pages are zero), code made visible to instruction fetch, then the segment's own
    // protection.
    for (unsigned i = 0; i < file.ProgramHeaderCount; ++i) {
        const ProgramHeader& h = headers[i];
        if (h.Type != LoadSegment) continue;
        const u64 start = pages.Down(h.Address), length = pages.Up(h.Address + h.MemorySize) - start;
        if (!MapPages(start, length, problem)) return problem;
        u8* const bytes = reinterpret_cast<u8*>(h.Address);
        __builtin_memcpy(bytes, image + h.Offset, h.FileSize);
        if (h.Flags & SegmentExec) SyncInstructions(bytes, bytes + h.FileSize);
        const long protection = (h.Flags & SegmentRead ? sys::ProtRead : 0) | (h.Flags & SegmentWrite ? sys::ProtWrite : 0) |
                                (h.Flags & SegmentExec ? sys::ProtExec : 0);
        const long result = SystemCall(sys::Mprotect, static_cast<long>(start), static_cast<long>(length), protection);
        if (sys::Failed(result)) return MapFailure(result);
    }

    // The kernel described the loader; from here on the vector describes the program.
    for (u64* entry = aux; entry[0] != AuxEnd; entry += 2) {
        if (entry[0] == AuxHeaders) entry[1] = headerAddress;
        else if (entry[0] == AuxHeaderSize) entry[1] = sizeof(ProgramHeader);
        else if (entry[0] == AuxHeaderCount) entry[1] = file.ProgramHeaderCount;
        else if (entry[0] == AuxEntry) entry[1] = file.Entry;
    }
    entryPoint = file.Entry;
    SystemCall(sys::Munmap, reinterpret_cast<long>(image), static_cast<long>(bufferSize));
    return nullptr;
}

}  // namespace

void LoaderMain(u64* stack) {
    const u64 argc = stack[0];
    char** argv = reinterpret_cast<char**>(stack + 1);
    u64* aux = stack + 1 + argc + 1;   // past the arguments and their null
    while (*aux) ++aux;                 // past the environment
    u64 entryPoint = 0;
    if (const char* problem = Load(aux + 1, entryPoint)) Fail(argc > 0 && argv[0] ? argv[0] : "sfxstub", problem);
    StartProgram(entryPoint, stack);
}
