#include <unistd.h>

#include <string>
#include <vector>

#include "packer/main.h"

bool standardErrorIsTerminal() {
    return isatty(STDERR_FILENO) != 0;
}

int main(int argc, char** argv) {
    return runCommand(std::vector<std::string>(argv + 1, argv + argc));
}
