// What the Win32 sides of the platform layer share: the system's texts in the program's UTF-8.
#pragma once

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <string>

namespace quornel::platform::win32 {

// The system's text for err in UTF-8, like every text of the program (FormatMessageA's is in the ANSI code
// page); "System error N" when the system has none.
std::string ErrorText(DWORD err);

} // namespace quornel::platform::win32
