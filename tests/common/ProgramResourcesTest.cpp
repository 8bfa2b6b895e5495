// What Windows, Explorer's file properties, SmartScreen and antivirus
// programs read from each of the kit's executables, read back with the
// Win32 calls they use: the manifest (the player's own rights, DPI, long
// paths, supported systems, common controls 6), the icon and the version
// information.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

namespace {

// A program to inspect: its path as the build passes it in, and the description its version
// information must carry.
struct Program {
    const char* path;
    const wchar_t* description;
};

// The first three programs must be defined by the build; the last two are checked only in builds
// that define them.
const Program kPrograms[] = {
    {PATCHWARDEN_EXE, L"Actualizador del juego"},
    {SKINRUNNER_EXE, L"Lanzador del juego"},
    {SKINRUNNER_CONFIG_EXE, L"Configuración del lanzador (herramienta del operador)"},
#ifdef KESTROVA_SIGN_EXE
    {KESTROVA_SIGN_EXE, L"Firma de parches (herramienta del operador)"},
#endif
#ifdef PATCHWARDEN_CLI_EXE
    {PATCHWARDEN_CLI_EXE, L"Actualización del juego en la consola (herramienta del operador)"},
#endif
};

std::wstring widen(const char* text)
{
    // With -1 the length includes the closing null: "abc" gives 4, so the string is sized 3 and
    // the second call's null lands on the string's own terminator. Text that cannot be measured
    // gives 0 and an empty result.
    const int length = ::MultiByteToWideChar(CP_UTF8, 0, text, -1, nullptr, 0);
    std::wstring wide(length > 0 ? length - 1 : 0, L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, text, -1, wide.data(), length);
    return wide;
}

std::string manifestOf(HMODULE module)
{
    // Looks for resource 1 of type 24, where Windows keeps a program's manifest.
    HRSRC found = ::FindResourceW(module, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24));
    if (!found)
        return {};
    HGLOBAL loaded = ::LoadResource(module, found);
    const char* bytes = static_cast<const char*>(::LockResource(loaded));
    // Resource bytes have no closing null, so the size must be given. The copy stays valid after
    // the caller frees the module.
    return bytes ? std::string(bytes, ::SizeofResource(module, found)) : std::string();
}

std::wstring versionString(const std::vector<unsigned char>& block, const wchar_t* name)
{
    void* value = nullptr;
    UINT length = 0;
    // Strings are filed under a language and code page, written here as eight hex digits. Text
    // stored under another pair is not found and comes back empty.
    const std::wstring query = std::wstring(L"\\StringFileInfo\\0c0a04b0\\") + name;
    if (!::VerQueryValueW(block.data(), query.c_str(), &value, &length) || length == 0)
        return {};
    // The length counts the closing null, so it is dropped: 3 means two characters. The test for
    // zero above keeps this subtraction from wrapping around.
    return std::wstring(static_cast<const wchar_t*>(value), length - 1);
}

TEST(ProgramResourcesTest, EveryProgramCarriesItsManifestIconAndVersion)
{
    for (const Program& program : kPrograms) {
        SCOPED_TRACE(program.path);
        const std::wstring path = widen(program.path);
        // Opened as data only, so none of the program's code runs and the libraries it needs are
        // not loaded.
        HMODULE module = ::LoadLibraryExW(path.c_str(), nullptr,
                                          LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
        ASSERT_NE(module, nullptr) << "cannot open the program as a resource file";

        const std::string manifest = manifestOf(module);
        // Each part must appear character for character, including the spacing inside it, but the
        // parts may stand in any order in the manifest.
        for (const char* part :
             {"level=\"asInvoker\"", "uiAccess=\"false\"", ">PerMonitorV2, PerMonitor</dpiAwareness>",
              ">true/pm</dpiAware>", ">true</longPathAware>", "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}",
              "name=\"Microsoft.Windows.Common-Controls\" version=\"6.0.0.0\""})
            EXPECT_NE(manifest.find(part), std::string::npos) << "the manifest lacks " << part << ":\n"
                                                              << manifest;
        EXPECT_NE(::FindResourceW(module, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(14)), nullptr)
            << "no icon group";
        HICON icon = static_cast<HICON>(::LoadImageW(module, MAKEINTRESOURCEW(1), IMAGE_ICON, 32, 32, 0));
        EXPECT_NE(icon, nullptr) << "the 32-pixel icon does not load";
        if (icon)
            ::DestroyIcon(icon);
        ::FreeLibrary(module);

        DWORD ignored = 0;
        // A size of 0 means the file has no version information. This reads from the path, so the
        // module can already be released.
        std::vector<unsigned char> block(::GetFileVersionInfoSizeW(path.c_str(), &ignored));
        ASSERT_FALSE(block.empty()) << "no version information";
        ASSERT_TRUE(::GetFileVersionInfoW(path.c_str(), 0, static_cast<DWORD>(block.size()), block.data()));
        // Will point into the block, so it needs no freeing but is valid only as long as the block
        // is.
        VS_FIXEDFILEINFO* fixed = nullptr;
        UINT fixedLength = 0;
        ASSERT_TRUE(::VerQueryValueW(block.data(), L"\\", reinterpret_cast<void**>(&fixed), &fixedLength));
        // The major number sits in the high half and the minor in the low half: 0x00010002 reads
        // as 1.2.
        EXPECT_EQ(HIWORD(fixed->dwFileVersionMS), KESTROVA_VERSION_MAJOR);
        EXPECT_EQ(LOWORD(fixed->dwFileVersionMS), KESTROVA_VERSION_MINOR);
        EXPECT_EQ(fixed->dwFileType, static_cast<DWORD>(VFT_APP));
        EXPECT_EQ(versionString(block, L"CompanyName"), widen(KESTROVA_COMPANY));
        EXPECT_EQ(versionString(block, L"ProductName"), widen(KESTROVA_PRODUCT));
        EXPECT_EQ(versionString(block, L"FileDescription"), program.description);
        // Takes what follows the last separator of either kind, so C:/out/app.exe gives app.exe.
        // Without a separator, npos plus 1 wraps to 0 and the whole path is kept.
        const std::wstring file = path.substr(path.find_last_of(L"/\\") + 1);
        EXPECT_EQ(versionString(block, L"OriginalFilename"), file);
    }
}

} // namespace
