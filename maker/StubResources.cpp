/*
 * Gives the Windows stub the version information, and optionally the icon, of the executable being
 * made. StubWithResources reads the stub's resources with TPeResources::Read and takes the stub's
 * own version as the default. It replaces the version resource with one built by VersionResource,
 * whose node tree Emit serialises. PutIcon may then swap the icons for an .ico file's images, and
 * WriteInto returns the changed copy. SetVersionField checks user-given fields with the same
 * ParseVersion that StubWithResources applies again later.
 */
#include "maker/StubResources.h"

#include <array>
#include <memory>

#include "engine/Corvane.h"
#include "engine/util/CVCoding.h"
#include "maker/PeResources.h"
#include "platform/Platform.h"

namespace maker {

namespace {

using TVersion = std::array<uint16_t, 4>;

constexpr uint16_t VersionLanguage = 0x0409;   // the strings are English, in UTF-16 (code page 1200)
// StubVersion checks this at offset 40 before it trusts the fixed part, and VersionResource writes
// it as the fixed part's first field.
constexpr uint32_t FixedInfoSignature = 0xFEEF04BD;
// An icon file is a few images of at most 256 by 256 pixels; anything far larger is not one.
constexpr int64_t MaxIconFile = 4 << 20;

// Accepts one to four decimal parts, each at most 65535; parts not given stay zero, so "1.2" gives
// {1,2,0,0}. The loop runs one past the end so that the last part is stored like one ended by a
// dot. "", "1.", "1..2" and "1.2.3.4.5" fail because a separator or the end comes with no digits,
// or after the fourth part.
bool ParseVersion(const std::u16string& text, TVersion& version) {
    version = {0, 0, 0, 0};
    size_t part = 0;
    uint32_t value = 0;
    bool digits = false;
    for (size_t i = 0; i <= text.size(); ++i) {
        if (i == text.size() || text[i] == u'.') {
            if (!digits || part >= version.size()) return false;
            version[part++] = static_cast<uint16_t>(value);
            value = 0;
            digits = false;
        } else if (text[i] >= u'0' && text[i] <= u'9') {
            value = value * 10 + (text[i] - u'0');
            // Checked after each digit, so value is at most 655359 before this test and cannot
            // overflow however many digits follow.
            if (value > 0xFFFF) return false;
            digits = true;
        } else {
            return false;
        }
    }
    return true;
}

std::u16string VersionText(const TVersion& v) {
    std::u16string text;
    for (size_t i = 0; i < v.size(); ++i) text += (i ? u"." : u"") + platform::Utf8ToUtf16(std::to_string(v[i]));
    return text;
}

// One node of a version resource: a key, a value (text, or binary bytes), and children.
struct TVersionNode {
    std::u16string Key;
    std::vector<uint8_t> Binary;
    std::u16string Text;
    // Selects wType 1 and makes wValueLength count characters; a text node with empty Text writes
    // no value, because its Binary is empty.
    bool IsText = false;
    std::vector<TVersionNode> Children;
};

// The output starts at offset 0, so this aligns to the resource's own start.
void PadTo4(std::vector<uint8_t>& out) {
    while (out.size() % 4) out.push_back(0);
}

// wLength, wValueLength (characters with the terminating zero for text, bytes otherwise), wType,
// the key, then the value and the children, each on a 32-bit boundary.
void Emit(std::vector<uint8_t>& out, const TVersionNode& node) {
    // The padding is added before start is taken, so a node's length never includes the padding in
    // front of it.
    PadTo4(out);
    const size_t start = out.size();
    // A placeholder for wLength, patched once the value and all children are written.
    PutFixed16(out, 0);
    // For text, the count includes the terminating zero: "1.0" gives 4, and an empty text gives 0.
    PutFixed16(out, static_cast<uint16_t>(node.IsText ? (node.Text.empty() ? 0 : node.Text.size() + 1) : node.Binary.size()));
    PutFixed16(out, node.IsText ? 1 : 0);
    for (const char16_t c : node.Key) PutFixed16(out, c);
    PutFixed16(out, 0);
    PadTo4(out);
    if (node.IsText && !node.Text.empty()) {
        for (const char16_t c : node.Text) PutFixed16(out, c);
        PutFixed16(out, 0);
    } else {
        out.insert(out.end(), node.Binary.begin(), node.Binary.end());
    }
    for (const TVersionNode& child : node.Children) Emit(out, child);
    EncodeFixed16(out.data() + start, static_cast<uint16_t>(out.size() - start));
}

TVersionNode TextNode(const std::u16string& key, const std::u16string& text) {
    TVersionNode node;
    node.Key = key;
    node.Text = text;
    node.IsText = true;
    return node;
}

// Builds VS_VERSION_INFO holding StringFileInfo, one string table and a node per non-empty string,
// plus VarFileInfo with Translation. It serialises the whole tree with one Emit from the root.
std::vector<uint8_t> VersionResource(const TVersion& version, const std::vector<std::pair<std::u16string, std::u16string>>& strings) {
    TVersionNode root;
    root.Key = u"VS_VERSION_INFO";
    for (const uint32_t field :
         {FixedInfoSignature, 0x00010000u, uint32_t(version[0]) << 16 | version[1], uint32_t(version[2]) << 16 | version[3],
          uint32_t(version[0]) << 16 | version[1], uint32_t(version[2]) << 16 | version[3], 0x3Fu, 0u,
          0x00040004u /* Windows NT, 32-bit interface */, 1u /* an application */, 0u, 0u, 0u})
        PutFixed32(root.Binary, field);

    TVersionNode table;
    // The key is the language (0409) then the code page (04B0, which is 1200) in hex, matching the
    // Translation entry below.
    table.Key = u"040904B0";
    table.IsText = true;
    for (const auto& [key, text] : strings)
        if (!text.empty()) table.Children.push_back(TextNode(key, text));
    TVersionNode stringInfo;
    stringInfo.Key = u"StringFileInfo";
    stringInfo.IsText = true;
    stringInfo.Children.push_back(std::move(table));

    TVersionNode translation;
    translation.Key = u"Translation";
    PutFixed16(translation.Binary, VersionLanguage);
    PutFixed16(translation.Binary, 1200);
    TVersionNode varInfo;
    varInfo.Key = u"VarFileInfo";
    varInfo.IsText = true;
    varInfo.Children.push_back(std::move(translation));

    root.Children.push_back(std::move(stringInfo));
    root.Children.push_back(std::move(varInfo));
    std::vector<uint8_t> out;
    Emit(out, root);
    return out;
}

// The file and product version the stub's own version resource gives; zeros when it has none.
TVersion StubVersion(const TPeResources& resources) {
    TVersion version{0, 0, 0, 0};
    // Only the version resource named 1 is read. Offset 40 is 6 header bytes plus the key's 16
    // characters with its zero (38 bytes), rounded up to a 32-bit boundary.
    const TResource* found = resources.Find(RtVersion, {1, {}});
    // The fixed part follows the header and the key "VS_VERSION_INFO" at offset 40.
    if (!found || found->Data.size() < 40 + 16 || DecodeFixed32(found->Data.data() + 40) != FixedInfoSignature) return version;
    // The fixed part's third and fourth fields, the file version: 0x00010002 and 0x00030004 give
    // 1.2.3.4.
    const uint32_t high = DecodeFixed32(found->Data.data() + 48);
    const uint32_t low = DecodeFixed32(found->Data.data() + 52);
    return {static_cast<uint16_t>(high >> 16), static_cast<uint16_t>(high), static_cast<uint16_t>(low >> 16),
            static_cast<uint16_t>(low)};
}

// Opens with fmShareDenyWrite and rejects files over MaxIconFile before allocating. A read shorter
// than the size it found is reported as a file cut short.
std::vector<uint8_t> ReadIconFile(const std::u16string& fileName) {
    std::unique_ptr<platform::FileStream> file;
    try {
        file = std::make_unique<platform::FileStream>(fileName, platform::fmOpenRead | platform::fmShareDenyWrite);
    } catch (const platform::Exception& e) {
        throw platform::Exception(u"Cannot read the icon: " + e.Message());
    }
    const int64_t size = file->Size();
    if (size > MaxIconFile) throw platform::Exception(u"\"" + fileName + u"\" is too large for an icon file");
    std::vector<uint8_t> bytes(static_cast<size_t>(size));
    if (file->ReadFully(bytes.data(), bytes.size()) != bytes.size())
        throw platform::Exception(u"Cannot read the icon \"" + fileName + u"\": it was cut short while it was read");
    return bytes;
}

// The icon file's images as icon resources 1, 2, ..., and their directory as icon group 1.
void PutIcon(TPeResources& resources, const std::u16string& fileName) {
    // An .ico holds a 6-byte header (reserved, type, count), then 16-byte entries whose last 8
    // bytes give the image's size and file offset. A group entry keeps the first 12 bytes and puts
    // a 16-bit resource number in place of those 8, making 14.
    const std::vector<uint8_t> ico = ReadIconFile(fileName);
    const auto notIcon = [&](const char16_t* why) {
        return platform::Exception(u"\"" + fileName + u"\" is not an icon file (.ico): " + why);
    };
    if (ico.size() < 6 || DecodeFixed16(ico.data()) != 0 || DecodeFixed16(ico.data() + 2) != 1)
        throw notIcon(u"it does not start as one");
    const uint16_t count = DecodeFixed16(ico.data() + 4);
    if (count == 0) throw notIcon(u"it holds no image");
    // With count 3 the directory needs 6 + 48 = 54 bytes.
    if (ico.size() < 6 + size_t(count) * 16) throw notIcon(u"its directory is cut short");

    // The stub's first group icon gives its language to the new group and images; without one, 0
    // is used.
    uint16_t language = 0;
    for (const TResource& r : resources.Items)
        if (r.Type.Name.empty() && r.Type.Number == RtGroupIcon) {
            language = r.Language;
            break;
        }
    // Every existing group and image is removed, so the new numbers 1..count cannot clash with the
    // stub's own icons.
    resources.Remove(RtGroupIcon);
    resources.Remove(RtIcon);
    TResource group;
    group.Type = {RtGroupIcon, {}};
    group.Name = {1, {}};
    group.Language = language;
    // The group's header is the file's: reserved, type 1 (icons), the count.
    group.Data.assign(ico.begin(), ico.begin() + 6);
    group.Data.reserve(6 + size_t(count) * 14);
    for (uint16_t i = 0; i < count; ++i) {
        const uint8_t* entry = ico.data() + 6 + size_t(i) * 16;
        const uint32_t size = DecodeFixed32(entry + 8);
        const uint32_t offset = DecodeFixed32(entry + 12);
        // Offset is checked against the file size first, so ico.size() - offset cannot wrap
        // around.
        if (size == 0 || offset > ico.size() || size > ico.size() - offset) throw notIcon(u"an image lies outside the file");
        TResource image;
        image.Type = {RtIcon, {}};
        image.Name = {static_cast<uint16_t>(i + 1), {}};
        image.Language = language;
        image.Data.assign(ico.begin() + offset, ico.begin() + offset + size);
        resources.Items.push_back(std::move(image));
        // The group's entry is the file's entry with the image's resource number for its offset.
        group.Data.insert(group.Data.end(), entry, entry + 12);
        // Entry i points to image i + 1, the resource pushed just above.
        PutFixed16(group.Data, static_cast<uint16_t>(i + 1));
    }
    resources.Items.push_back(std::move(group));
}

}  // namespace

// Only the version is validated here; its text is kept as given, and StubWithResources parses it
// again. On false, Problem holds the message and Resources is left unchanged.
bool SetVersionField(TStubResources& Resources, const std::u16string& Name, const std::u16string& Value,
                     std::u16string& Problem) {
    if (Name == u"product") Resources.Product = Value;
    else if (Name == u"description") Resources.Description = Value;
    else if (Name == u"company") Resources.Company = Value;
    else if (Name == u"copyright") Resources.Copyright = Value;
    else if (Name == u"version") {
        TVersion version;
        if (!ParseVersion(Value, version)) {
            Problem = u"the version must be one to four numbers from 0 to 65535 separated by dots, not \"" + Value + u"\"";
            return false;
        }
        Resources.Version = Value;
    } else {
        Problem = u"unknown version field \"" + Name + u"\" (product, description, company, copyright or version)";
        return false;
    }
    return true;
}

// Checks only the two-byte "MZ" mark; TPeResources::Read still throws for bytes that are no PE
// image.
bool IsWindowsProgram(std::span<const uint8_t> Bytes) { return Bytes.size() >= 2 && Bytes[0] == 'M' && Bytes[1] == 'Z'; }

std::vector<uint8_t> StubWithResources(std::span<const uint8_t> Stub, const std::u16string& OutputName,
                                       const TStubResources& Resources) {
    TPeResources resources = TPeResources::Read(Stub);
    const std::u16string fileName = FileNamePart(OutputName);
    const std::u16string extension = ExtensionPart(fileName);
    // The file name without what ExtensionPart returns; it serves as InternalName and as the
    // default product.
    const std::u16string baseName = fileName.substr(0, fileName.size() - extension.size());
    const std::u16string product = Resources.Product.empty() ? baseName : Resources.Product;
    TVersion version = StubVersion(resources);
    if (!Resources.Version.empty() && !ParseVersion(Resources.Version, version))
        throw platform::Exception(u"The version \"" + Resources.Version + u"\" is not one to four numbers separated by dots");
    const std::u16string versionText = VersionText(version);

    uint16_t language = VersionLanguage;
    // The new resource keeps the old one's language; Remove then drops every version resource, so
    // only the new one remains.
    if (const TResource* old = resources.Find(RtVersion, {1, {}})) language = old->Language;
    resources.Remove(RtVersion);
    TResource info;
    info.Type = {RtVersion, {}};
    info.Name = {1, {}};
    info.Language = language;
    info.Data = VersionResource(
        version, {{u"CompanyName", Resources.Company},
                  {u"FileDescription", Resources.Description.empty() ? product + u" (self-extracting archive)" : Resources.Description},
                  {u"FileVersion", versionText},
                  {u"InternalName", baseName},
                  {u"LegalCopyright", Resources.Copyright},
                  {u"OriginalFilename", fileName},
                  {u"ProductName", product},
                  {u"ProductVersion", versionText},
                  {u"Comments", u"Made with Selfpack"}});
    resources.Items.push_back(std::move(info));
    // The icon goes in after the version, so a bad icon file throws before WriteInto builds
    // anything.
    if (!Resources.IconFile.empty()) PutIcon(resources, Resources.IconFile);
    // Produces a new image from Stub; it throws when the stub's sections do not allow the resource
    // section to be rewritten.
    return resources.WriteInto(Stub);
}

}  // namespace maker
