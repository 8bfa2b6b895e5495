// The settings routines against the real Windows registry API (run under wine
// on Linux). Values are planted with the Win32 calls directly, as the game
// client or another tool would store them, in a key of the test's own so the
// player's settings are never touched.
#include "GameSettingsKeys.h"
#include "PlatformRegistry.h"
#include "Registro.h"
#include "Registros.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <string>

using namespace kestrova;

namespace {

const bool underWine = GetProcAddress(GetModuleHandleA("ntdll.dll"), "wine_get_version") != nullptr;

class WindowsRegistryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        keyPath = "Software\\Kestrova\\Tests\\" + std::to_string(GetCurrentProcessId()) + "\\Config";
        RegDeleteTreeA(HKEY_CURRENT_USER, parentPath().c_str());
    }
    void TearDown() override { RegDeleteTreeA(HKEY_CURRENT_USER, parentPath().c_str()); }

    std::string parentPath() const { return keyPath.substr(0, keyPath.rfind('\\')); }

    bool keyExists() const
    {
        HKEY key = nullptr;
        const LONG result = RegOpenKeyExA(HKEY_CURRENT_USER, keyPath.c_str(), 0, KEY_READ, &key);
        if (key)
            RegCloseKey(key);
        return result == ERROR_SUCCESS;
    }

    void plant(const char* name, DWORD type, const void* data, DWORD size)
    {
        HKEY key = nullptr;
        ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, keyPath.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                                  &key, nullptr),
                  ERROR_SUCCESS);
        ASSERT_EQ(RegSetValueExA(key, name, 0, type, static_cast<const BYTE*>(data), size), ERROR_SUCCESS);
        RegCloseKey(key);
    }

    // What the Win32 API itself reports for a value: its type and raw bytes.
    std::pair<DWORD, std::string> stored(const char* name) const
    {
        HKEY key = nullptr;
        if (RegOpenKeyExA(HKEY_CURRENT_USER, keyPath.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
            return {REG_NONE, "<no key>"};
        DWORD type = 0;
        DWORD size = 0;
        std::string bytes;
        if (RegQueryValueExW(key, std::wstring(name, name + strlen(name)).c_str(), nullptr, &type, nullptr,
                             &size) == ERROR_SUCCESS) {
            bytes.resize(size);
            RegQueryValueExW(key, std::wstring(name, name + strlen(name)).c_str(), nullptr, &type,
                             reinterpret_cast<BYTE*>(bytes.data()), &size);
            bytes.resize(size);
        } else {
            bytes = "<no value>";
        }
        RegCloseKey(key);
        return {type, bytes};
    }

    RegistryBackend& registry = platformRegistry();
    std::string keyPath;
};

TEST_F(WindowsRegistryTest, UpdaterCreatesTheMissingKeyAndStoresADword)
{
    ASSERT_FALSE(keyExists());
    EXPECT_EQ(Registros::Leer_Registro(registry, reg::kCurrentUser, keyPath, gamesettings::kWindowMode, 0),
              0);
    EXPECT_FALSE(keyExists()); // reading creates nothing

    Registros::Guardar_Registro(registry, reg::kCurrentUser, keyPath, gamesettings::kWindowMode, 1);
    ASSERT_TRUE(keyExists());
    EXPECT_EQ(stored("WindowMode"), std::make_pair(DWORD{REG_DWORD}, std::string("\x01\x00\x00\x00", 4)));
    EXPECT_EQ(Registros::Leer_Registro(registry, reg::kCurrentUser, keyPath, gamesettings::kWindowMode, 0),
              1);
}

TEST_F(WindowsRegistryTest, LauncherNeverCreatesTheKey)
{
    Registro::SetRegSetting(registry, reg::kCurrentUser, keyPath, gamesettings::kWindowMode, TaggedValue(1),
                            4);
    Registro::SetRegSetting(registry, reg::kCurrentUser, keyPath, gamesettings::kId, TaggedValue("jugador"),
                            1);
    EXPECT_FALSE(keyExists());
    EXPECT_TRUE(
        Registro::GetRegSetting(registry, reg::kCurrentUser, keyPath, gamesettings::kWindowMode).isEmpty());
}

TEST_F(WindowsRegistryTest, ValuesStoredByOtherWriters)
{
    const DWORD minusOne = 0xFFFFFFFF;
    plant("Resolution", REG_DWORD, &minusOne, 4);
    EXPECT_EQ(Registros::Leer_Registro(registry, reg::kCurrentUser, keyPath, "Resolution", 0), -1);
    EXPECT_EQ(Registro::GetRegSetting(registry, reg::kCurrentUser, keyPath, "Resolution"), TaggedValue(-1));

    plant("MusicOnOff", REG_SZ, "2", 2); // text "2" with its terminating zero
    EXPECT_EQ(Registros::Leer_Registro(registry, reg::kCurrentUser, keyPath, "MusicOnOff", 0), 0);
    EXPECT_EQ(Registro::GetRegSetting(registry, reg::kCurrentUser, keyPath, "MusicOnOff"),
              TaggedValue(std::string("2\0", 2)));

    plant("Ruta", REG_EXPAND_SZ, "%TEMP%", 7);
    EXPECT_EQ(Registros::Leer_Registro(registry, reg::kCurrentUser, keyPath, "Ruta", 7), 7);
    EXPECT_TRUE(Registro::GetRegSetting(registry, reg::kCurrentUser, keyPath, "Ruta").isEmpty());
}

TEST_F(WindowsRegistryTest, TextWithAndWithoutTerminatingZero)
{
    Registros::Guardar_Registro(registry, reg::kCurrentUser, keyPath, gamesettings::kWindowMode,
                                0); // makes the key

    // The launcher stores the account text without a terminating zero.
    // Wine difference "REG_SZ gains a terminating zero": wine's RegSetValueExW
    // stores two zero bytes beyond the count it was given (Windows stores
    // exactly the count), so under wine the text reads back with one zero
    // character at its end, as a value stored with its zero does.
    Registro::SetRegSetting(registry, reg::kCurrentUser, keyPath, gamesettings::kId, TaggedValue("jugador"),
                            1);
    const std::string utf16NoZero("j\0u\0g\0a\0d\0o\0r\0", 14);
    const std::string zero("\0", 1);
    EXPECT_EQ(stored("ID"),
              std::make_pair(DWORD{REG_SZ}, underWine ? utf16NoZero + zero + zero : utf16NoZero));
    EXPECT_EQ(Registro::GetRegSetting(registry, reg::kCurrentUser, keyPath, gamesettings::kId),
              TaggedValue(underWine ? "jugador" + zero : "jugador"));

    // An empty account text is an empty value, read back as empty text.
    Registro::SetRegSetting(registry, reg::kCurrentUser, keyPath, gamesettings::kId, TaggedValue(""), 1);
    EXPECT_EQ(stored("ID"), std::make_pair(DWORD{REG_SZ}, std::string()));
    EXPECT_EQ(Registro::GetRegSetting(registry, reg::kCurrentUser, keyPath, gamesettings::kId),
              TaggedValue(""));

    // Stored by another writer with its zero: read back with one zero character at the end.
    plant("ID", REG_SZ, "abc", 4);
    EXPECT_EQ(Registro::GetRegSetting(registry, reg::kCurrentUser, keyPath, gamesettings::kId),
              TaggedValue(std::string("abc\0", 4)));

    // Text beyond ASCII keeps its letters.
    Registro::SetRegSetting(registry, reg::kCurrentUser, keyPath, gamesettings::kId,
                            TaggedValue("Mu\xC3\xB1"
                                        "eca"),
                            1);
    EXPECT_EQ(Registro::GetRegSetting(registry, reg::kCurrentUser, keyPath, gamesettings::kId),
              TaggedValue(std::string("Mu\xC3\xB1"
                                      "eca") +
                          (underWine ? zero : std::string())));
}

} // namespace
