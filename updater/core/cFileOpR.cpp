// cFileOpR: patchwarden's file and INI helpers, path separators and the open-file dialog's rules.
#include "cFileOpR.h"

#include "AsciiText.h"
#include "IniFile.h"
#include "TextEncoding.h"
#include "Utf8Path.h"

#include <algorithm>

namespace kestrova::updater {

namespace {

using namespace std::string_view_literals;

// The sv suffix keeps the length of the whole literal, so the NULs inside it survive the
// assignment to m_filter; taken as a plain C string, the text would end after the description.
constexpr auto kDefaultFilter = "Todos los Archivos (*.*)\0*.*\0\0"sv;
constexpr std::size_t kDialogBufferLength = 260;

std::string_view beforeFirstNul(std::string_view buffer)
{
    // Without a NUL, find gives npos and substr returns the whole buffer.
    return buffer.substr(0, buffer.find('\0'));
}

// What the dialog's fixed-size buffer would start with.
std::string dialogBufferText(std::string_view text)
{
    return std::string(utf8Prefix(beforeFirstNul(text), kDialogBufferLength));
}

// Several chosen files come back NUL-separated; the fields get them as
// double-quoted items separated by blanks: "folder" "a.txt" "b.txt".
std::string quotedSelection(std::string_view buffer)
{
    // A buffer holding C:\d, a.txt and b.txt, each ended by a NUL, first loses its closing NULs.
    // The two NULs left between items become quote, blank, quote, and the outer quotes added below
    // complete "C:\d" "a.txt" "b.txt". An empty buffer yields just a pair of quotes.
    const auto joined = cFileOpR::QuitarCaracterEx(buffer, "\0"sv, "\" \""sv);
    std::string quoted(1, '"');
    quoted.append(trimmed(joined)).push_back('"');
    return quoted;
}

std::vector<FileChooserRequest::FilterEntry> filterEntries(std::string_view filter)
{
    std::vector<FileChooserRequest::FilterEntry> entries;
    // Each pass takes one description and its pattern. An empty description ends the list, which
    // is how the doubled NUL at the end of the stored filter is recognised.
    while (!filter.empty()) {
        const auto description = beforeFirstNul(filter);
        if (description.empty())
            break;
        // The last item may lack its NUL, and remove_prefix past the end of a view is undefined,
        // hence the min. A description with no pattern after it still gives an entry, with an
        // empty pattern.
        filter.remove_prefix(std::min(filter.size(), description.size() + 1));
        const auto pattern = beforeFirstNul(filter);
        filter.remove_prefix(std::min(filter.size(), pattern.size() + 1));
        entries.push_back({std::string(description), std::string(pattern)});
    }
    return entries;
}

} // namespace

bool cFileOpR::DeleteSetting(std::string_view sIniFile, std::string_view sSection, std::string_view sKey)
{
    const auto file = pathFromUtf8(sIniFile);
    if (sKey.empty())
        return IniFile::deleteSection(file, sSection);
    return IniFile::deleteKey(file, sSection, sKey);
}

void cFileOpR::SplitPath(std::string_view sTodo, std::string& sPath, std::string* vNombre, std::string* vExt)
{
    // A copy, since the caller may pass one of the outputs as the input too.
    const std::string todo(sTodo);
    // The whole text counts as the name unless a backslash is found below.
    if (vNombre)
        *vNombre = todo;
    if (vExt) {
        vExt->clear();
        if (const auto dot = todo.rfind('.'); dot != std::string::npos)
            *vExt = todo.substr(dot + 1);
        // Covers both a text without a dot and one that ends in a dot, such as "name.".
        if (vExt->empty())
            vExt->assign(1, '*');
    }
    sPath.clear();
    // The separator goes to neither part: "C:\a\b.txt" gives "C:\a" and "b.txt". Without a
    // backslash sPath stays empty.
    if (const auto slash = todo.rfind('\\'); slash != std::string::npos) {
        sPath = todo.substr(0, slash);
        if (vNombre)
            *vNombre = todo.substr(slash + 1);
    }
}

std::string cFileOpR::QuitarCaracterEx(std::string_view sValor, std::string_view sCaracter,
                                       std::optional<std::string_view> sPoner)
{
    // An empty search text matches at every position without moving the scan on, so the loop below
    // would never end.
    if (sCaracter.empty())
        return std::string(sValor);
    const auto poner = sPoner.value_or(std::string_view{});
    const bool nulSearch = sCaracter.front() == '\0';
    std::size_t replaced = sCaracter.size();
    if (nulSearch) {
        // Text made up of NULs alone becomes empty here, so nothing is left to replace.
        const auto last = sValor.find_last_not_of('\0');
        sValor = last == std::string_view::npos ? std::string_view{} : sValor.substr(0, last + 1);
        replaced = 1;
    }
    // The scan goes on after each replacement, so inserted text is never
    // searched again and a replacement holding the searched text cannot loop.
    std::string result;
    std::size_t at = 0;
    for (auto found = sValor.find(sCaracter); found != std::string_view::npos;
         found = sValor.find(sCaracter, at)) {
        result.append(sValor.substr(at, found - at));
        result.append(poner);
        at = found + replaced;
    }
    // The position is at most the text's length, for which substr returns an empty tail instead of
    // throwing.
    result.append(sValor.substr(at));
    return result;
}

FileChooserRequest cFileOpR::dialogRequest() const
{
    FileChooserRequest request;
    request.owner = hWnd;
    request.title = DialogTitle;
    request.filters = filterEntries(m_filter);
    request.filterIndex = FilterIndex;
    // After a multiple selection FileName holds the quoted list, and that is offered as the
    // initial name next time unless the caller sets another.
    request.fileName = dialogBufferText(FileName);
    request.fileTitle = dialogBufferText(FileTitle);
    request.initialDir = dialogBufferText(InitDir);
    request.flags = Flags;
    request.defaultExt = DefaultExt;
    return request;
}

bool cFileOpR::ShowOpen(const ShowOpenArguments& arguments)
{
    m_lastError = {};
    // Arguments are written into the fields and stay there for later calls, even when the dialog
    // is cancelled.
    if (arguments.vFileName)
        FileName = *arguments.vFileName;
    if (arguments.vhWnd)
        hWnd = *arguments.vhWnd;
    if (arguments.vFilter)
        Filter(*arguments.vFilter);
    if (arguments.vTitle)
        DialogTitle = *arguments.vTitle;
    if (arguments.vFlags)
        Flags = *arguments.vFlags;
    // Checked after the argument is applied, because Filter empties m_filter when given text with
    // neither "|" nor NUL. The default is then stored, so later calls reuse it.
    if (m_filter.empty())
        m_filter = kDefaultFilter;
    if (DialogTitle.empty())
        DialogTitle = "Abrir";

    // A missing chooser takes the same path as a cancelled dialog, including the error record when
    // CancelError is set.
    const auto chosen = m_chooser ? m_chooser->chooseFiles(dialogRequest()) : std::nullopt;
    if (!chosen) {
        if (CancelError)
            m_lastError = {32755, "cComDlgR.ShowOpen", "Error en Abrir (clase cComDlgR)"};
        return false;
    }
    // The flag decides the form, not the number of files: with it set, even a single chosen file
    // comes back in quotes.
    if (Flags & OFN_ALLOWMULTISELECT) {
        FileName = quotedSelection(chosen->fileBuffer);
        FileTitle = quotedSelection(chosen->fileTitleBuffer);
        InitDir = quotedSelection(chosen->initialDirBuffer);
    } else {
        FileName = beforeFirstNul(chosen->fileBuffer);
        FileTitle = beforeFirstNul(chosen->fileTitleBuffer);
        InitDir = beforeFirstNul(chosen->initialDirBuffer);
    }
    return true;
}

void cFileOpR::Action(std::int16_t vNewValue)
{
    // Other values do nothing. The result of ShowOpen is dropped here, so callers look at the
    // fields or lastError.
    if (vNewValue == 1)
        ShowOpen();
}

void cFileOpR::Filter(std::string_view sNewFilter)
{
    if (sNewFilter.find('|') != std::string_view::npos) {
        // "Text|*.txt" gains a closing "|", each "|" turns into a NUL, and one more NUL ends the
        // list: Text, NUL, *.txt, NUL, NUL.
        std::string filter(trimmed(sNewFilter));
        if (filter.empty() || filter.back() != '|')
            filter += '|';
        std::replace(filter.begin(), filter.end(), '|', '\0');
        filter += '\0';
        m_filter = std::move(filter);
    } else if (sNewFilter.find('\0') != std::string_view::npos) {
        m_filter = sNewFilter;
    } else {
        m_filter.clear();
    }
}

std::string cFileOpR::LeerIni(std::string_view lpFileName, std::string_view lpAppName,
                              std::string_view lpKeyName, std::optional<std::string_view> vDefault)
{
    return GetSetting(lpFileName, lpAppName, lpKeyName, vDefault);
}

std::string cFileOpR::GetSetting(std::string_view lpFileName, std::string_view lpAppName,
                                 std::string_view lpKeyName, std::optional<std::string_view> vDefault)
{
    return IniFile::readString(pathFromUtf8(lpFileName), lpAppName, lpKeyName, vDefault.value_or(""));
}

bool cFileOpR::GuardarIni(std::string_view lpFileName, std::string_view lpAppName, std::string_view lpKeyName,
                          std::string_view lpString)
{
    return SaveSetting(lpFileName, lpAppName, lpKeyName, lpString);
}

bool cFileOpR::SaveSetting(std::string_view lpFileName, std::string_view lpAppName,
                           std::string_view lpKeyName, std::string_view lpString)
{
    return IniFile::writeString(pathFromUtf8(lpFileName), lpAppName, lpKeyName, lpString);
}

std::string cFileOpR::AddBackSlash(std::string_view sPath)
{
    std::string path(sPath);
    // An empty path stays empty; adding the separator would turn it into the root folder.
    if (!path.empty() && path.back() != '\\')
        path += '\\';
    return path;
}

std::string cFileOpR::QuitarBackSlash(std::string_view sPath)
{
    std::string path(sPath);
    // Only one separator goes, so "C:\" becomes "C:" and a lone "\" becomes empty.
    if (!path.empty() && path.back() == '\\')
        path.pop_back();
    return path;
}

} // namespace kestrova::updater
