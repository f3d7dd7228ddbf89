// The suite's file-system and environment facilities on Windows: UTF-16 only at the system
// calls, removal that never follows a junction or symbolic link.
#include <windows.h>

#include <algorithm>
#include <random>
#include <string_view>

#include "platform.h"
#include "windows_text.h"

namespace golden_live {
namespace {

using windows::narrow;
using windows::system_message;
using windows::widen;

// GetTempPath2W (Windows 11 and Server 2022) gives SYSTEM processes a private directory; older
// systems and Wine have only GetTempPathW.
std::wstring temp_directory() {
    using GetTempPath2 = DWORD(WINAPI*)(DWORD, LPWSTR);
    static const auto get_temp_path_2 = reinterpret_cast<GetTempPath2>(reinterpret_cast<void*>(
        ::GetProcAddress(::GetModuleHandleW(L"kernel32.dll"), "GetTempPath2W")));
    std::wstring path(MAX_PATH + 1, L'\0');
    const DWORD size = static_cast<DWORD>(path.size());
    const DWORD length = get_temp_path_2 != nullptr ? get_temp_path_2(size, path.data())
                                                    : ::GetTempPathW(size, path.data());
    if (length == 0 || length > size) return {};
    path.resize(length);
    return path;
}

bool remove_entry(const std::wstring& path, DWORD attributes) noexcept;

bool remove_directory_contents(const std::wstring& directory) noexcept {
    WIN32_FIND_DATAW entry{};
    HANDLE search = ::FindFirstFileExW((directory + L"\\*").c_str(), FindExInfoBasic, &entry,
                                       FindExSearchNameMatch, nullptr, 0);
    if (search == INVALID_HANDLE_VALUE) return ::GetLastError() == ERROR_FILE_NOT_FOUND;
    bool all_removed = true;
    do {
        const std::wstring_view name = entry.cFileName;
        if (name == L"." || name == L"..") continue;
        all_removed = remove_entry(directory + L"\\" + entry.cFileName, entry.dwFileAttributes) &&
                      all_removed;
    } while (::FindNextFileW(search, &entry));
    ::FindClose(search);
    return all_removed;
}

// A junction or symbolic link is a reparse point: it is removed itself (RemoveDirectoryW for
// one that stands for a directory, DeleteFileW otherwise) and never entered.
bool remove_entry(const std::wstring& path, DWORD attributes) noexcept {
    if ((attributes & FILE_ATTRIBUTE_READONLY) != 0) {
        (void)::SetFileAttributesW(path.c_str(), attributes & ~DWORD{FILE_ATTRIBUTE_READONLY});
    }
    const bool directory = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    const bool link = (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
    if (!directory) return ::DeleteFileW(path.c_str()) != 0;
    const bool emptied = link || remove_directory_contents(path);
    return emptied && ::RemoveDirectoryW(path.c_str()) != 0;
}

}  // namespace

std::optional<std::filesystem::path> make_temp_directory(std::string_view prefix,
                                                         std::string& error) {
    const std::wstring temp = temp_directory();
    if (temp.empty()) {
        error = "cannot find the temporary directory: " + system_message(::GetLastError());
        return std::nullopt;
    }
    std::random_device random;
    for (int attempt = 0; attempt < 100; ++attempt) {
        wchar_t suffix[17];
        std::swprintf(suffix, 17, L"%08x%08x", random(), random());
        const std::wstring path = temp + widen(prefix) + L"-" + suffix;
        // The new directory takes the temporary directory's permissions, which on Windows are
        // the user's own.
        if (::CreateDirectoryW(path.c_str(), nullptr)) return std::filesystem::path(path);
        if (::GetLastError() != ERROR_ALREADY_EXISTS) {
            error = "cannot create a directory under " + narrow(temp) + ": " +
                    system_message(::GetLastError());
            return std::nullopt;
        }
    }
    error = "cannot create a directory under " + narrow(temp) + ": " +
            system_message(ERROR_ALREADY_EXISTS);
    return std::nullopt;
}

bool remove_tree(const std::filesystem::path& root) noexcept {
    const std::wstring path = root.wstring();
    const DWORD attributes = ::GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return false;
    return remove_entry(path, attributes);
}

namespace {

// Creates or truncates `path` and hands its handle to `write` (which gives an error text or an
// empty one), then closes it; the first failure's description, or an empty string.
template <typename Write>
std::string write_file(const std::filesystem::path& path, Write write) {
    HANDLE file = ::CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE,
                                nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return system_message(::GetLastError());
    std::string error = write(file);
    if (!::CloseHandle(file) && error.empty()) error = system_message(::GetLastError());
    return error;
}

std::string write_all(HANDLE file, std::string_view bytes) {
    while (!bytes.empty()) {
        DWORD n = 0;
        const auto chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1 << 20));
        if (!::WriteFile(file, bytes.data(), chunk, &n, nullptr))
            return system_message(::GetLastError());
        bytes.remove_prefix(n);
    }
    return {};
}

// The fixtures Windows does not make: the cases that need them run on POSIX systems.
std::string posix_only(std::string_view what) {
    return std::string(what) + " is made on POSIX systems only";
}

}  // namespace

