#include "stub/InstallerSettings.h"

#include <memory>
#include <string_view>
#include <utility>

#include "engine/Corvane.h"
#include "engine/util/CVCoding.h"
#include "platform/Platform.h"

namespace stub {

namespace {

constexpr char Header[] = "Selfpack installer settings";
constexpr char Version[] = " 1\n";
constexpr char CheckLine[] = "check: CRC-32 ";

// Reads "<Key>value\n" at Pos when the comment has that key there; the value must hold no control
// character (a line end inside it would let it pass for another line).
bool TakeLine(std::string_view Comment, size_t& Pos, std::string_view Key, std::string& Value) {
    if (Comment.substr(Pos, Key.size()) != Key) return false;
    const size_t end = Comment.find('\n', Pos);
    if (end == std::string::npos) return false;
    Value.assign(Comment.substr(Pos + Key.size(), end - Pos - Key.size()));
    for (const char c : Value)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return false;
    Pos = end + 1;
    return true;
}

bool IsHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); }

// The executable as it was built, whether or not it was signed since. An Authenticode signature goes
// behind everything else, after zeros that bring the file to a multiple of eight bytes, and signing
// sets two fields of a Windows program's headers: its checksum and the place of the certificates.
// The check covers the program as built: it ends where the signature's padding begins, and those two
// fields count as zeros, as they were when it was sealed.
struct TBuiltLayout {
    int64_t End = 0;           // the size it was built with
    int64_t ChecksumAt = -1;   // where the header's checksum lies (4 bytes); -1 when it has none
    int64_t CertificatesAt = -1;   // where the place of the certificates lies (8 bytes); -1 likewise
};

uint32_t Read32At(platform::Stream& File, int64_t At) {
    uint8_t bytes[4];
    File.SetPosition(At);
    File.ReadBuffer(bytes, sizeof bytes);
    return DecodeFixed32(bytes);
}

TBuiltLayout BuiltLayout(platform::Stream& File) {
    TBuiltLayout layout;
    layout.End = File.Size();
    uint8_t head[2] = {};
    File.SetPosition(0);
    if (layout.End < 64 || File.Read(head, 2) != 2 || head[0] != 'M' || head[1] != 'Z') return layout;
    const int64_t pe = Read32At(File, 0x3C);
    if (pe + 24 + 128 > layout.End || Read32At(File, pe) != 0x00004550) return layout;
    uint8_t magic[2];
    File.SetPosition(pe + 24);
    File.ReadBuffer(magic, 2);
    const uint16_t kind = DecodeFixed16(magic);
    if (kind != 0x10B && kind != 0x20B) return layout;
    const int64_t directories = pe + 24 + (kind == 0x10B ? 96 : 112);
    if (Read32At(File, directories - 4) <= 4 || directories + 5 * 8 > layout.End) return layout;
    layout.ChecksumAt = pe + 24 + 64;
    layout.CertificatesAt = directories + 4 * 8;
    // The certificates' place is a file offset; they must end the file for it to be a signature.
    const int64_t at = Read32At(File, layout.CertificatesAt);
    const int64_t size = Read32At(File, layout.CertificatesAt + 4);
    if (at == 0 || at + size != layout.End) return layout;
    layout.End = at;
    for (int pad = 0; pad < 7 && layout.End > 0; ++pad) {
        uint8_t byte = 1;
        File.SetPosition(layout.End - 1);
        File.ReadBuffer(&byte, 1);
        if (byte != 0) break;
        --layout.End;
    }
    return layout;
}

// The CRC-32 of the executable's bytes in front of its check digits, as built.
uint32_t CrcInFrontOfCheck(platform::Stream& File, const TBuiltLayout& Layout) {
    const int64_t end = Layout.End - int64_t(CheckDigitsSize);
    if (end < 0) return 0;
    constexpr size_t BlockSize = 1 << 20;
    const std::unique_ptr<uint8_t[]> block(new uint8_t[BlockSize]);
    uint32_t crc = 0xFFFFFFFFu;
    File.SetPosition(0);
    for (int64_t at = 0; at < end;) {
        const size_t n = end - at < int64_t(BlockSize) ? size_t(end - at) : BlockSize;
        File.ReadBuffer(block.get(), n);
        // The fields signing sets count as zeros.
        for (const auto& [field, length] : {std::pair{Layout.ChecksumAt, int64_t(4)}, std::pair{Layout.CertificatesAt, int64_t(8)}})
            for (int64_t i = field; field >= 0 && i < field + length; ++i)
                if (i >= at && i < at + int64_t(n)) block[size_t(i - at)] = 0;
        crc = UpdateCrc32(crc, block.get(), n);
        at += int64_t(n);
    }
    return ~crc;
}

}  // namespace

