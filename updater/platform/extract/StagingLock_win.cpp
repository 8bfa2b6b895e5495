#include "StagingLock.h"

#include <windows.h>

namespace kestrova::updater {

void StagingLock::release()
{
    if (m_handle != -1)
        ::CloseHandle(reinterpret_cast<HANDLE>(m_handle));
    m_handle = -1;
}

StagingLock::~StagingLock()
{
    release();
}

bool StagingLock::acquire(const std::filesystem::path& file)
{
    // No sharing: while this handle is open, any other open of the file fails.
    const HANDLE handle = ::CreateFileW(file.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS,
                                        FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return false;
    m_handle = reinterpret_cast<std::intptr_t>(handle);
    return true;
}

} // namespace kestrova::updater
