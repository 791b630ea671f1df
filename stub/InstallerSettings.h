// What an installer executable does besides unpacking: the program it runs, in which folder, behind
// which licence. The maker writes these settings into the archive comment and the stub reads them from
// there, so any ZIP tool shows them (`unzip -z`) before anyone starts the executable:
//
//   Selfpack installer settings 1
//   run: ./install.sh --mode "full install"
//   temp: yes
//   title: Example Installer
//   license: 1234 bytes
//   <the 1234 bytes of the licence text>
//   check: CRC-32 1A2B3C4D
//
// Every line but the first and the last is optional; those present come in this order. The check is
// the CRC-32 of every byte of the executable in front of its eight digits: the comment is the last
// thing in the file, so a byte changed anywhere, or bytes appended, fail it. A comment whose first line
// does not start with "Selfpack installer settings" is an ordinary one and means no settings; one that
// does and does not follow the form exactly is a damaged executable and is never acted on.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace platform {
class Stream;
}

namespace stub {

struct TInstallerSettings {
    // The program and its fixed arguments (UTF-8), split as SplitCommand says; empty: none. A program
    // the archive holds has a "/" in its name ("./install.sh"); a bare name is the system's command.
    std::string Run;
    bool Temp = false;     // unpack into a new temporary folder, removed once the program has ended
    std::string Title;     // the name the executable's windows and dialogs show (UTF-8); may be empty
    std::string Licence;   // text to accept before anything is unpacked (UTF-8); empty: none
};

enum class TSettingsFound { None, Valid, Damaged };

// Reads the settings out of an archive comment.
TSettingsFound ReadSettings(const std::string& Comment, TInstallerSettings& Settings);

// The comment that carries Settings, with a check of zeros for SealExecutable to fill in. Empty when
// there is nothing to carry; a comment too long for the archive (65535 bytes) is the caller's to refuse.
std::string SettingsComment(const TInstallerSettings& Settings);

// The check's place: the comment ends with these many bytes, the digits and a line end.
constexpr size_t CheckDigitsSize = 9;
// A CRC-32 as the check writes it: eight upper-case hexadecimal digits.
std::string CheckDigits(uint32_t Crc);
// Whether the executable at Path is as it was built: it ends with Comment (a comment ReadSettings
// found valid) and the check in it matches. An Authenticode signature added since (behind it, with
// the two header fields signing sets) does not count. False too when the file cannot be read.
bool ExecutableIsWhole(const std::u16string& Path, const std::string& Comment);
// Writes the check into the executable being written in File, which ends with a SettingsComment.
// Throws the platform's FileError when the file cannot be read or written.
void SealExecutable(platform::Stream& File);

// Splits a "run" line into the program and its arguments. Words are separated by blanks (spaces,
// tabs); a part in single or double quotes keeps blanks and the other kind of quote, and the quotes
// go; quoted and unquoted parts next to each other make one word ("a b"'c' is a bc). Nothing else is
// special: a backslash, "$", ";" or "*" is an ordinary character, and no shell ever sees the line.
// False, with Error set and no words, for a quote that is not closed or a line without a program.
bool SplitCommand(const std::string& Line, std::vector<std::string>& Words, std::string& Error);

}  // namespace stub
