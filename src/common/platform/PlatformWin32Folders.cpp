// The Windows side of the settings' placement: can the program write beside itself, and the user's folders
// named by the environment.
#include "common/platform/Platform.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <cstdlib>
#include <string>

namespace quornel::platform {

bool CanCreateFilesIn(const std::filesystem::path& folder) {
    // The file goes away when its handle closes, whatever happens in between.
    const std::wstring name = (folder / (L".quornel-write-check-" + std::to_wstring(GetCurrentProcessId()) +
                                         L"-" + std::to_wstring(GetTickCount64())))
                                  .wstring();
    const HANDLE h =
        CreateFileW(name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                    FILE_ATTRIBUTE_TEMPORARY | FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        return false;
    }
    CloseHandle(h);
    return true;
}

std::optional<std::string> EnvironmentVariable(const char* name) {
    const std::filesystem::path wideName(name);
    const wchar_t* value = _wgetenv(wideName.wstring().c_str());
    if (value == nullptr) {
        return std::nullopt;
    }
    const std::u8string utf8 = std::filesystem::path(value).u8string();
    return std::string(utf8.begin(), utf8.end());
}

} // namespace quornel::platform
