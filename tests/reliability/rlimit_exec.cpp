// Runs a program with a file-size limit: rlimit_exec <bytes> <program> [args...]. Signal
// dispositions are left as they are, so SIGXFSZ stays at its default unless the program
// itself changes it.
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: rlimit_exec <bytes> <program> [args...]\n");
        return 127;
    }
    const auto bytes = static_cast<rlim_t>(std::strtoull(argv[1], nullptr, 10));
    const rlimit limit{bytes, bytes};
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) {
        std::perror("rlimit_exec: setrlimit");
        return 127;
    }
    ::execv(argv[2], argv + 2);
    std::perror("rlimit_exec: execv");
    return 127;
}
