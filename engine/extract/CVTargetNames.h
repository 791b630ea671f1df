// What an entry's name means on disk: whether it could lead out of the folder it is extracted to, and
// which entries would be written to the same file.
#pragma once

#include <string>

#include "engine/util/CVStrFunc.h"

// Whether a name, joined to a destination folder, could lead outside it: a ".." among its parts, a
// leading separator, a drive ("C:", where the system has drives) or a network prefix ("\\server"); on
// Windows also a stream ("name:stream"), a device name or a name ending in a dot or a blank. Both
// separators count, whatever the system: an archive made elsewhere may use either, and refusing a
// harmless "..\" on a system where it would be an ordinary name costs nothing.
bool LeadsOutside(const std::u16string& Name);

// The file a stored name ("/" separators) lands on, as the system that holds the files tells names
// apart: empty and "." parts dropped, and in the Windows style "\" separating too and letters compared
// without regard to case. Two entries with the same key write the same file.
std::u16string TargetKey(const std::u16string& StoredName, TCVPathStyle Style = NativePathStyle);
