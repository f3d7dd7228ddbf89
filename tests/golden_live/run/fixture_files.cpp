// File-system steps of the checks, with failures that carry the system's description.
#include "fixture_files.h"

#include "check_failure.h"
#include "platform.h"
#include "text.h"

namespace golden_live {
namespace {

// Stops the check with the system's description of the error as the whole message; the step
// and its path lead the trace lines recorded with it.
[[noreturn]] void stop_step(const std::string& step, const std::filesystem::path& path,
                            const std::string& description, std::source_location where) {
    FailureDetails details;
    details.lead = step + " " + path_text(path);
    // `where` is handed on from the public function's caller; a location taken here would name
    // this helper for every failed step.
    stop_check(description, details, where);
}

}  // namespace

void make_directories_or_stop(const std::filesystem::path& path, std::source_location where) {
    std::error_code error;
    // The error_code form reports a failure without throwing. Its bool result is not tested,
    // because it is false for a directory that exists already, which is no failure.
    std::filesystem::create_directories(path, error);
    if (error) stop_step("cannot create directory", path, error.message(), where);
}

void write_file_or_stop(const std::filesystem::path& path, std::string_view bytes,
                        std::source_location where) {
    // The platform call returns an empty string on success and the system's description otherwise;
    // the link, FIFO and mode steps below rely on the same contract.
    const std::string error = write_whole_file(path, bytes);
    if (!error.empty()) stop_step("cannot write", path, error, where);
}

void write_repeated_file_or_stop(const std::filesystem::path& path, std::uint64_t size,
                                 std::string_view fill, std::source_location where) {
    // A failure here reads like one of write_file_or_stop: the lead names the path, but neither
    // the size nor the fill.
    const std::string error = write_repeated_file(path, size, fill);
    if (!error.empty()) stop_step("cannot write", path, error, where);
}

void make_symbolic_link_or_stop(const std::filesystem::path& link, std::string_view target,
                                std::source_location where) {
    // `link` is the entry to create and `target` the text it holds. A failure names `link`, the
    // path being made.
    const std::string error = make_symbolic_link(link, target);
    if (!error.empty()) stop_step("cannot make the symbolic link", link, error, where);
}

void make_fifo_or_stop(const std::filesystem::path& path, std::source_location where) {
    const std::string error = make_fifo(path);
    if (!error.empty()) stop_step("cannot make the FIFO", path, error, where);
}

void set_mode_or_stop(const std::filesystem::path& path, std::uint32_t mode,
                      std::source_location where) {
    // The failure names the path but not the mode that was asked for.
    const std::string error = set_mode(path, mode);
    if (!error.empty()) stop_step("cannot set the mode of", path, error, where);
}

FileRead read_file(const std::filesystem::path& path) {
    FileRead result;
    // An empty file leaves both fields empty, so a caller must test `error`, not `bytes`, to learn
    // whether the read worked.
    result.error = read_whole_file(path, result.bytes);
    return result;
}

std::string read_utf8_file_or_stop(const std::filesystem::path& path, std::source_location where) {
    FileRead read = read_file(path);
    // stop_step does not return, so the UTF-8 test below sees only the bytes of a read that
    // succeeded.
    if (!read.error.empty()) stop_step("cannot read", path, read.error, where);
    if (!is_valid_utf8(read.bytes)) {
        // The read itself succeeded, so there is no system error to quote and this fixed text
        // takes its place.
        stop_step("cannot read", path, "stream did not contain valid UTF-8", where);
    }
    // `read.bytes` is a member, not a whole local variable, so a plain return would copy the
    // string.
    return std::move(read.bytes);
}

}  // namespace golden_live
