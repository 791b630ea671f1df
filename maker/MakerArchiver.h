// The maker's archiver: the engine set up as the maker builds, remembering whether the user answered
// Abort to a failure question (an aborted update still returns normally) and what was left out,
// passing the engine's progress on to the host, stopping a build when the host asks it to, and never
// packing the build's own output.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/Corvane.h"

namespace maker {

// Where a build stands: the file being stored (its path on disk) and the share of the bytes to store
// that are done.
struct TBuildProgress {
    std::u16string FileName;
    double Percent = 0;
    int64_t BytesDone = 0;
    int64_t BytesTotal = 0;
};
using TBuildProgressHandler = std::function<void(const TBuildProgress&)>;

// The line a window shows under its bar: "18%  photo.jpg", the file's name escaped as every message
// escapes names (a name may hold controls that turn the text around).
std::u16string WindowProgressLine(const TBuildProgress& Step);

// What the command line prints for a notice or a failure it does not ask about: one line. An empty line
// asks only to clear the way (a progress line) for a question that follows.
using TBuildReport = std::function<void(const std::u16string& Line, platform::MessageKind Kind)>;

class TMakerArchiver : public TCorvane {
public:
    TMakerArchiver();

    void DoProcessFileFailure(const std::u16string& FileName, TCVProcessOperation Operation,
                              int32_t NativeError, int32_t ErrorCode, const std::u16string& ErrorMessage,
                              TCVAction& Action) override;
    void DoFileProgress(const std::u16string& FileName, double Progress, TCVProcessOperation Operation,
                        TCVProgressPhase ProgressPhase, bool& Cancel) override;
    void DoOverallProgress(double Progress, TCVProcessOperation Operation, TCVProgressPhase ProgressPhase,
                           bool& Cancel) override;
    void DoConfirmProcessFile(const std::u16string& FileName, TCVProcessOperation Operation, bool& Confirm) override;

    // Whether a failure question was answered Abort since the last ClearAbort.
    bool AbortAnswered() const { return FAbortAnswered; }
    // Files and folders left out since the last ClearAbort: by an Ignore answer, by KeepGoing, or
    // because they cannot be packed (FIFOs, sockets, devices).
    int32_t IgnoredCount() const { return FIgnoredCount; }
    // Of those, the ones that should have been packed and could not (failures, not special files).
    int32_t FailedCount() const { return FFailedCount; }
    void ClearAbort() {
        FAbortAnswered = false;
        FIgnoredCount = 0;
        FFailedCount = 0;
    }

    // Called on the building thread at every progress step of the commit.
    void SetProgressHandler(TBuildProgressHandler Handler) { FProgressHandler = std::move(Handler); }
    // May be called from any thread: the commit stops at its next progress step and rolls back.
    void RequestStop() { FStopRequested = true; }
    bool StopRequested() const { return FStopRequested; }
    void ClearStop() { FStopRequested = false; }

    // The files the build writes (its output, the output's temporary file, the stub file): never
    // packed, should they lie inside the folder being packed.
    void SetOwnOutputs(std::vector<std::u16string> Paths);
    // The command line's wording: failures and notices in plain words naming the file as the user
    // gave it (FolderText is the folder as typed), notices printed through Report. Without it (the
    // window) the engine's messages stand and notices are only counted.
    void SetPlainReports(std::u16string FolderText, TBuildReport Report);
    // Whatever cannot be read is left out with an error line instead of a question, and the build
    // goes on (the command line's --keep-going). Takes effect with SetPlainReports.
    void SetKeepGoing(bool Value) { FKeepGoing = Value; }
    // A full path below the folder being packed as the user would name it: the folder as typed and the
    // path below it, escaped for a terminal.
    std::u16string ShownName(const std::u16string& Path) const;

private:
    bool FAbortAnswered = false;
    int32_t FIgnoredCount = 0;
    int32_t FFailedCount = 0;
    bool FKeepGoing = false;
    std::atomic<bool> FStopRequested{false};
    TBuildProgressHandler FProgressHandler;
    std::u16string FCurrentFile;
    std::vector<std::u16string> FOwnOutputs;
    std::u16string FFolderText;
    TBuildReport FReport;

    void Notice(const std::u16string& FileName, TCVFileNotice Notice, const std::u16string& Detail);
};

// The command line's words for a failure while packing: what happened to what, the system's reason
// (taken from the engine's message, which gives it behind the name it concerns), and the engine's
// native error in brackets for support ("cannot read docs/a.txt: permission denied [33]").
std::u16string PlainFailureText(const std::u16string& Shown, int32_t NativeError, const std::u16string& EngineMessage);
// The command line's words for a notice ("left out docs/pipe: a FIFO").
std::u16string PlainNoticeText(TCVFileNotice Notice, const std::u16string& Shown, const std::u16string& Detail);

}  // namespace maker
