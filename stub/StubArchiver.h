// The stub's archiver: the engine set up as the stub extracts, keeping count of the entries that did
// not make it to disk so the program can say so and end with a failure status.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/Corvane.h"

namespace stub {

class TStubArchiver : public TCorvane {
public:
    TStubArchiver();

    // The default questions still decide (Abort, Retry, Ignore; the password prompt); the answers
    // that leave an entry behind are counted on the way out. An entry whose name the stub refuses
    // (one that would lead outside the target, or that this system cannot hold as a file: a device
    // name, a trailing dot or blank, a stream) is passed over without a question, whoever answers,
    // and noted in Refused.
    void DoProcessFileFailure(const std::u16string& FileName, TCVProcessOperation Operation,
                              int32_t NativeError, int32_t ErrorCode, const std::u16string& ErrorMessage,
                              TCVAction& Action) override;
    void DoPassword(const std::u16string& FileName, std::string& NewPassword, bool& SkipFile) override;
    void DoFileProgress(const std::u16string& FileName, double Progress, TCVProcessOperation Operation,
                        TCVProgressPhase ProgressPhase, bool& Cancel) override;
    void DoOverallProgress(double Progress, TCVProcessOperation Operation, TCVProgressPhase ProgressPhase,
                           bool& Cancel) override;

    // Checking instead of unpacking: every failure is noted (name and message) and the entry passed
    // over, without a question, so that one check names every damaged entry.
    void SetNoteFailures(bool Value) { FNoteFailures = Value; }
    struct TFailure {
        std::u16string FileName;
        std::u16string Message;
    };
    const std::vector<TFailure>& Failures() const { return FFailures; }

    // Entries passed over for their names: the name and the engine's message.
    const std::vector<TFailure>& Refused() const { return FRefused; }

    // Called at every progress step with the entry being processed and the share of entries done;
    // true from the handler stops the batch (the entry being written is discarded).
    void SetProgressHandler(std::function<bool(const std::u16string& FileName, double Percent)> Handler) {
        FProgressHandler = std::move(Handler);
    }
    // Whether the progress handler stopped the batch.
    bool Cancelled() const { return FCancelled; }

    // The password came from a file: a wrong one is not asked for again.
    void SetPasswordFromFile(bool Value) { FPasswordFromFile = Value; }
    // Whether the password questions were given up on (three wrong answers, a cancelled question, or a
    // wrong password from a file): encrypted entries are then passed over without asking.
    bool PasswordGivenUp() const { return FGivenUp; }
    // Tries a user has at a password before the encrypted entries are given up.
    static constexpr int PasswordTries = 3;

    // Entries that reached the disk in the last batch (a batch counts a password-skipped entry as
    // done, though its file is deleted again).
    int32_t ExtractedCount() const { return FProcessedFileNo - FPasswordSkipped; }
    // Encrypted entries left out for want of the password.
    int32_t PasswordSkippedCount() const { return FPasswordSkipped; }
    // Entries left out by an Ignore answer or a cancelled password prompt.
    int32_t SkippedCount() const { return FSkipped; }
    // Whether an Abort answer ended the batch.
    bool Aborted() const { return FAborted; }

private:
    int32_t FSkipped = 0;
    int32_t FPasswordSkipped = 0;
    bool FAborted = false;
    bool FNoteFailures = false;
    bool FCancelled = false;
    bool FPasswordFromFile = false;
    bool FGivenUp = false;
#if !CV_NO_ENCRYPTION
    std::u16string FAskedFor;   // the entry the last password question was about
    int FAnswers = 0;           // passwords given for it so far
#endif
    std::vector<TFailure> FFailures;
    std::vector<TFailure> FRefused;
    std::function<bool(const std::u16string&, double)> FProgressHandler;
    std::u16string FCurrentFile;
};

}  // namespace stub
