// An installer executable: the settings in its archive comment (InstallerSettings.h) make it show a
// licence before unpacking and run a program once everything is out.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "stub/StubMain.h"
#include "stub/StubOptions.h"
#include "stub/StubReport.h"

namespace stub {

// The environment variable that tells the program the folder its caller was in.
inline constexpr char16_t CallerFolderVariable[] = u"SELFPACK_CALLER_DIR";

// Exit status: the licence was declined, nothing was unpacked.
inline constexpr int LicenceDeclined = 3;

// One start of an executable, around its unpacking:
//
//   TInstaller installer;
//   if (const int status = installer.Prepare(FmMain, Options); status >= 0) return status;
//   return installer.Finish(Options, Unpack(FmMain, Options));
//
// An executable whose archive (open in FmMain) carries no settings just unpacks. One that does:
//  1. is checked whole (its settings readable, its check matching): otherwise nothing is unpacked or
//     run and the status is 1;
//  2. shows the licence, unless --accept: "I agree" goes on; declining gives LicenceDeclined, and
//     with nobody to ask it is 1;
//  3. unpacks into -d's folder, else a new temporary folder (the temp setting, when the program is to
//     run), else the folder next to the executable; an entry not out whole fails it and runs nothing;
//  4. runs the program there (a name with "/" is a file it holds, a bare name the system's command),
//     with its fixed arguments and then those after "--", the caller's folder
//     in CallerFolderVariable; its status is the result (a program ended by a signal ends this
//     process by the same signal). A temporary folder is removed once the program and its group have
//     ended, unless --keep; a Ctrl-C or termination before that removes it too and ends the process as
//     asked.
// --noexec stops after step 3, in the folder next to the executable (or -d's).
class TInstaller {
public:
    TInstaller() = default;
    ~TInstaller() { RemoveFolder(); }
    TInstaller(const TInstaller&) = delete;
    TInstaller& operator=(const TInstaller&) = delete;

    // Steps 1 and 2, and the folder of step 3 set in FmMain: -1 to unpack, else the status to end with.
    // Started from a desktop without a terminal, it also puts the desktop's dialogs in force until the
    // end, for an installer and for an archive with encrypted entries (their password is asked there).
    int Prepare(TFmMain& FmMain, const TStubOptions& Options);
    // Step 4, once Unpack gave Unpacked; Unpacked itself when there is nothing to run.
    int Finish(const TStubOptions& Options, int Unpacked);
    // The title the settings give the executable's windows; empty when they give none.
    const std::u16string& Title() const { return FTitle; }

private:
    void RemoveFolder();

    std::vector<std::string> FWords;      // the program and its fixed arguments; empty: nothing to run
    std::u16string FFolder;               // where it runs
    std::u16string FCaller;               // the folder the executable was started from
    std::u16string FTemporary;            // the temporary folder to remove; empty: none
    std::u16string FTitle;
    bool FKeep = false;
    std::unique_ptr<DialogsInstalled> FDesktop;
};

// --info: the settings as they are stored (the licence's text left out), then the entries and their
// sizes. 0, or 1 for an executable that is not as it was built.
int ShowInfo(TFmMain& FmMain);

}  // namespace stub
