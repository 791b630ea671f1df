/*
 * Reads the resource tree of a Windows PE image into a flat list of TResource items, and writes
 * such a list back as a newly laid-out resource section. TLayout::Of parses the headers on each
 * call, recording where the optional header, data directories, alignments and section table are.
 * Read finds the section holding the resource directory, and TTreeReader walks its type, name and
 * language levels. WriteInto builds the new section with BuildSection, puts it in place of the old
 * one, moves a following relocation section behind it, and patches sizes, addresses and a non-zero
 * checksum. A malformed or unsupported image ends in Fail, which throws platform::Exception.
 */
#include "maker/PeResources.h"

#include <algorithm>
#include <map>
#include <set>

#include "engine/util/CVCoding.h"
#include "platform/Platform.h"

namespace maker {

namespace {

// In a directory entry, this bit marks a name that is a string offset, or a target that is a
// subdirectory rather than a data entry.
constexpr uint32_t HighBit = 0x80000000u;
// Sizes in bytes of the PE structures that are read and written here.
constexpr size_t DirectoryHeader = 16;
constexpr size_t DirectoryEntry = 8;
constexpr size_t DataEntry = 16;
constexpr size_t SectionHeader = 40;
// Indexes into the optional header's data directory array.
constexpr uint32_t ResourceDirectory = 2;
constexpr uint32_t SecurityDirectory = 4;
constexpr uint32_t RelocationDirectory = 5;

[[noreturn]] void Fail(const char16_t* what) {
    throw platform::Exception(std::u16string(u"The stub program cannot take new resources: ") + what);
}

uint16_t Read16(std::span<const uint8_t> bytes, size_t at) {
    // The second test catches an offset so large that at + 2 wraps around, which would otherwise
    // pass the size check.
    if (at + 2 > bytes.size() || at + 2 < at) Fail(u"its image is cut short");
    return DecodeFixed16(bytes.data() + at);
}

uint32_t Read32(std::span<const uint8_t> bytes, size_t at) {
    if (at + 4 > bytes.size() || at + 4 < at) Fail(u"its image is cut short");
    return DecodeFixed32(bytes.data() + at);
}

// No bounds check: callers size `bytes` before writing.
void Write16(std::vector<uint8_t>& bytes, size_t at, uint16_t value) { EncodeFixed16(bytes.data() + at, value); }
void Write32(std::vector<uint8_t>& bytes, size_t at, uint32_t value) { EncodeFixed32(bytes.data() + at, value); }

// Rounds up to a multiple; for example, AlignUp(1000, 512) is 1024. TLayout::Of refuses zero
// alignments, which would divide by zero here.
uint32_t AlignUp(uint32_t value, uint32_t alignment) { return (value + alignment - 1) / alignment * alignment; }

// Copies of the header fields at offsets 8, 12, 16 and 20; HeaderAt is kept so WriteInto can patch
// the header in place.
struct TSection {
    size_t HeaderAt;
    uint32_t VirtualSize, VirtualAddress, RawSize, RawAt;
};

// Where the headers of an image keep what the rewriting needs.
struct TLayout {
    size_t OptionalAt = 0;
    size_t DirectoriesAt = 0;
    uint32_t DirectoryCount = 0;
    uint32_t SectionAlignment = 0;
    uint32_t FileAlignment = 0;
    std::vector<TSection> Sections;

    static TLayout Of(std::span<const uint8_t> image) {
        TLayout l;
        if (image.size() < 64 || image[0] != 'M' || image[1] != 'Z') Fail(u"it is not a Windows program");
        // The offset at 0x3C locates the PE header, whose signature is checked next.
        const uint32_t pe = Read32(image, 0x3C);
        if (Read32(image, pe) != 0x00004550) Fail(u"it is not a Windows program");
        const uint16_t sectionCount = Read16(image, pe + 6);
        const uint16_t optionalSize = Read16(image, pe + 20);
        l.OptionalAt = pe + 24;
        const uint16_t magic = Read16(image, l.OptionalAt);
        if (magic != 0x10B && magic != 0x20B) Fail(u"its optional header is of an unknown kind");
        // The directory count's offset depends on whether the optional header is PE32 (0x10B) or
        // PE32+ (0x20B).
        const size_t countAt = l.OptionalAt + (magic == 0x10B ? 92 : 108);
        l.DirectoriesAt = countAt + 4;
        l.DirectoryCount = Read32(image, countAt);
        // At least six directories are needed, so DirectoryRva can read the relocation index
        // without checking the count.
        if (l.DirectoryCount <= RelocationDirectory) Fail(u"it has no room for a resource directory");
        l.SectionAlignment = Read32(image, l.OptionalAt + 32);
        l.FileAlignment = Read32(image, l.OptionalAt + 36);
        if (l.SectionAlignment == 0 || l.FileAlignment == 0) Fail(u"its alignments are zero");
        // The section table follows the optional header at its declared size, not at an assumed
        // one.
        const size_t sectionsAt = l.OptionalAt + optionalSize;
        for (uint16_t i = 0; i < sectionCount; ++i) {
            const size_t at = sectionsAt + i * SectionHeader;
            l.Sections.push_back({at, Read32(image, at + 8), Read32(image, at + 12), Read32(image, at + 16),
                                  Read32(image, at + 20)});
        }
        return l;
    }

