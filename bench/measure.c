// Runs one command and reports its wall time and peak resident memory.
//
//   bench-measure REPORT COMMAND [ARGUMENT...]
//
// Writes "SECONDS PEAK_KB EXIT_STATUS" to the file REPORT. The peak comes from the child's own
// resource usage. A command started straight from the benchmark's Python would inherit that process's
// larger resident set until it execs, and Linux counts that in the peak; this small program forks
// with a resident set of about a megabyte, the same for every command measured.
#include <stdio.h>
#include <sys/resource.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

static double Now(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec + t.tv_nsec * 1e-9;
}

int main(int argc, char** argv) {
    if (argc < 3) {
        fputs("usage: bench-measure REPORT COMMAND [ARGUMENT...]\n", stderr);
        return 2;
    }
    double start = Now();
    pid_t child = fork();
    if (child < 0) return 1;
    if (child == 0) {
        execvp(argv[2], argv + 2);
        perror(argv[2]);
        _exit(127);
    }
    int status = 0;
    struct rusage usage;
    if (wait4(child, &status, 0, &usage) != child) return 1;
    double seconds = Now() - start;
    int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    FILE* report = fopen(argv[1], "w");
    if (!report) return 1;
    fprintf(report, "%.6f %ld %d\n", seconds, usage.ru_maxrss, code);
    return fclose(report) == 0 ? 0 : 1;
}
