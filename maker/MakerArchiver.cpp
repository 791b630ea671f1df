#include "maker/MakerArchiver.h"

#include <algorithm>
#include <string>

#include "engine/base/CVNativeErrors.h"

namespace maker {

namespace {

std::u16string Number(int64_t value) { return platform::Utf8ToUtf16(std::to_string(value)); }

// The system's reason as a clause: "Permission denied" reads "permission denied" behind a colon.
std::u16string AsClause(std::u16string reason) {
    if (reason.size() > 1 && reason[0] >= u'A' && reason[0] <= u'Z' && !(reason[1] >= u'A' && reason[1] <= u'Z'))
        reason[0] = static_cast<char16_t>(reason[0] - u'A' + u'a');
    return reason;
}

// What the engine's message says without its component's name in front and its native error behind.
std::u16string MessageCore(std::u16string text) {
    if (const size_t at = text.rfind(u" - Native error: "); at != std::u16string::npos) text.resize(at);
    if (const size_t colon = text.find(u": "); colon != std::u16string::npos && text.compare(0, colon, u"Archiver") == 0)
        text.erase(0, colon + 2);
    return text;
}

bool SamePath(const std::u16string& a, const std::u16string& b) {
    if (NativePathStyle == psPosix) return a == b;
    return LowerCaseAscii(a) == LowerCaseAscii(b);
}

// The system's reason the engine's message gives behind the name it concerns ("Cannot open file "x":
// Permission denied - Native error: 00033"). Taken behind the message's last quote, so that a name
// holding '": ' is never read as a reason.
std::u16string ReasonIn(const std::u16string& EngineMessage) {
    const std::u16string core = MessageCore(EngineMessage);
    const size_t quote = core.rfind(u'"');
    if (quote == std::u16string::npos || core.compare(quote, 3, u"\": ") != 0) return {};
    return core.substr(quote + 3);
}

}  // namespace

std::u16string PlainFailureText(const std::u16string& Shown, int32_t NativeError, const std::u16string& EngineMessage) {
    const std::u16string cause = ReasonIn(EngineMessage);
    const std::u16string reason = cause.empty() ? u"" : u": " + AsClause(cause);
    std::u16string text;
    switch (NativeError) {
    case neCannotOpenSource: text = u"cannot read " + Shown + reason; break;
    case neCannotCreateFile: text = u"cannot store " + Shown + reason; break;
    case neNameTooLong: text = u"cannot store " + Shown + u": its name is too long for an archive"; break;
    case neCompressedSizeMismatch: text = Shown + u" changed while it was read"; break;
    case neZip64DisabledCompress:
    case neZip64DisabledStore: text = u"cannot store " + Shown + u": too large for an archive without Zip64"; break;
    default: text = Shown + u": " + MessageCore(EngineMessage); break;
    }
    return text + u" [" + Number(NativeError) + u"]";
}

std::u16string PlainNoticeText(TCVFileNotice Notice, const std::u16string& Shown, const std::u16string& Detail) {
    const std::u16string link = Shown + u" -> " + DisplayName(Detail);
    switch (Notice) {
    case fnSpecialFile: return u"left out " + Shown + u": a " + Detail + u" cannot be packed";
    case fnChangedWhileRead: return Shown + u" changed while it was read; stored as read";
    case fnLinkOutside: return link + u" leads outside the folder; what it leads to is packed";
    case fnLinkLoop: return link + u" leads into a loop; stored as a link";
    case fnLinkDangling: return link + u" leads nowhere; stored as a link";
    }
    return Shown;
}

// The maker writes no Unicode extra field, and stores photos, videos and archives as they are, at the
// speed of copying them. Its names are plain ASCII or UTF-8 on every system: stored in the code page of
// the machine that made it, a name would come out garbled, or not at all, where the executable is
// started under another one.
TMakerArchiver::TMakerArchiver() {
    SetUpFormArchiver(*this, false);
    Options().SetUtf8FileNames(true);
    // Files and archives over 4 GiB in the Zip64 form, in the window as on the command line: with the
    // classic limits such a file could only be left out.
    SetZip64Mode(zmAuto);
    SetStoreIncompressible(true);
    SetOnFileNotice([this](TCVBaseArchiver*, const std::u16string& FileName, TCVFileNotice Notice,
                           const std::u16string& Detail) { this->Notice(FileName, Notice, Detail); });
}

void TMakerArchiver::SetOwnOutputs(std::vector<std::u16string> Paths) {
    std::erase_if(Paths, [](const std::u16string& p) { return p.empty(); });
    FOwnOutputs = std::move(Paths);
}

void TMakerArchiver::SetPlainReports(std::u16string FolderText, TBuildReport Report) {
    FFolderText = std::move(FolderText);
    FReport = std::move(Report);
}

std::u16string TMakerArchiver::ShownName(const std::u16string& Path) const {
    const std::u16string base = IncludePathDelimiter(FullPath(FFolderText.empty() ? u"." : FFolderText));
    if (!FFolderText.empty() && Path.size() > base.size() && Path.compare(0, base.size(), base) == 0) {
        std::u16string typed = FFolderText;
        while (typed.size() > 1 && typed.back() == PathDelimiter()) typed.pop_back();
        const std::u16string below = Path.substr(base.size());
        return DisplayName(typed == u"." ? below : IncludePathDelimiter(typed) + below);
    }
    return DisplayName(Path);
}

void TMakerArchiver::DoProcessFileFailure(const std::u16string& FileName, TCVProcessOperation Operation,
                                          int32_t NativeError, int32_t ErrorCode,
                                          const std::u16string& ErrorMessage, TCVAction& Action) {
    if (FReport && !FOnProcessFileFailure) {
        const std::u16string text = PlainFailureText(ShownName(FileName), NativeError, ErrorMessage);
        if (FKeepGoing) {
            const bool folder = !FileName.empty() && FileName.back() == PathDelimiter();
            FReport(text + (folder ? u" (left out, with everything in it)" : u" (left out)"), platform::MessageKind::Error);
            Action = fxaIgnore;
        } else {
            FReport(u"", platform::MessageKind::Confirmation);   // a question starts on a line of its own
            const platform::Button answer = platform::CurrentDialogs().MessageBox(
                text, platform::MessageKind::Error,
                platform::Button::Abort | platform::Button::Retry | platform::Button::Ignore);
            Action = answer == platform::Button::Retry ? fxaRetry : answer == platform::Button::Ignore ? fxaIgnore : fxaAbort;
        }
    } else {
        TCorvane::DoProcessFileFailure(FileName, Operation, NativeError, ErrorCode, ErrorMessage, Action);
    }
    if (Action == fxaAbort) FAbortAnswered = true;
    if (Action == fxaIgnore) {
        ++FIgnoredCount;
        ++FFailedCount;
    }
}

void TMakerArchiver::DoConfirmProcessFile(const std::u16string& FileName, TCVProcessOperation Operation,
                                          bool& Confirm) {
    TCorvane::DoConfirmProcessFile(FileName, Operation, Confirm);
    if (!Confirm || FOwnOutputs.empty()) return;
    // By name, and by identity: the folder may be reached through a link, or name the output otherwise.
    platform::FolderId id;
    const bool haveId = platform::GetFolderId(FileName, id);
    for (const std::u16string& own : FOwnOutputs) {
        platform::FolderId ownId;
        if (SamePath(FileName, own) || (haveId && platform::GetFolderId(own, ownId) && ownId == id)) {
            Confirm = false;
            return;
        }
    }
}

void TMakerArchiver::Notice(const std::u16string& FileName, TCVFileNotice Notice, const std::u16string& Detail) {
    if (Notice == fnSpecialFile) ++FIgnoredCount;
    if (FReport) FReport(PlainNoticeText(Notice, ShownName(FileName), Detail), platform::MessageKind::Warning);
}

void TMakerArchiver::DoFileProgress(const std::u16string& FileName, double Progress, TCVProcessOperation Operation,
                                    TCVProgressPhase ProgressPhase, bool& Cancel) {
    TCorvane::DoFileProgress(FileName, Progress, Operation, ProgressPhase, Cancel);
    FCurrentFile = FileName;
    if (FStopRequested) Cancel = true;
}

void TMakerArchiver::DoOverallProgress(double Progress, TCVProcessOperation Operation,
                                       TCVProgressPhase ProgressPhase, bool& Cancel) {
    TCorvane::DoOverallProgress(Progress, Operation, ProgressPhase, Cancel);
    // Only the commit's steps count: they are the ones that measure the bytes stored.
    if (FProgressHandler && Operation == poAdd) {
        TBuildProgress step;
        step.FileName = FCurrentFile;
        step.Percent = Progress;
        step.BytesTotal = FProcessedFilesTotalSize;
        step.BytesDone = static_cast<int64_t>(static_cast<double>(FProcessedFilesTotalSize) * Progress / 100.0);
        FProgressHandler(step);
    }
    if (FStopRequested) Cancel = true;
}

std::u16string WindowProgressLine(const TBuildProgress& Step) {
    const double percent = Step.Percent < 0 ? 0 : Step.Percent > 100 ? 100 : Step.Percent;
    return platform::Utf8ToUtf16(std::to_string(static_cast<int>(percent))) + u"%  " +
           DisplayName(FileNamePart(Step.FileName));
}

}  // namespace maker