    uint32_t DirectoryRva(std::span<const uint8_t> image, uint32_t which) const {
        // Each directory is 8 bytes: the address, then the size.
        return Read32(image, DirectoriesAt + which * 8);
    }
    uint32_t DirectorySize(std::span<const uint8_t> image, uint32_t which) const {
        return Read32(image, DirectoriesAt + which * 8 + 4);
    }
    // The section that holds an address; -1 when none does.
    int SectionOf(uint32_t rva) const {
        for (size_t i = 0; i < Sections.size(); ++i) {
            const TSection& s = Sections[i];
            if (rva >= s.VirtualAddress && rva < s.VirtualAddress + std::max(s.VirtualSize, s.RawSize))
                return static_cast<int>(i);
        }
        return -1;
    }
};

// Reads the tree below the directory at `at` (an offset into the resource section `rsrc`, whose
// first byte has the address `base`).
class TTreeReader {
public:
    TTreeReader(std::span<const uint8_t> rsrc, uint32_t base, std::vector<TResource>& out)
        : rsrc_(rsrc), base_(base), out_(out) {}

    // `path` carries the type and name chosen at the levels above; level 0 holds types, level 1
    // names and level 2 languages.
    void Directory(uint32_t at, int level, TResource path) {
        // A directory met twice is a loop: the tree of a sound image has three levels and no sharing.
        if (level > 2 || !seen_.insert(at).second) Fail(u"its resource tree loops");
        // The header's counts sit at offsets 12 and 14, and the entries follow the 16-byte header,
        // named entries first.
        const uint16_t named = Read16(rsrc_, at + 12);
        const uint16_t numbered = Read16(rsrc_, at + 14);
        for (uint32_t i = 0; i < uint32_t(named) + numbered; ++i) {
            const size_t entry = at + DirectoryHeader + i * DirectoryEntry;
            const uint32_t name = Read32(rsrc_, entry);
            const uint32_t target = Read32(rsrc_, entry + 4);
            TResourceId id;
            // A string name is a 16-bit length followed by that many UTF-16 units, with no
            // terminator.
            if (name & HighBit) {
                const uint32_t stringAt = name & ~HighBit;
                const uint16_t length = Read16(rsrc_, stringAt);
                for (uint16_t c = 0; c < length; ++c) id.Name += static_cast<char16_t>(Read16(rsrc_, stringAt + 2 + c * 2u));
            } else {
                id.Number = static_cast<uint16_t>(name);
            }
            TResource next = path;
            if (level == 0) next.Type = id;
            else if (level == 1) next.Name = id;
            else next.Language = id.Number;
            if (target & HighBit) {
                Directory(target & ~HighBit, level + 1, next);
            } else {
                // A data entry may only be reached from a language directory.
                if (level != 2) Fail(u"its resource tree is too shallow");
                // A data entry holds the data's image address, its size and its code page.
                const uint32_t rva = Read32(rsrc_, target);
                const uint32_t size = Read32(rsrc_, target + 4);
                next.CodePage = Read32(rsrc_, target + 8);
                // The address is relative to the image, so `base` is subtracted; the 64-bit sum
                // keeps a huge size from wrapping. For example, with base 0x5000, an address of
                // 0x5100 and a size of 0x40 cover bytes 0x100 to 0x140 of `rsrc`.
                if (rva < base_ || uint64_t(rva - base_) + size > rsrc_.size())
                    Fail(u"a resource lies outside its section");
                next.Data.assign(rsrc_.begin() + (rva - base_), rsrc_.begin() + (rva - base_ + size));
                out_.push_back(std::move(next));
            }
        }
    }

private:
    std::span<const uint8_t> rsrc_;
    uint32_t base_;
    std::vector<TResource>& out_;
    std::set<uint32_t> seen_;
};

// The resource section's bytes for `items`, to lie at the address `base`: the directories (types,
// then each type's names, then each name's languages), the data entries, the names, then the data,
// each piece aligned to eight bytes.
std::vector<uint8_t> BuildSection(const std::vector<TResource>& items, uint32_t base) {
    // The maps sort by TResourceId::operator<, which puts named entries before numbered ones, as
    // the header counts need; items with the same type, name and language keep only the last one.
    std::map<TResourceId, std::map<TResourceId, std::map<uint16_t, const TResource*>>> tree;
    for (const TResource& r : items) tree[r.Type][r.Name][r.Language] = &r;

    const auto directorySize = [](size_t entries) { return DirectoryHeader + entries * DirectoryEntry; };
    // The first pass sizes the directories. For one type with two names of one language each: 24
    // (root) + 32 (type) + 2 × 24 (names) = 104, then two 16-byte data entries, so the strings
    // start at 136.
    size_t directories = directorySize(tree.size());
    size_t leaves = 0;
    std::vector<std::u16string> names;
    for (const auto& [type, byName] : tree) {
        directories += directorySize(byName.size());
        if (!type.Name.empty()) names.push_back(type.Name);
        for (const auto& [name, byLanguage] : byName) {
            directories += directorySize(byLanguage.size());
            leaves += byLanguage.size();
            if (!name.Name.empty()) names.push_back(name.Name);
        }
    }
    const size_t dataEntriesAt = directories;
    size_t stringsAt = dataEntriesAt + leaves * DataEntry;
    // A string used at both the type and the name level is stored once; each takes 2 + 2n bytes.
    std::map<std::u16string, size_t> stringOffsets;
    size_t at = stringsAt;
    for (const std::u16string& name : names) {
        if (stringOffsets.count(name)) continue;
        stringOffsets[name] = at;
        at += 2 + name.size() * 2;
    }
    size_t dataAt = AlignUp(static_cast<uint32_t>(at), 8);
    size_t total = dataAt;
    // Every item's data is rounded up to 8 bytes, in the same order the writing pass uses.
    for (const TResource& r : items) total = AlignUp(static_cast<uint32_t>(total + r.Data.size()), 8);
    std::vector<uint8_t> out(total, 0);

    for (const auto& [name, offset] : stringOffsets) {
        Write16(out, offset, static_cast<uint16_t>(name.size()));
        for (size_t c = 0; c < name.size(); ++c) Write16(out, offset + 2 + c * 2, name[c]);
    }
    // Only TResourceId keys can be named; the language map has uint16_t keys, so its named count
    // stays zero. The other header fields stay zero from the zero-filled buffer.
    const auto writeHeader = [&](size_t dirAt, const auto& children) {
        uint16_t named = 0;
        for (const auto& child : children)
            if constexpr (std::is_same_v<std::decay_t<decltype(child.first)>, TResourceId>) named += !child.first.Name.empty();
        Write16(out, dirAt + 12, named);
        Write16(out, dirAt + 14, static_cast<uint16_t>(children.size() - named));
    };
    const auto idField = [&](const TResourceId& id) -> uint32_t {
        return id.Name.empty() ? id.Number : HighBit | static_cast<uint32_t>(stringOffsets.at(id.Name));
    };

    // Directories are handed out depth first after the root: a type's directory, then its names'
    // directories, then the next type, ending at dataEntriesAt as the first pass computed.
    size_t nextDirectory = directorySize(tree.size());
    size_t nextLeaf = dataEntriesAt;
    writeHeader(0, tree);
    size_t typeIndex = 0;
    for (const auto& [type, byName] : tree) {
        const size_t typeDir = nextDirectory;
        nextDirectory += directorySize(byName.size());
        Write32(out, DirectoryHeader + typeIndex * DirectoryEntry, idField(type));
        Write32(out, DirectoryHeader + typeIndex * DirectoryEntry + 4, HighBit | static_cast<uint32_t>(typeDir));
        ++typeIndex;
        writeHeader(typeDir, byName);
        size_t nameIndex = 0;
        for (const auto& [name, byLanguage] : byName) {
            const size_t nameDir = nextDirectory;
            nextDirectory += directorySize(byLanguage.size());
            Write32(out, typeDir + DirectoryHeader + nameIndex * DirectoryEntry, idField(name));
            Write32(out, typeDir + DirectoryHeader + nameIndex * DirectoryEntry + 4, HighBit | static_cast<uint32_t>(nameDir));
            ++nameIndex;
            writeHeader(nameDir, byLanguage);
            size_t languageIndex = 0;
            for (const auto& [language, resource] : byLanguage) {
                const size_t entry = nameDir + DirectoryHeader + languageIndex * DirectoryEntry;
                // The language entry's target lacks HighBit, so it points at a data entry rather
                // than a directory.
                Write32(out, entry, language);
                Write32(out, entry + 4, static_cast<uint32_t>(nextLeaf));
                ++languageIndex;
                std::copy(resource->Data.begin(), resource->Data.end(), out.begin() + static_cast<ptrdiff_t>(dataAt));
                // The stored address is base plus the offset, the inverse of what TTreeReader
                // subtracts.
                Write32(out, nextLeaf, base + static_cast<uint32_t>(dataAt));
                Write32(out, nextLeaf + 4, static_cast<uint32_t>(resource->Data.size()));
                Write32(out, nextLeaf + 8, resource->CodePage);
                nextLeaf += DataEntry;
                dataAt = AlignUp(static_cast<uint32_t>(dataAt + resource->Data.size()), 8);
            }
        }
    }
    return out;
}

// The image's checksum as the system computes it: 16-bit one's-complement sums over the file, with
// the checksum field itself counted as zero, plus the file's length.
uint32_t ImageChecksum(const std::vector<uint8_t>& image, size_t checksumAt) {
    uint64_t sum = 0;
    for (size_t i = 0; i < image.size(); i += 2) {
        // Both 16-bit halves of the checksum field are skipped, which counts it as zero.
        if (i == checksumAt || i == checksumAt + 2) continue;
        // An odd trailing byte is taken with a zero high byte.
        const uint32_t word = image[i] | (i + 1 < image.size() ? uint32_t(image[i + 1]) << 8 : 0);
        sum += word;
        // Folding the carry at each step keeps the sum within 17 bits.
        sum = (sum & 0xFFFF) + (sum >> 16);
    }
    sum = (sum & 0xFFFF) + (sum >> 16);
    return static_cast<uint32_t>(sum + image.size());
}

}  // namespace

bool TResourceId::operator<(const TResourceId& other) const {
    // Named ids sort before numbered ones, named ids by their strings and numbered ids by their
    // numbers.
    if (Name.empty() != other.Name.empty()) return !Name.empty();
    if (!Name.empty()) return Name < other.Name;
    return Number < other.Number;
}

TPeResources TPeResources::Read(std::span<const uint8_t> Image) {
    const TLayout layout = TLayout::Of(Image);
    TPeResources resources;
    const uint32_t rva = layout.DirectoryRva(Image, ResourceDirectory);
    // An image with no resource directory yields an empty list rather than a failure.
    if (rva == 0) return resources;
    const int index = layout.SectionOf(rva);
    if (index < 0) Fail(u"its resource directory lies in no section");
    const TSection& s = layout.Sections[static_cast<size_t>(index)];
    if (uint64_t(s.RawAt) + s.RawSize > Image.size()) Fail(u"its resource section is cut short");
    // The span starts at the directory itself and `base` is the directory's address, so tree
    // offsets count from the directory.
    const std::span<const uint8_t> rsrc = Image.subspan(s.RawAt + (rva - s.VirtualAddress), s.RawSize - (rva - s.VirtualAddress));
    TTreeReader(rsrc, rva, resources.Items).Directory(0, 0, {});
    return resources;
}

void TPeResources::Remove(uint16_t Type) {
    // Only items whose type is numbered are matched; named types are never removed.
    std::erase_if(Items, [&](const TResource& r) { return r.Type.Name.empty() && r.Type.Number == Type; });
}

void TPeResources::Remove(uint16_t Type, const TResourceId& Name) {
    std::erase_if(Items, [&](const TResource& r) { return r.Type.Name.empty() && r.Type.Number == Type && r.Name == Name; });
}

const TResource* TPeResources::Find(uint16_t Type, const TResourceId& Name) const {
    // The first match in list order is returned; nullptr when there is none.
    for (const TResource& r : Items)
        if (r.Type.Name.empty() && r.Type.Number == Type && r.Name == Name) return &r;
    return nullptr;
}

std::vector<uint8_t> TPeResources::WriteInto(std::span<const uint8_t> Image) const {
    const TLayout layout = TLayout::Of(Image);
    // A signed image is refused outright.
    if (layout.DirectoryRva(Image, SecurityDirectory) != 0) Fail(u"it is signed");
    const uint32_t rsrcRva = layout.DirectoryRva(Image, ResourceDirectory);
    const int rsrcIndex = rsrcRva ? layout.SectionOf(rsrcRva) : -1;
    if (rsrcIndex < 0) Fail(u"it has no resource section");
    const TSection& rsrc = layout.Sections[static_cast<size_t>(rsrcIndex)];
    // The resource directory must start its section, since the whole section is replaced.
    if (rsrc.VirtualAddress != rsrcRva) Fail(u"its resources share a section with other data");
    // Behind the resources there may be the relocations only, which nothing addresses but the
    // directory that names them; and whatever the file holds must end where the sections end.
    const uint32_t relocRva = layout.DirectoryRva(Image, RelocationDirectory);
    const int relocIndex = relocRva ? layout.SectionOf(relocRva) : -1;
    std::vector<size_t> moved;
    uint64_t end = 0;
    // `end` becomes the furthest raw end of any section, and it must equal the file's length.
    for (size_t i = 0; i < layout.Sections.size(); ++i) {
        const TSection& s = layout.Sections[i];
        end = std::max<uint64_t>(end, uint64_t(s.RawAt) + s.RawSize);
        if (i == static_cast<size_t>(rsrcIndex)) continue;
        const bool isRelocations = static_cast<int>(i) == relocIndex;
        // Only the relocation section may lie above the resources in memory; it is recorded to be
        // moved.
        if (s.VirtualAddress > rsrc.VirtualAddress) {
            if (!isRelocations) Fail(u"sections follow its resources");
            moved.push_back(i);
        } else if (s.RawSize != 0 && s.RawAt > rsrc.RawAt) {
            Fail(u"sections follow its resources");
        }
    }
    if (end != Image.size()) Fail(end < Image.size() ? u"data follows its sections" : u"its sections are cut short");

    // The new section is built at the old section's address, so that address stays valid.
    const std::vector<uint8_t> section = BuildSection(Items, rsrc.VirtualAddress);
    const auto sectionSize = static_cast<uint32_t>(section.size());
    // VirtualSize gets the exact size, while the raw size is rounded to FileAlignment; for
    // example, 0x1234 with alignment 0x200 gives 0x1400.
    const uint32_t rawSize = AlignUp(sectionSize, layout.FileAlignment);
    // Everything before the old section is kept; the old section and all bytes after it are
    // dropped, and the relocations are appended again below.
    std::vector<uint8_t> out(Image.begin(), Image.begin() + rsrc.RawAt);
    out.insert(out.end(), section.begin(), section.end());
    out.resize(rsrc.RawAt + static_cast<size_t>(rawSize), 0);
    Write32(out, rsrc.HeaderAt + 8, sectionSize);
    Write32(out, rsrc.HeaderAt + 16, rawSize);
    // Only the resource directory's size changes; its address stays the section's address.
    Write32(out, layout.DirectoriesAt + ResourceDirectory * 8 + 4, sectionSize);

    // For example, the section at 0x5000 with size 0x1234 and alignment 0x1000 puts the next
    // section at 0x7000.
    uint32_t nextRva = AlignUp(rsrc.VirtualAddress + sectionSize, layout.SectionAlignment);
    uint32_t imageEnd = nextRva;
    for (const size_t i : moved) {
        const TSection& s = layout.Sections[i];
        const uint32_t newRaw = static_cast<uint32_t>(out.size());
        out.insert(out.end(), Image.begin() + s.RawAt, Image.begin() + s.RawAt + s.RawSize);
        Write32(out, s.HeaderAt + 12, nextRva);
        Write32(out, s.HeaderAt + 20, s.RawSize ? newRaw : 0);
        // The relocation directory moves by the same amount as its section.
        if (relocRva >= s.VirtualAddress && relocRva < s.VirtualAddress + std::max(s.VirtualSize, s.RawSize))
            Write32(out, layout.DirectoriesAt + RelocationDirectory * 8, nextRva + (relocRva - s.VirtualAddress));
        // max(VirtualSize, 1) makes an empty section still take one alignment unit.
        imageEnd = AlignUp(nextRva + std::max(s.VirtualSize, 1u), layout.SectionAlignment);
        nextRva = imageEnd;
    }
    // The image's size in memory; the initialised data grows or shrinks with the section.
    Write32(out, layout.OptionalAt + 56, imageEnd);
    const uint32_t initialised = Read32(Image, layout.OptionalAt + 8);
    // The initialised-data total is adjusted by the change in the section's raw size.
    Write32(out, layout.OptionalAt + 8, initialised - rsrc.RawSize + rawSize);
    const size_t checksumAt = layout.OptionalAt + 64;
    // A zero checksum stays zero; a non-zero one is recomputed last, since it covers every byte
    // written above.
    if (Read32(Image, checksumAt) != 0) Write32(out, checksumAt, ImageChecksum(out, checksumAt));
    return out;
}

}  // namespace maker
