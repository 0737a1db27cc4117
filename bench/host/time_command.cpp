// tarvos-bench-time: runs one command and reports its wall time and peak memory.
//   tarvos-bench-time [--stdout FILE] COMMAND [ARGS...]
// Prints "wall_us=N maxrss_kib=N status=N" on standard error once the command has ended. The peak
// memory is that of the command and of the children it waited for (wait4), so a shell pipeline
// reports its largest member. The command's standard output goes to FILE (default /dev/null), so that
// a decoder writing to its standard output is measured without a pipe behind it.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

static long long nowMicroseconds() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<long long>(t.tv_sec) * 1000000 + t.tv_nsec / 1000;
}

int main(int argc, char** argv) {
    int first = 1;
    const char* stdoutPath = "/dev/null";
    if (argc > 2 && strcmp(argv[1], "--stdout") == 0) {
        stdoutPath = argv[2];
        first = 3;
    }
    if (first >= argc) {
        fprintf(stderr, "usage: tarvos-bench-time [--stdout FILE] COMMAND [ARGS...]\n");
        return 2;
    }
    const int out = open(stdoutPath, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (out < 0) {
        fprintf(stderr, "tarvos-bench-time: can't open %s: %s\n", stdoutPath, strerror(errno));
        return 2;
    }
    const long long start = nowMicroseconds();
    const pid_t child = fork();
    if (child < 0) {
        perror("tarvos-bench-time: fork");
        return 2;
    }
    if (child == 0) {
        dup2(out, STDOUT_FILENO);
        close(out);
        execvp(argv[first], argv + first);
        fprintf(stderr, "tarvos-bench-time: can't run %s: %s\n", argv[first], strerror(errno));
        _exit(127);
    }
    close(out);
    int status = 0;
    rusage usage = {};
    while (wait4(child, &status, 0, &usage) < 0) {
        if (errno != EINTR) {
            perror("tarvos-bench-time: wait4");
            return 2;
        }
    }
    const long long wall = nowMicroseconds() - start;
    const int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    fprintf(stderr, "wall_us=%lld maxrss_kib=%ld status=%d\n", wall, usage.ru_maxrss, code);
    return code;
}
