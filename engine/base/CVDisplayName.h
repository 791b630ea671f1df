// Text as it may be shown on a terminal or in a window.
#pragma once

#include <string>

// A name (or a path, or any text that holds one) as it may be shown: every character that would act
// on a terminal or turn text around instead of being seen is written out in a visible form. Control
// characters become \t, \n, \r or \xHH (C0 and DEL), \u0080 to \u009f (C1); the bidirectional
// controls (U+061C, U+200E, U+200F, U+202A to U+202E, U+2066 to U+2069) and the line and paragraph
// separators (U+2028, U+2029) become \uHHHH; a byte that was not UTF-8 in a name on disk (U+DC80 to
// U+DCFF) becomes \xHH with its value. Everything else, the backslash included, stays as it is.
std::u16string DisplayName(const std::u16string& Text);
