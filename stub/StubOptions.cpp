/*
 * Turns the stub executable's argument list into a TStubOptions and builds its usage text.
 * ParseStubOptions reads the arguments once, left to right. It stops at the first error, at help
 * or version, or at "--". The caller is expected to look at Error before acting on the other
 * fields. StubUsage joins a short synopsis with a fixed details text, and the build's encryption
 * switch picks the options both of them show.
 */
#include "stub/StubOptions.h"

namespace stub {

TStubOptions ParseStubOptions(const std::vector<std::u16string>& Args) {
    TStubOptions options;
    bool actionGiven = false;
    // Records List, Test or Info. Giving the same action twice is accepted, but a different second
    // one sets Error: "--list --test" gives the error naming "--test", and the loop then ends.
    const auto setAction = [&](TStubAction action, const std::u16string& arg) {
        if (actionGiven && options.Action != action) {
            options.Error = u"only one of --list, --test and --info can be given (" + arg + u")";
            return;
        }
        options.Action = action;
        actionGiven = true;
    };
    // The loop ends as soon as Error is set, so only the first problem is reported and later
    // arguments are never looked at.
    for (size_t i = 0; i < Args.size() && options.Error.empty(); ++i) {
        const std::u16string& arg = Args[i];
        // Help replaces any action given before it and ignores everything after it. An error
        // earlier in the list still wins, because the loop has already ended: "-x --help" gives
        // the unknown-option error.
        if (arg == u"-h" || arg == u"--help" || arg == u"/?") {
            options.Action = TStubAction::Help;
            return options;
        }
        if (arg == u"--version") {
            options.Action = TStubAction::Version;
            return options;
        }
        if (arg == u"--") {
            // Everything after it is the program's, even what looks like an option.
            options.ProgramArguments = true;
            // Copies from the argument after "--" to the end. A trailing "--" leaves Arguments
            // empty but ProgramArguments true.
            options.Arguments.assign(Args.begin() + std::ptrdiff_t(i) + 1, Args.end());
            break;
        }
        if (arg == u"-l" || arg == u"--list") {
            setAction(TStubAction::List, arg);
        } else if (arg == u"-t" || arg == u"--test") {
            setAction(TStubAction::Test, arg);
        } else if (arg == u"--info") {
            setAction(TStubAction::Info, arg);
        } else if (arg == u"--accept") {
            options.Accept = true;
        } else if (arg == u"--noexec") {
            options.NoExec = true;
        } else if (arg == u"--keep") {
            options.Keep = true;
        } else if (arg == u"-y") {
            options.Unattended = true;
        } else if (arg == u"-q") {
            options.Quiet = true;
        } else if (arg == u"-d" || arg == u"--target") {
            // The folder is the next argument, taken by ++i so it is not read as an option. A
            // missing or empty one is an error, as is a second -d or --target.
            if (i + 1 >= Args.size() || Args[i + 1].empty()) {
                options.Error = arg + u" needs the folder to unpack into";
            } else if (!options.Target.empty()) {
                options.Error = arg + u" given twice";
            } else {
                options.Target = Args[++i];
            }
#if !CV_NO_ENCRYPTION
        } else if (arg == u"--password-file") {
            // Takes the next argument in the same way. There is no duplicate check here, so a
            // later --password-file replaces an earlier one.
            if (i + 1 >= Args.size() || Args[i + 1].empty())
                options.Error = arg + u" needs the file that holds the password";
            else
                options.PasswordFile = Args[++i];
#endif
        } else if (arg.rfind(u"--target=", 0) == 0 && arg.size() > 9) {
            if (!options.Target.empty()) options.Error = u"--target given twice";
            options.Target = arg.substr(9);
        } else if (!arg.empty() && (arg[0] == u'-' || arg[0] == u'/')) {
            options.Error = u"unknown option " + arg;
        } else {
            options.Error = u"unexpected argument \"" + arg + u"\"";
        }
    }
    return options;
}

// The synopsis comes first and the details text follows.
std::u16string StubUsage(const std::u16string& ProgramName) {
    // Kept as bytes, the text is half the size it is as UTF-16: the stub travels in every executable.
    static const char details[] =
        "\n"
        "A self-extracting archive. Started without options it unpacks everything into a folder\n"
        "next to itself that carries its own name without the extension, replacing files of the\n"
        "same names. An installer then runs its program there, or unpacks into a new temporary\n"
        "folder, runs the program in it and removes the folder once the program and everything\n"
        "it started in its process group have ended.\n"
        "\n"
        "  -d, --target FOLDER  unpack into FOLDER instead (created when missing; a symbolic link\n"
        "                       named here is followed)\n"
        "  -l, --list           list the entries: size, date and name\n"
        "  -t, --test           check every entry without writing anything\n"
        "  -y                   never ask: an entry that fails ends the unpacking\n"
        "  -q                   quiet: no progress\n"
#if !CV_NO_ENCRYPTION
        "  --password-file FILE the password of encrypted entries is the first line of FILE\n"
        "                       (otherwise it is asked for, three tries at most)\n"
#endif
        "  --info               show what it runs, its licence and title, its entries and sizes\n"
        "  --accept             accept the licence without showing it\n"
        "  --noexec             unpack only, as if it ran no program (next to itself, or -d)\n"
        "  --keep               keep the temporary folder (its name is shown)\n"
        "  -- ARGUMENT...       pass each ARGUMENT to the program exactly as given\n"
        "  -h, --help, /?       show this text\n"
        "  --version            show the version\n"
        "\n"
        "A target that is a link (unless named with -d), another user's, or open to others is\n"
        "refused.\n"
        "\n"
#if !CV_NO_ENCRYPTION
        "Names, sizes and dates of encrypted entries are visible to anyone (--list shows them);\n"
        "only their contents need the password.\n"
        "\n"
#endif
        "Exit status: 0 every entry unpacked (or listed, or found sound), 1 otherwise,\n"
        "2 wrong arguments, 3 licence declined; once an installer's program has started, the\n"
        "program's status (a program ended by a signal ends this one by the same signal). The\n"
        "executable's own statuses always come with a message (on standard error, or in a\n"
        "dialog), and with them the program has not run.\n";
#if CV_NO_ENCRYPTION
    // The details text is widened one byte per char16_t, which keeps its meaning only while it is
    // ASCII. The size minus 1 leaves out the array's terminating NUL.
    return u"Usage: " + ProgramName + u" [-d FOLDER] [-y] [-q] [--accept] [--noexec] [--keep] [-- ARGUMENT...]\n"
           u"       " + ProgramName + u" --list | --test | --info\n" +
#else
    return u"Usage: " + ProgramName + u" [-d FOLDER] [-y] [-q] [--password-file FILE] [--accept] [--noexec]\n"
           u"           [--keep] [-- ARGUMENT...]\n"
           u"       " + ProgramName + u" --list | --info | --test [--password-file FILE]\n" +
#endif
           std::u16string(details, details + sizeof details - 1);
}

}  // namespace stub
