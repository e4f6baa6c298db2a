// Feeds each file named on the command line once to a fuzz target's entry point, as the fuzzer did when
// the file made it crash: a crash, a sanitizer report or a hang fails the test, a clean return passes.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        std::ifstream in(argv[i], std::ios::binary);
        if (!in) {
            std::fprintf(stderr, "%s: cannot be read\n", argv[i]);
            return 2;
        }
        // Exactly the file's length, so that AddressSanitizer sees a read one byte past its end.
        std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        auto* exact = new std::uint8_t[bytes.size()];
        std::copy(bytes.begin(), bytes.end(), exact);
        LLVMFuzzerTestOneInput(exact, bytes.size());
        delete[] exact;
        std::printf("%s: %zu bytes, handled\n", argv[i], bytes.size());
    }
    return 0;
}
