/*
 * Turns the maker's command-line arguments into a TMakerOptions, and lays out the matching help
 * text, from one CLI11 option table built by DefineOptions. NewMakerApp binds that table to a
 * TRawOptions, which collects each option's raw strings and flags. ParseMakerOptions runs CLI11
 * over the arguments, then checks and converts the raw values in a fixed order, returning a
 * UsageError result at the first problem it meets. THelpFormatter replaces CLI11's own layout,
 * using OptionNames and Wrapped to line up each shown option's names in a column and wrap its
 * description. MakerUsage builds a throwaway table only to render that help.
 */
#include "maker/MakerOptions.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "platform/Platform.h"
#include "maker/StubPayload.h"
#include "stub/InstallerSettings.h"

namespace maker {

namespace {

constexpr size_t HelpWidth = 100;     // columns the help text is wrapped to
constexpr size_t OptionColumn = 20;   // where the descriptions start
// The group of options still read under an old name; --help leaves them out.
constexpr const char* OldNames = "old names";

// What the table fills in; turned into TMakerOptions once the arguments are read. Options that take a
// value collect every occurrence, so that one given twice can be named as such.
struct TRawOptions {
    // Every FOLDER word CLI11 hands to the positional lands here, so ParseMakerOptions can tell
    // none from more than one.
    std::vector<std::string> Folders;
    std::vector<std::string> Output;
    std::vector<std::string> System;
    std::vector<std::string> OldSystem;   // --target, --system's old name
    std::vector<std::string> Run;
    std::vector<std::string> Licence;
    std::vector<std::string> Title;
    // Flags are plain bools: a flag given twice is simply set, and it is never reported.
    bool Temp = false;
    std::vector<std::string> Icon;
    std::vector<std::string> VersionInfo;
    std::vector<std::string> PasswordFile;
    std::vector<std::string> Encryption;
    bool Quiet = false;
    bool Best = false;
    bool FollowLinks = false;
    bool KeepGoing = false;
    bool Password = false;
    bool Help = false;
    bool Version = false;
};

std::string Utf8(const std::u16string& text) { return platform::Utf16ToUtf8(text); }

// The systems --system takes, one line each, with any this maker has no stub for marked.
std::string SystemHelp() {
    struct Line {
        TTargetSystem Target;
        const char* Text;
    };
    // One entry per system --system accepts, in the order the help lists them; ParseTarget, not
    // this table, decides which names are accepted.
    static constexpr Line lines[] = {
        {TTargetSystem::LinuxX86_64, "Linux on 64-bit PCs and servers (also: linux)"},
        {TTargetSystem::LinuxArm64, "Linux on 64-bit ARM: Raspberry Pi, servers (also: linux-aarch64)"},
        {TTargetSystem::WindowsX86_64, "64-bit Windows (also: windows)"},
        {TTargetSystem::WindowsX86, "32-bit Windows, which 64-bit Windows runs too"},
    };
    // The default named here is the native target, which is the same value TMakerOptions::Target
    // starts with.
    std::string help = "the system the executable runs on (default: " + Utf8(TargetName(NativeTarget())) +
                       ", this maker's own):";
    // A system whose StubPayload is empty gets the marker; for example, a maker built with no
    // Windows stubs marks both Windows lines.
    for (const Line& line : lines)
        help += "\n" + Utf8(TargetName(line.Target)) + ": " + line.Text +
                (StubPayload(line.Target).empty() ? " [not in this maker]" : "");
    return help + "\n(--target, this option's old name, still works for now)";
}

// Written out by hand for error messages rather than taken from the lines in SystemHelp, so it
// changes only when it is edited itself.
std::u16string SystemNames() { return u"linux-x86_64, linux-arm64, windows-x86_64 or windows-x86"; }

// The table: every option the maker takes, with the text --help shows for it.
void DefineOptions(CLI::App& app, TRawOptions& raw) {
    // Registers a value option bound to a vector: allow_extra_args(false) makes each occurrence
    // take exactly one word, so in "-o a b" the word b is left over instead of becoming a second
    // output; the type name is what OptionNames prints after the option's names.
    const auto value = [&](const char* names, std::vector<std::string>& into, const char* type, const std::string& help) {
        app.add_option(names, into, help)->type_name(type)->allow_extra_args(false);
    };
    value("-o", raw.Output, "OUTPUT",
          "the executable to write (default: the folder's name plus \".run\" for Linux or \".exe\" for Windows, "
          "in the current folder); an existing file is replaced once the new one is complete");
    value("--system", raw.System, "SYSTEM", SystemHelp());
    // The old name, which the produced executable uses for a folder: read, but not shown.
    app.add_option("--target", raw.OldSystem)->type_name("SYSTEM")->allow_extra_args(false)->group(OldNames);
    value("--run", raw.Run, "'PROGRAM ARG...'",
          "after unpacking, run PROGRAM with the arguments given: a file in FOLDER (its path from there), or the "
          "bare name of a system command such as sh. Words are split at blanks; single or double quotes keep "
          "blanks and the other kind of quote; nothing else is special, and no shell ever sees the line. The "
          "program runs in the unpacked folder with its caller's folder in SELFPACK_CALLER_DIR; the executable's "
          "own arguments after \"--\" follow the fixed ones, each unchanged, and its exit status is the "
          "executable's");
    app.add_flag("--temp", raw.Temp,
                 "with --run: unpack into a new private temporary folder instead, and remove it once the program "
                 "and everything it started in its process group have ended");
    value("--license", raw.Licence, "FILE",
          "a licence (UTF-8 text) shown before anything is unpacked, which must be accepted (the executable's "
          "--accept accepts it unattended)");
    value("--title", raw.Title, "TEXT", "the name the executable's windows and messages show");
    value("--icon", raw.Icon, "FILE.ico", "the icon a Windows executable shows (default: Selfpack's)");
    value("--version-info", raw.VersionInfo, "FIELD=VALUE",
          "what a Windows executable says about itself in its properties, one field at a time: product "
          "(default: the executable's own name), description, company, copyright, version (one to four "
          "numbers: 2.1.0)");
    app.add_flag("-q", raw.Quiet, "quiet: no progress and no success message, only errors");
    app.add_flag("--best", raw.Best, "compress harder: a smaller executable, built more slowly");
    app.add_flag("-L,--follow-links", raw.FollowLinks,
                 "store what symbolic links lead to instead of the links themselves; a link that leads out of "
                 "FOLDER, into a loop or nowhere is reported");
    app.add_flag("--keep-going", raw.KeepGoing,
                 "leave out what cannot be read, with an error line each, finish the executable anyway and exit "
                 "with status 1 (without it the build stops at the first such file, unless a terminal is there to "
                 "ask)");
    app.add_flag("--password", raw.Password,
                 "encrypt every file (AES-256): the password is asked twice on the terminal, and the executable "
                 "asks for it before it unpacks them. Names, sizes and dates stay visible to anyone: only the "
                 "contents are encrypted");
    value("--password-file", raw.PasswordFile, "FILE",
          "as --password, with the first line of FILE as the password (for scripts; a password is never "
          "taken from the command line, where others can see it)");
    value("--encryption", raw.Encryption, "METHOD",
          "aes256 (the default) or zipcrypto: the traditional cipher that old unzip programs read, which "
          "anyone can break in minutes");
    // These are ordinary flags because NewMakerApp removes CLI11's own help flag, so --help sets
    // raw.Help instead of ending the parse.
    app.add_flag("-h,--help", raw.Help, "show this text");
    app.add_flag("--version", raw.Version, "show the version");
    // The positional is added last and is left out of the help option list; a second FOLDER may
    // land here or among the leftovers, and ParseMakerOptions reports both cases with the same
    // message.
    app.add_option("FOLDER", raw.Folders, "the folder to pack")->allow_extra_args(false);
}

// "-h, --help" or "-o OUTPUT": how the help text names an option.
std::string OptionNames(const CLI::Option& option) {
    // Short names come first, then long names, each with its dashes; for example
    // "-L,--follow-links" becomes "-L, --follow-links".
    std::string names;
    for (const std::string& name : option.get_snames()) names += (names.empty() ? "-" : ", -") + name;
    for (const std::string& name : option.get_lnames()) names += (names.empty() ? "--" : ", --") + name;
    // Flags have a maximum type size of zero, so only options that take a value get their type
    // name, as in "-o OUTPUT".
    if (option.get_type_size_max() > 0) names += " " + option.get_type_name();
    return names;
}

// The words of one paragraph in lines of at most HelpWidth columns, the first going on from `column`,
// every other starting at `indent` (a word longer than a line stands alone).
std::string WrappedParagraph(const std::string& text, size_t column, size_t indent) {
    // Words are cut at single spaces, and `column` tracks the current line's width so each word's
    // fit can be judged before it is added.
    std::string out;
    size_t pos = 0;
    while (pos < text.size()) {
        const size_t end = std::min(text.find(' ', pos), text.size());
        const std::string word = text.substr(pos, end - pos);
        // At the last word `end` is text.size(), so pos moves past the end and the loop stops.
        pos = end + 1;
        // Empty words, which come from runs of spaces, are dropped, so several spaces collapse
        // into one.
        if (word.empty()) continue;
        if (!out.empty()) {
            // The first word is never moved, however long it is. For example, at column 95 the
            // word "executable" needs 95+1+10 = 106 > 100 columns, so it starts a new line at
            // `indent`.
            if (column + 1 + word.size() > HelpWidth) {
                out += "\n" + std::string(indent, ' ');
                column = indent;
            } else {
                out += ' ';
                ++column;
            }
        }
        out += word;
        column += word.size();
    }
    return out;
}

// Each line of `text` wrapped as a paragraph of its own.
std::string Wrapped(const std::string& text, size_t column, size_t indent) {
    // The loop runs while pos <= size, so an empty text still yields one empty paragraph, and a
    // trailing line end adds a final indented empty line.
    std::string out;
    size_t pos = 0;
    while (pos <= text.size()) {
        const size_t end = std::min(text.find('\n', pos), text.size());
        // Each line after the first starts on a new line at `indent` and is wrapped from that
        // column; only the first line goes on from `column`.
        if (pos > 0) out += "\n" + std::string(indent, ' ');
        out += WrappedParagraph(text.substr(pos, end - pos), pos > 0 ? indent : column, indent);
        pos = end + 1;
    }
    return out;
}

// The help text, laid out from the table.
class THelpFormatter : public CLI::Formatter {
public:
    // The name and mode arguments are not used; the layout comes only from the options,
    // description and footer.
    std::string make_help(const CLI::App* app, std::string, CLI::AppFormatMode) const override {
        std::string text = "Usage: selfpack [OPTIONS] FOLDER\n"
                           "       selfpack            (without arguments: opens the window)\n\n" +
                           Wrapped(app->get_description(), 0, 0) + "\n\n";
        // get_options yields the options in the order DefineOptions added them, so the help
        // follows the table.
        for (const CLI::Option* option : app->get_options()) {
            // FOLDER already appears in the usage line, and --target is kept out of the help
            // through its group.
            if (option->get_positional() || option->get_group() == OldNames) continue;
            std::string line = "  " + OptionNames(*option);
            // Names that leave less than two spaces before column 20 push the description onto the
            // next line. For example, "  -o OUTPUT" (11 characters) is padded with 9 spaces, while
            // "  --version-info FIELD=VALUE" (28 characters) breaks.
            if (line.size() + 2 > OptionColumn)
                line += "\n" + std::string(OptionColumn, ' ');
            else
                line += std::string(OptionColumn - line.size(), ' ');
            text += line + Wrapped(option->get_description(), OptionColumn, OptionColumn) + "\n";
        }
        return text + "\n" + Wrapped(app->get_footer(), 0, 0) + "\n";
    }
};

// The returned app keeps references to the vectors and bools in `raw`, so `raw` must outlive it.
std::unique_ptr<CLI::App> NewMakerApp(TRawOptions& raw) {
    auto app = std::make_unique<CLI::App>(
        "Packs FOLDER, with every file and folder below it, into one self-extracting executable. Started, the "
        "executable unpacks itself into a folder next to it that carries its own name without the extension; "
        "'OUTPUT --help' lists what else it can do.",
        "selfpack");
    app->set_help_flag();   // -h and --help are the table's own flags
    app->allow_extras();    // unknown options and a second FOLDER are named below, in the maker's words
    app->footer("The executable is written beside OUTPUT and takes its name only when complete: a build that "
                "fails or is interrupted leaves an older OUTPUT as it was. Files and archives over 4 GiB are stored "
                "in the Zip64 form. Symbolic links are stored as links; FIFOs, sockets and devices are left out "
                "with a warning. With SOURCE_DATE_EPOCH set, no entry carries a time later than it. What --run, "
                "--temp, --license and --title set travels in the archive comment, where any ZIP tool shows it "
                "(unzip -z), and 'OUTPUT --info' lists it.\nExit status: 0 built, 1 failed, aborted or built "
                "without files --keep-going left out, 2 wrong arguments.");
    // With this formatter, app->help() returns make_help's text.
    app->formatter(std::make_shared<THelpFormatter>());
    DefineOptions(*app, raw);
    return app;
}

// Only Action and Error are set; every other field keeps its default.
TMakerOptions UsageError(std::u16string text) {
    TMakerOptions options;
    options.Action = TMakerAction::UsageError;
    options.Error = std::move(text);
    return options;
}

}  // namespace

TMakerOptions ParseMakerOptions(const std::vector<std::string>& Args) {
    TRawOptions raw;
    const std::unique_ptr<CLI::App> app = NewMakerApp(raw);
    // CLI11 reads the arguments back to front.
    std::vector<std::string> args(Args.rbegin(), Args.rend());
    try {
        // An ArgumentMismatch whose message begins with an option's name and a colon, for a value
        // option counted zero times, is reported in the maker's words; with "-o" last, for
        // example, it becomes "-o needs OUTPUT". Every other parse error is passed on in CLI11's
        // words.
        app->parse(args);
    } catch (const CLI::ArgumentMismatch& e) {
        // An option that takes a value came last, without one.
        for (const CLI::Option* option : app->get_options())
            if (!option->get_positional() && option->get_type_size_max() > 0 && option->count() == 0 &&
                std::string(e.what()).starts_with(option->get_name() + ":"))
                return UsageError(platform::Utf8ToUtf16(option->get_name() + " needs " + option->get_type_name()));
        return UsageError(platform::Utf8ToUtf16(e.what()));
    } catch (const CLI::ParseError& e) {
        return UsageError(platform::Utf8ToUtf16(e.what()));
    }

    TMakerOptions options;
    // Help and Version come before every other check, so leftovers or a missing FOLDER do not stop
    // them; a parse error caught above still comes first.
    if (raw.Help) {
        options.Action = TMakerAction::Help;
        return options;
    }
    if (raw.Version) {
        options.Action = TMakerAction::Version;
        return options;
    }
    // What the table left over: options it does not know, or a FOLDER more than it takes.
    for (const std::string& extra : app->remaining()) {
        // A bare "--" is passed over as a leftover, so it produces no error.
        if (extra == "--") continue;
        // A leftover longer than one character that starts with '-' is an unknown option; a lone
        // "-" counts as a second FOLDER.
        if (extra.size() > 1 && extra[0] == '-') return UsageError(u"unknown option " + platform::Utf8ToUtf16(extra));
        return UsageError(u"only one FOLDER can be packed at a time");
    }
    // Every option with a value once, but --version-info, which sets one field each time.
    for (const CLI::Option* option : app->get_options())
        if (!option->get_positional() && option->get_type_size_max() > 0 && option->count() > 1 &&
            option->get_name() != "--version-info")
            return UsageError(platform::Utf8ToUtf16(option->get_name()) + u" given twice");
    // Repeated value options were rejected just above, except --version-info; flags are never
    // checked for repeats.
    if (raw.Folders.empty()) return UsageError(u"no FOLDER given");
    if (raw.Folders.size() > 1) return UsageError(u"only one FOLDER can be packed at a time");
    options.Folder = platform::Utf8ToUtf16(raw.Folders.front());
    // An absent -o leaves Output empty, which means the default name; only an explicit empty
    // value, as in -o "", is an error.
    if (!raw.Output.empty()) {
        options.Output = platform::Utf8ToUtf16(raw.Output.front());
        if (options.Output.empty()) return UsageError(u"-o needs the name of the executable to write");
    }
    // --target is copied into System so the checks below treat both names alike; given together
    // with --system, it is reported as --system given twice.
    if (!raw.OldSystem.empty()) {
        if (!raw.System.empty()) return UsageError(u"--system given twice");
        raw.System = raw.OldSystem;
        options.Note = u"--target is now called --system; the old name will go away in a later version";
    }
    // ParseTarget writes options.Target only on success; without --system, Target keeps its
    // NativeTarget() default.
    if (!raw.System.empty()) {
        const std::u16string name = platform::Utf8ToUtf16(raw.System.front());
        if (!ParseTarget(name, options.Target)) return UsageError(u"unknown system " + name + u" (" + SystemNames() + u")");
    }
    if (!raw.Icon.empty()) {
        options.Resources.IconFile = platform::Utf8ToUtf16(raw.Icon.front());
        if (options.Resources.IconFile.empty()) return UsageError(u"--icon needs an icon file (.ico)");
    }
    for (const std::string& field : raw.VersionInfo) {
        const std::u16string text = platform::Utf8ToUtf16(field);
        const size_t equals = text.find(u'=');
        if (equals == std::u16string::npos)
            return UsageError(u"--version-info needs FIELD=VALUE, as in product=\"Holiday photos\", not \"" + text + u"\"");
        std::u16string problem;
        if (!SetVersionField(options.Resources, text.substr(0, equals), text.substr(equals + 1), problem))
            return UsageError(u"--version-info: " + problem);
    }
    // This runs after Target is settled, so the position of --system relative to --icon on the
    // command line does not matter.
    if ((!raw.Icon.empty() || !raw.VersionInfo.empty()) && !IsWindowsTarget(options.Target))
        return UsageError(u"--icon and --version-info are for Windows executables (--system windows-x86_64 or windows-x86)");
    options.Quiet = raw.Quiet;
    options.Best = raw.Best;
    // A line end in a setting would end its line in the archive comment.
    const auto plain = [](const std::string& text) {
        for (const char c : text)
            if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return false;
        return true;
    };
    if (!raw.Run.empty()) {
        options.Run = raw.Run.front();
        std::vector<std::string> words;
        std::string error;
        // SplitCommand checks the quoting only; the split words are discarded, and Run keeps the
        // line exactly as given.
        if (!stub::SplitCommand(options.Run, words, error)) return UsageError(u"--run: " + platform::Utf8ToUtf16(error));
        if (!plain(options.Run)) return UsageError(u"--run: the line holds a control character");
    }
    options.Temp = raw.Temp;
    // Temp is checked after Run is set, whatever order the two options came in.
    if (options.Temp && options.Run.empty()) return UsageError(u"--temp needs --run: it is where the program runs");
    if (!raw.Licence.empty()) {
        options.LicenceFile = platform::Utf8ToUtf16(raw.Licence.front());
        if (options.LicenceFile.empty()) return UsageError(u"--license needs FILE");
    }
    if (!raw.Title.empty()) {
        options.Title = raw.Title.front();
        if (!plain(options.Title)) return UsageError(u"--title: the text holds a control character");
    }
    options.FollowLinks = raw.FollowLinks;
    options.KeepGoing = raw.KeepGoing;
    // The two password sources exclude each other before either is stored.
    if (raw.Password && !raw.PasswordFile.empty()) return UsageError(u"--password and --password-file cannot both be given");
    options.AskPassword = raw.Password;
    if (!raw.PasswordFile.empty()) {
        options.PasswordFile = platform::Utf8ToUtf16(raw.PasswordFile.front());
        if (options.PasswordFile.empty()) return UsageError(u"--password-file needs FILE");
    }
    // Method names must match exactly, so "AES256" is refused; "aes256" leaves WeakEncryption
    // false.
    if (!raw.Encryption.empty()) {
        const std::string& method = raw.Encryption.front();
        if (method == "zipcrypto")
            options.WeakEncryption = true;
        else if (method != "aes256")
            return UsageError(u"unknown encryption " + platform::Utf8ToUtf16(method) + u" (aes256 or zipcrypto)");
        // This check comes after both password options are stored, so --encryption may appear
        // anywhere on the command line.
        if (!options.AskPassword && options.PasswordFile.empty())
            return UsageError(u"--encryption needs --password or --password-file");
    }
    // Action is still Build here, the default.
    return options;
}

std::string MakerUsage() {
    // `raw` outlives the temporary app, which is destroyed once help() has returned its string.
    TRawOptions raw;
    return NewMakerApp(raw)->help();
}

}  // namespace maker
