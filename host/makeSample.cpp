// kelvdb-make-sample PATH: writes a small OpenVDB file to try the host on.
#include "host/sampleGrids.h"

#include <cstdio>
#include <exception>

int main(int argc, char* argv[])
{
    if (argc != 2) {
        std::fprintf(stderr, "kelvdb-make-sample: usage: kelvdb-make-sample PATH\n");
        return 2;
    }
    try {
        openvdb::initialize();
        openvdb::io::File file(argv[1]);
        file.write(plat::MakeSampleGrids());
        file.close();
    } catch (const std::exception& error) {
        std::fprintf(stderr, "kelvdb-make-sample: cannot write %s: %s\n", argv[1], error.what());
        return 1;
    }
    return 0;
}
