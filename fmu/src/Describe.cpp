// tarvel-fmu-describe FILE: writes the FMU's modelDescription.xml, made
// from the table of variables, at FILE. A step of the build.
#include <cstdio>
#include <fstream>
#include <string>

#include "fmu/Description.hpp"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: tarvel-fmu-describe FILE\n");
        return 2;
    }
    const std::string text = fmu::modelDescription();
    std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
    out << text;
    out.close();
    if (!out) {
        std::fprintf(stderr, "tarvel-fmu-describe: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