TSettingsFound ReadSettings(const std::string& Comment, TInstallerSettings& Settings) {
    Settings = TInstallerSettings{};
    if (Comment.compare(0, sizeof Header - 1, Header) != 0) return TSettingsFound::None;
    size_t pos = sizeof Header - 1;
    if (Comment.compare(pos, sizeof Version - 1, Version) != 0) return TSettingsFound::Damaged;
    pos += sizeof Version - 1;
    std::string value;
    if (TakeLine(Comment, pos, "run: ", value)) {
        std::vector<std::string> words;
        std::string error;
        if (!SplitCommand(value, words, error)) return TSettingsFound::Damaged;
        Settings.Run = value;
    }
    if (TakeLine(Comment, pos, "temp: ", value)) {
        if (value != "yes" || Settings.Run.empty()) return TSettingsFound::Damaged;
        Settings.Temp = true;
    }
    if (TakeLine(Comment, pos, "title: ", value)) Settings.Title = value;
    if (TakeLine(Comment, pos, "license: ", value)) {
        // "<count> bytes", the count in plain decimal digits, then the text and a line end.
        size_t count = 0, digits = 0;
        while (digits < value.size() && digits < 6 && value[digits] >= '0' && value[digits] <= '9')
            count = count * 10 + size_t(value[digits++] - '0');
        if (digits == 0 || value.compare(digits, std::string::npos, " bytes") != 0 || count == 0 ||
            Comment.size() - pos < count + 1 || Comment[pos + count] != '\n')
            return TSettingsFound::Damaged;
        Settings.Licence = Comment.substr(pos, count);
        pos += count + 1;
    }
    const size_t checkSize = sizeof CheckLine - 1 + CheckDigitsSize;
    if (Comment.size() - pos != checkSize || Comment.compare(pos, sizeof CheckLine - 1, CheckLine) != 0 ||
        Comment.back() != '\n')
        return TSettingsFound::Damaged;
    for (size_t i = pos + sizeof CheckLine - 1; i + 1 < Comment.size(); ++i)
        if (!IsHexDigit(Comment[i])) return TSettingsFound::Damaged;
    return TSettingsFound::Valid;
}

std::string SettingsComment(const TInstallerSettings& Settings) {
    if (Settings.Run.empty() && !Settings.Temp && Settings.Title.empty() && Settings.Licence.empty()) return {};
    std::string comment = std::string(Header) + Version;
    if (!Settings.Run.empty()) comment += "run: " + Settings.Run + "\n";
    if (Settings.Temp) comment += "temp: yes\n";
    if (!Settings.Title.empty()) comment += "title: " + Settings.Title + "\n";
    if (!Settings.Licence.empty())
        comment += "license: " + std::to_string(Settings.Licence.size()) + " bytes\n" + Settings.Licence + "\n";
    return comment + CheckLine + "00000000\n";
}

std::string CheckDigits(uint32_t Crc) {
    std::string digits(8, '0');
    for (int i = 7; i >= 0; --i, Crc >>= 4) digits[size_t(i)] = "0123456789ABCDEF"[Crc & 15];
    return digits;
}

bool ExecutableIsWhole(const std::u16string& Path, const std::string& Comment) {
    try {
        platform::FileStream file(Path, platform::fmOpenRead | platform::fmShareDenyNone);
        const TBuiltLayout layout = BuiltLayout(file);
        if (layout.End < int64_t(Comment.size())) return false;
        std::string tail(Comment.size(), '\0');
        file.SetPosition(layout.End - int64_t(tail.size()));
        file.ReadBuffer(tail.data(), tail.size());
        if (tail != Comment) return false;
        return CheckDigits(CrcInFrontOfCheck(file, layout)) == Comment.substr(Comment.size() - CheckDigitsSize, 8);
    } catch (const platform::Exception&) {
        return false;
    }
}

void SealExecutable(platform::Stream& File) {
    const TBuiltLayout layout = BuiltLayout(File);
    const std::string digits = CheckDigits(CrcInFrontOfCheck(File, layout));
    File.SetPosition(layout.End - int64_t(CheckDigitsSize));
    File.WriteBuffer(digits.data(), digits.size());
}

bool SplitCommand(const std::string& Line, std::vector<std::string>& Words, std::string& Error) {
    Words.clear();
    std::string word;
    bool inWord = false;
    char quote = 0;
    for (const char c : Line) {
        if (quote) {
            if (c == quote) quote = 0;
            else word += c;
        } else if (c == '\'' || c == '"') {
            quote = c;
            inWord = true;
        } else if (c == ' ' || c == '\t') {
            if (inWord) Words.push_back(word);
            word.clear();
            inWord = false;
        } else {
            word += c;
            inWord = true;
        }
    }
    if (inWord) Words.push_back(word);
    if (quote || Words.empty() || Words.front().empty()) {
        Error = quote ? "a quote is not closed" : "no program is named";
        Words.clear();
        return false;
    }
    return true;
}

}  // namespace stub
