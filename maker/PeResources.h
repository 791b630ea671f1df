// The resources of a Windows executable (a PE image), read from its resource section and written
// back into a copy of it, on any system: how the maker gives the stub in front of a Windows archive
// the icon and the version information of the executable it makes.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace maker {

// Resource types the maker touches.
inline constexpr uint16_t RtIcon = 3;
inline constexpr uint16_t RtGroupIcon = 14;
inline constexpr uint16_t RtVersion = 16;
inline constexpr uint16_t RtManifest = 24;

// A resource's type or name: a number, or a name when Name is not empty.
struct TResourceId {
    uint16_t Number = 0;
    std::u16string Name;

    bool operator==(const TResourceId& other) const = default;
    // The order of a resource directory: names before numbers, names by their code units, numbers
    // ascending.
    bool operator<(const TResourceId& other) const;
};

struct TResource {
    TResourceId Type;
    TResourceId Name;
    uint16_t Language = 0;
    uint32_t CodePage = 0;
    std::vector<uint8_t> Data;
};

class TPeResources {
public:
    // The resources of Image. Throws platform::Exception for bytes that are not a PE image, or a
    // resource section that leads outside itself or loops.
    static TPeResources Read(std::span<const uint8_t> Image);

    std::vector<TResource> Items;

    // Removes the resources of a type, of one name only when Name is given.
    void Remove(uint16_t Type);
    void Remove(uint16_t Type, const TResourceId& Name);
    // The first resource of a type and name; null when there is none.
    const TResource* Find(uint16_t Type, const TResourceId& Name) const;

    // A copy of Image whose resource section holds these resources instead. The resource section
    // must be the last one but for the base relocations, which move behind it (the layout a linker
    // leaves), and nothing may follow the sections (no signature): otherwise it throws
    // platform::Exception.
    std::vector<uint8_t> WriteInto(std::span<const uint8_t> Image) const;
};

}  // namespace maker