std::string write_whole_file(const std::filesystem::path& path, std::string_view bytes) {
    return write_file(path, [bytes](HANDLE file) { return write_all(file, bytes); });
}

std::string write_repeated_file(const std::filesystem::path& path, std::uint64_t size,
                                std::string_view fill) {
    if (fill.empty()) return system_message(ERROR_INVALID_PARAMETER);
    // Whole copies of the fill, so that every piece starts where the fill does.
    std::string piece;
    while (piece.size() < (std::size_t{1} << 20) && piece.size() < size) piece += fill;
    return write_file(path, [&](HANDLE file) {
        for (std::uint64_t left = size; left > 0;) {
            const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(left, piece.size()));
            if (std::string error = write_all(file, std::string_view(piece).substr(0, n));
                !error.empty())
                return error;
            left -= n;
        }
        return std::string();
    });
}

std::string make_symbolic_link(const std::filesystem::path&, std::string_view) {
    return posix_only("a symbolic link");
}

std::string make_fifo(const std::filesystem::path&) { return posix_only("a FIFO"); }

std::string set_mode(const std::filesystem::path&, std::uint32_t) {
    return "a mode is set on POSIX systems only";
}

bool runs_as_superuser() noexcept { return false; }

std::string read_whole_file(const std::filesystem::path& path, std::string& bytes) {
    bytes.clear();
    HANDLE file = ::CreateFileW(path.c_str(), GENERIC_READ,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return system_message(::GetLastError());
    std::string error;
    char chunk[64 * 1024];
    for (;;) {
        DWORD n = 0;
        if (!::ReadFile(file, chunk, sizeof chunk, &n, nullptr)) {
            error = system_message(::GetLastError());
            bytes.clear();
            break;
        }
        if (n == 0) break;
        bytes.append(chunk, n);
    }
    ::CloseHandle(file);
    return error;
}

std::vector<std::string> environment_names() {
    std::vector<std::string> names;
    wchar_t* block = ::GetEnvironmentStringsW();
    if (block == nullptr) return names;
    for (const wchar_t* entry = block; *entry != L'\0';) {
        const std::wstring_view text(entry);
        // Entries that start with '=' are the system's own (each drive's working directory,
        // "=C:=C:\\"), not variables.
        const std::size_t equals = text.find(L'=');
        if (auto name = windows::narrow_strict(text.substr(0, equals)); name && !name->empty())
            names.push_back(std::move(*name));
        entry += text.size() + 1;
    }
    ::FreeEnvironmentStringsW(block);
    return names;
}

std::optional<std::string> environment_variable(const char* name) {
    const std::wstring wide_name = widen(name);
    std::wstring value(256, L'\0');
    for (;;) {
        ::SetLastError(ERROR_SUCCESS);
        const DWORD length = ::GetEnvironmentVariableW(wide_name.c_str(), value.data(),
                                                       static_cast<DWORD>(value.size()));
        if (length == 0) {
            if (::GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
            return std::string();
        }
        if (length < value.size()) {
            value.resize(length);
            return windows::narrow_strict(value);
        }
        value.resize(length);
    }
}

namespace {

bool is_console(DWORD stream) noexcept {
    DWORD mode = 0;
    return ::GetConsoleMode(::GetStdHandle(stream), &mode) != 0;
}

}  // namespace

bool stdin_is_terminal() noexcept { return is_console(STD_INPUT_HANDLE); }

bool stdout_is_terminal() noexcept { return is_console(STD_OUTPUT_HANDLE); }

bool show_powershell_commands() noexcept { return true; }

std::string_view platform_name() noexcept { return "windows"; }

bool is_posix_platform() noexcept { return false; }

std::string_view executable_suffix() noexcept { return ".exe"; }

}  // namespace golden_live
