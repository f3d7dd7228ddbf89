// The suite's file-system and environment facilities that differ between systems: the private
// temporary directory and its removal, whole-file reads and writes, the POSIX fixtures (links,
// FIFOs, modes), environment reading, whether a standard stream is a terminal, and the system's
// name and user.
// Paths and text are UTF-8 here; each system's implementation converts at its own calls.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace golden_live {

/// Makes a new, uniquely named directory under the system temporary directory, readable only
/// by the current user. The path is absolute and, on POSIX systems, free of symbolic links
/// (a TMPDIR reached through a link, as macOS's always is, is resolved first), so it is the
/// path the system itself reports for the folder (a working directory, a traced call).
/// On failure returns nullopt and sets `error` to the system's description.
std::optional<std::filesystem::path> make_temp_directory(std::string_view prefix,
                                                         std::string& error);

/// Removes `root` and everything under it without following a symbolic link (or, on Windows,
/// a junction) anywhere: links are removed, never their targets. Entries without write
/// permission (or read-only ones) are opened up first. Returns false when anything remains.
bool remove_tree(const std::filesystem::path& root) noexcept;

/// Writes `bytes` as the whole content of the file, creating or truncating it. Returns the
/// system's description of the failure, or an empty string.
std::string write_whole_file(const std::filesystem::path& path, std::string_view bytes);

/// Writes a file of `size` bytes, `fill` (not empty) repeated and cut at the size, creating or
/// truncating it, a piece of about a mebibyte at a time. Returns the system's description of the
/// failure, or an empty string.
std::string write_repeated_file(const std::filesystem::path& path, std::uint64_t size,
                                std::string_view fill);

/// Makes a symbolic link at `link` whose target is `target` as written, resolved or not.
/// POSIX systems only: elsewhere nothing is made and the error says so. Returns the system's
/// description of the failure, or an empty string.
std::string make_symbolic_link(const std::filesystem::path& link, std::string_view target);

/// Makes a named pipe (FIFO) at `path`; POSIX systems only, as make_symbolic_link.
std::string make_fifo(const std::filesystem::path& path);

/// Sets the permission bits of the file or folder at `path` to `mode` (07777 at most), refusing
/// a symbolic link there; POSIX systems only, as make_symbolic_link.
std::string set_mode(const std::filesystem::path& path, std::uint32_t mode);

/// Whether the suite runs as the superuser, whom file modes do not bind (false on Windows).
bool runs_as_superuser() noexcept;

/// Reads a whole file as bytes into `bytes`. Returns the system's description of the failure
/// (and leaves `bytes` empty), or an empty string.
std::string read_whole_file(const std::filesystem::path& path, std::string& bytes);

/// The value of the suite's environment variable `name`, as UTF-8; nullopt when it is unset or
/// its value is not valid Unicode.
std::optional<std::string> environment_variable(const char* name);

/// The names of the suite's environment variables, as UTF-8 (a name that is not valid Unicode
/// is left out), in the order the system keeps them.
std::vector<std::string> environment_names();

/// Whether standard input, or standard output, is a terminal (on Windows, a console).
bool stdin_is_terminal() noexcept;
bool stdout_is_terminal() noexcept;

/// Whether the commands that reproduce a failed run are also given in PowerShell's form (the
/// shell of Windows); the POSIX shell's form is always given.
bool show_powershell_commands() noexcept;

/// The system the suite runs on, as cases name it: "linux", "macos", "windows", or for another
/// POSIX system its own lower-case name ("freebsd"); every system but Windows is also "posix".
std::string_view platform_name() noexcept;
bool is_posix_platform() noexcept;

/// The suffix of the system's executables: ".exe" on Windows, else nothing.
std::string_view executable_suffix() noexcept;

/// A path as UTF-8 text, and a path from UTF-8 text (the native form on every system).
std::string path_text(const std::filesystem::path& path);
std::filesystem::path path_from_text(std::string_view text);

}  // namespace golden_live
