// An output that appears whole or not at all: it is written into a file of its own in the folder of
// its final name and takes that name only when complete, in one step that replaces whatever held the
// name before. Where the system has files without a name (Linux), the file has none until then, so a
// build that is killed, even with SIGKILL, leaves nothing behind; elsewhere it has a hidden name
// beside the output, which the next build there cleans up. A build that fails, is stopped or is
// interrupted leaves an older output as it was.
#pragma once

#include <memory>
#include <string>

#include "platform/Platform.h"

namespace maker {

class TPendingOutput {
public:
    // Cleans up what killed builds of FinalName left beside it, then creates the file. Throws
    // platform::FileError naming FinalName when its folder cannot take a new file (missing, not
    // writable, full).
    explicit TPendingOutput(std::u16string FinalName);
    // Deletes the file unless it was committed.
    ~TPendingOutput();
    TPendingOutput(const TPendingOutput&) = delete;
    TPendingOutput& operator=(const TPendingOutput&) = delete;

    // The file being written, open for reading and writing.
    platform::FileStream& Stream() { return *FStream; }
    // Its temporary name; empty while it has none.
    const std::u16string& TempName() const { return FTempName; }
    const std::u16string& FinalName() const { return FFinalName; }

    // Gives the finished file the permissions of a newly created executable and its final name.
    // Throws platform::FileError when it cannot take the name; the file is then deleted.
    void Commit();

private:
    std::u16string FFinalName;
    std::u16string FTempName;
    std::unique_ptr<platform::FolderHandle> FFolder;   // the output's folder, where it has no name yet
    std::unique_ptr<platform::FileStream> FStream;
    bool FCommitted = false;
};

// The prefix of the hidden temporary name of the output FinalName ("." + its name + ".").
std::u16string PendingPrefix(const std::u16string& FinalName);

// Deletes what builds of FinalName that were killed left beside it: files named with PendingPrefix
// and a random tail that belong to this user, are not held open by a running build (which locks its
// file) and have not been written to for a while. Another user's files are never touched.
void RemoveStaleOutputs(const std::u16string& FinalName);
// The same for the temporary files a killed maker left in the user's own temporary folder.
void RemoveStaleTempFiles();

// Deletes the temporary file of the output being written, and the stub file, when the process is
// interrupted (Ctrl-C, a hang-up, a termination request), then ends it as the signal would have. Only
// a kill that cannot be caught leaves a file behind (where the output has a hidden name at all).
void RemovePendingOutputOnInterrupt(const std::u16string& StubFileName);

}  // namespace maker
