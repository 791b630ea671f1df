// What a Windows executable the maker produces says about itself: the version information that
// Explorer shows (its own name as the product unless the user names another) and the stub's icon or
// one of the user's. The maker rewrites the stub's resources for every Windows executable it makes.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace maker {

struct TStubResources {
    // Empty fields take their defaults: the product is the executable's name without its extension,
    // the description says it is that product's self-extracting archive, the version is the stub's
    // own; a company and a copyright are only shown when given.
    std::u16string Product;
    std::u16string Description;
    std::u16string Company;
    std::u16string Copyright;
    std::u16string Version;   // one to four numbers (0 to 65535) separated by dots: "2.1", "1.0.3.7"
    // An icon file (.ico) for the executable; empty keeps the stub's own.
    std::u16string IconFile;
};

// The names --version-info takes: "product", "description", "company", "copyright", "version". Sets
// the field Name names to Value; false, with Problem saying why, for an unknown name or a version that
// is not one to four numbers.
bool SetVersionField(TStubResources& Resources, const std::u16string& Name, const std::u16string& Value,
                     std::u16string& Problem);

// The stub Stub (a Windows program) with the resources of the executable OutputName (a path or a file
// name) written into it. Throws platform::Exception: an icon file that cannot be read or is no icon,
// a stub whose layout cannot take new resources.
std::vector<uint8_t> StubWithResources(std::span<const uint8_t> Stub, const std::u16string& OutputName,
                                       const TStubResources& Resources);

// Whether bytes are a Windows program (the stubs for Linux are not).
bool IsWindowsProgram(std::span<const uint8_t> Bytes);

}  // namespace maker
