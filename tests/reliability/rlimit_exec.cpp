// Runs a program under a resource limit: rlimit_exec [--address-space] <bytes> <program> [args...].
// The limit is on file size unless --address-space is given. Signal dispositions are left as
// they are, so SIGXFSZ stays at its default unless the program itself changes it.
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char** argv) {
    const bool address_space = argc > 1 && std::strcmp(argv[1], "--address-space") == 0;
    if (address_space) {
        --argc;
        ++argv;
    }
    if (argc < 3) {
        std::fprintf(stderr, "usage: rlimit_exec [--address-space] <bytes> <program> [args...]\n");
        return 127;
    }
    const auto bytes = static_cast<rlim_t>(std::strtoull(argv[1], nullptr, 10));
    const rlimit limit{bytes, bytes};
    if (::setrlimit(address_space ? RLIMIT_AS : RLIMIT_FSIZE, &limit) != 0) {
        std::perror("rlimit_exec: setrlimit");
        return 127;
    }
    ::execv(argv[2], argv + 2);
    std::perror("rlimit_exec: execv");
    return 127;
}
