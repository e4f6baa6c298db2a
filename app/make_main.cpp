// reelsmith-make: the command-line companion of the Save command (the writing comes with the AVI library).
#include <cstdio>

int main() {
    std::fputs("reelsmith-make: not built yet\n", stderr);
    return 1;
}
