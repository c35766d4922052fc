// tavrix-devsim: plays the Modbus RTU devices of a battery installation for development,
// tests, demonstrations and commissioning without hardware.

#include "options.h"
#include "simulator.h"

#include <csignal>
#include <cstdio>
#include <exception>
#include <sys/prctl.h>
#include <unistd.h>

int main(int argc, char** argv)
{
    devsim::Options options;
    int exitCode = 0;
    // False covers --help (exitCode 0) as well as errors (exitCode 2).
    if (!devsim::parseOptions(argc, argv, options, exitCode))
        return exitCode;
    if (options.dieWithParent) {
        const pid_t parent = getppid();
        // The parent may have ended before prctl took effect; a changed parent pid shows that,
        // since the signal would then never come.
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (getppid() != parent)
            return 1;
    }
    // The constructor and start may throw; any exception ends the process with status 1 and its
    // message.
    try {
        devsim::Simulator simulator(options);
        std::string error;
        if (!simulator.start(error)) {
            std::fprintf(stderr, "tavrix-devsim: %s\n", error.c_str());
            return 1;
        }
        return simulator.run();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "tavrix-devsim: %s\n", e.what());
        return 1;
    }
}
