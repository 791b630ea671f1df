#include "stub/StubArchiver.h"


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
    TCorvane::DoProcessFileFailure(FileName, Operation, NativeError, ErrorCode, ErrorMessage, Action);
    if (Action == fxaIgnore)
        ++FSkipped;
    else if (Action == fxaAbort)
        FAborted = true;
}

// The engine asks again for as long as the password it has does not open the entry. Each question
// after the first about the same entry means the last answer was wrong: after the third wrong one (or a
// wrong password from a file) every encrypted entry is passed over unasked.
void TStubArchiver::DoPassword(const std::u16string& FileName, std::string& NewPassword, bool& SkipFile) {
#if CV_NO_ENCRYPTION
    // Never asked: a build without ciphers refuses encrypted entries before any question.
    (void)FileName;
    (void)NewPassword;
    SkipFile = true;
#else
    if (FileName != FAskedFor) {
        FAskedFor = FileName;
        FAnswers = 0;
    }
    if (FPasswordFromFile || FAnswers >= PasswordTries) FGivenUp = true;
    if (FGivenUp) {
        SkipFile = true;
    } else {
        ++FAnswers;
        TCorvane::DoPassword(FileName, NewPassword, SkipFile);
        // Cancel: the user has no password to give, for this entry or the next.
        FGivenUp = SkipFile;
    }
    if (SkipFile) {
        ++FSkipped;
        ++FPasswordSkipped;
        if (FNoteFailures) FFailures.push_back({FileName, u"encrypted, not checked: no password opens it"});
    }
#endif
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
    if (FProgressHandler) FProgressHandler(FCurrentFile, Progress);
}

}  // namespace stub
