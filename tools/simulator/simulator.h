#pragma once

// The simulator's event loop: the serial line, the gateway's connections, the devices and the
// scenario file, all on one thread driven by ppoll.

#include "devicedata.h"
#include "link.h"
#include "options.h"
#include "ptyline.h"
#include "scenario.h"
#include "slaveset.h"
#include "tcpgateway.h"

#include <memory>
#include <string>
#include <vector>

namespace devsim {

class Simulator
{
public:
    explicit Simulator(const Options& options);
    // Sets everything up and prints where it serves. False (with a message) on failure.
    bool start(std::string& error);
    // Serves until SIGINT/SIGTERM. Returns the exit code.
    int run();

private:
    bool loadScenario(bool initial, std::string& error);
    void serveFrames(Link& link, bool viaTcp, Nanos at, bool& closeLink);
    void dropClient(std::size_t index, const char* why);
    Nanos nextWakeup(Nanos at) const;

    Options options;
    SlaveSet slaves;
    std::unique_ptr<ModuleSet> modules; // --protocol devicedata
    std::unique_ptr<FileWatcher> watcher;
    PtyLine pty;
    std::unique_ptr<Link> serial;
    bool serialOpen = false;   // a client has the slave side open
    Nanos serialRecheckAt = 0; // while nobody has it open, look again at this time
    TcpGateway gateway;
    std::vector<std::unique_ptr<Link>> clients;
    Nanos nextScenarioCheck = 0;
};

} // namespace devsim
