// Linked into every test program built for Windows: stdout and stderr in binary mode from before
// main, so that GoogleTest's lines end in LF as on POSIX. CTest's test discovery reads the
// listing line by line, and a CR left at the end of a line breaks the test names it forms.
#include <fcntl.h>
#include <io.h>
#include <stdio.h>

namespace {

const bool binary_stdio = [] {
    ::_setmode(::_fileno(stdout), _O_BINARY);
    ::_setmode(::_fileno(stderr), _O_BINARY);
    return true;
}();

}  // namespace
