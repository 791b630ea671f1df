#include "stub/StubArchiver.h"

#include "engine/util/CVStrFunc.h"

namespace stub {

// The stub reads names from the Unicode extra field where an archive has one.
TStubArchiver::TStubArchiver() { SetUpFormArchiver(*this, true); }

void TStubArchiver::DoProcessFileFailure(const std::u16string& FileName, TCVProcessOperation Operation,
                                         int32_t NativeError, int32_t ErrorCode,
                                         const std::u16string& ErrorMessage, TCVAction& Action) {
    if (FNoteFailures) {
        FFailures.push_back({FileName, ErrorMessage});
        Action = fxaIgnore;
        return;
    }
    // Retrying cannot change a name, and the other entries have nothing to do with it.
    if (Operation == poExtract && NativeError == neCannotCreateFile && NameLeadsOutside(FileName)) {
        FRefused.push_back({FileName, ErrorMessage});
        ++FSkipped;
        Action = fxaIgnore;
        return;
    }
    TCorvane::DoProcessFileFailure(FileName, Operation, NativeError, ErrorCode, ErrorMessage, Action);
    if (Action == fxaIgnore)
        ++FSkipped;
    else if (Action == fxaAbort)
        FAborted = true;
}

void TStubArchiver::DoPassword(const std::u16string& FileName, std::string& NewPassword, bool& SkipFile) {
    TCorvane::DoPassword(FileName, NewPassword, SkipFile);
    if (SkipFile) {
        ++FSkipped;
        ++FPasswordSkipped;
    }
}

void TStubArchiver::DoFileProgress(const std::u16string& FileName, double Progress, TCVProcessOperation Operation,
                                   TCVProgressPhase ProgressPhase, bool& Cancel) {
    TCorvane::DoFileProgress(FileName, Progress, Operation, ProgressPhase, Cancel);
    FCurrentFile = FileName;
    // A Ctrl-C or termination noted (an installer notes them) stops the batch where it is.
    if (platform::TerminationRequested()) Cancel = true;
}

void TStubArchiver::DoOverallProgress(double Progress, TCVProcessOperation Operation, TCVProgressPhase ProgressPhase,
                                      bool& Cancel) {
    TCorvane::DoOverallProgress(Progress, Operation, ProgressPhase, Cancel);
    if (platform::TerminationRequested()) Cancel = true;
    if (FProgressHandler && FProgressHandler(FCurrentFile, Progress)) {
        Cancel = true;
        FCancelled = true;
    }
}

}  // namespace stub
