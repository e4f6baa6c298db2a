// Feeds a file once to a fuzz target's entry point, as the fuzzer did when the file made it crash: a
// crash, a sanitizer report or a hang fails the test. Then the target's reader tells what it makes of the
// file (FuzzOutcome, in the target's source: the reason it refuses the file, or what it reads), and that
// must be the outcome the reproducer was kept with.
// Usage: reproducer FILE --outcome TEXT
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);
std::string FuzzOutcome(const std::uint8_t* data, std::size_t size);

int main(int argc, char** argv) {
    if (argc != 4 || std::strcmp(argv[2], "--outcome") != 0) {
        std::fprintf(stderr, "usage: %s FILE --outcome TEXT\n", argv[0]);
        return 2;
    }
    const char* path = argv[1];
    const std::string expected = argv[3];
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "%s: cannot be read\n", path);
        return 2;
    }
    // Exactly the file's length, so that AddressSanitizer sees a read one byte past its end.
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto* exact = new std::uint8_t[bytes.size()];
    std::copy(bytes.begin(), bytes.end(), exact);
    LLVMFuzzerTestOneInput(exact, bytes.size());
    const std::string outcome = FuzzOutcome(exact, bytes.size());
    delete[] exact;
    if (outcome != expected) {
        std::fprintf(stderr, "%s: %zu bytes, handled, but\n  its outcome: %s\n  expected:    %s\n", path, bytes.size(),
                     outcome.c_str(), expected.c_str());
        return 1;
    }
    std::printf("%s: %zu bytes, handled: %s\n", path, bytes.size(), outcome.c_str());
    return 0;
}
