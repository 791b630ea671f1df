// The unpacking's progress on a terminal: nothing for the first moment (most archives are done by
// then), after that one line on standard error that redraws itself in place and is erased at the end.
#pragma once

#include <cstdint>
#include <string>

namespace stub {

class TStubProgress {
public:
    // How long the unpacking goes on before progress is shown, in milliseconds.
    static constexpr uint32_t QuietMoment = 1000;

    // Shows nothing unless Enabled (the caller checks for a terminal and for -q).
    explicit TStubProgress(bool Enabled);
    ~TStubProgress();
    TStubProgress(const TStubProgress&) = delete;
    TStubProgress& operator=(const TStubProgress&) = delete;

    void Step(const std::u16string& FileName, double Percent);
    // Erases the line, if one was drawn.
    void Finish();

private:
    bool FEnabled;
    bool FDrawn = false;
    uint64_t FStart = 0;      // milliseconds, as the platform counts them
    uint64_t FLastDraw = 0;
};

}  // namespace stub
