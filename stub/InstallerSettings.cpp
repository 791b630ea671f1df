#include "stub/InstallerSettings.h"

#include <memory>
#include <string_view>

#include "engine/Corvane.h"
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

// The CRC-32 of the file's bytes in front of its check digits; the stream is left just behind them.
uint32_t CrcInFrontOfCheck(platform::Stream& File) {
    const int64_t size = File.Size();
    int64_t left = size - int64_t(CheckDigitsSize);
    if (left < 0) return 0;
    constexpr size_t BlockSize = 1 << 20;
    const std::unique_ptr<uint8_t[]> block(new uint8_t[BlockSize]);
    uint32_t crc = 0xFFFFFFFFu;
    File.SetPosition(0);
    while (left > 0) {
        const size_t n = left < int64_t(BlockSize) ? size_t(left) : BlockSize;
        File.ReadBuffer(block.get(), n);
        crc = UpdateCrc32(crc, block.get(), n);
        left -= int64_t(n);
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
        const int64_t size = file.Size();
        if (size < int64_t(Comment.size())) return false;
        std::string tail(Comment.size(), '\0');
        file.SetPosition(size - int64_t(tail.size()));
        file.ReadBuffer(tail.data(), tail.size());
        if (tail != Comment) return false;
        return CheckDigits(CrcInFrontOfCheck(file)) == Comment.substr(Comment.size() - CheckDigitsSize, 8);
    } catch (const platform::Exception&) {
        return false;
    }
}

void SealExecutable(platform::Stream& File) {
    const std::string digits = CheckDigits(CrcInFrontOfCheck(File));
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
