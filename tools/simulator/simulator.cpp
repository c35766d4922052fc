/*
 * Runs the simulator on a single thread. start sets up signal handling, loads the scenario and,
 * when configured, opens the pseudo-terminal and the TCP listener. Each turn of run reloads the
 * scenario when asked or when the file changed, serves the complete frames each link's framer
 * holds, and flushes due answers. It then waits in ppoll until input arrives or the earliest timer
 * from nextWakeup falls due. The signal handlers only set flags, which the loop reads at the top
 * of each turn.
 */
#include "simulator.h"

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <poll.h>

namespace devsim {

namespace {

volatile sig_atomic_t stopRequested = 0;
volatile sig_atomic_t reloadRequested = 0;

void onSignal(int signal)
{
    // SIGHUP asks for a reload; SIGINT and SIGTERM, the other signals handled, end the loop.
    if (signal == SIGHUP)
        reloadRequested = 1;
    else
        stopRequested = 1;
}

constexpr Nanos ScenarioCheckInterval = 200 * NanosPerMs;
constexpr Nanos SerialRecheckInterval = 20 * NanosPerMs;
constexpr std::size_t MaxClients = 8;

std::string joined(const std::vector<int>& values)
{
    std::string s;
    for (int v : values)
        s += (s.empty() ? "" : ",") + std::to_string(v);
    return s;
}

} // namespace

Simulator::Simulator(const Options& o) : options(o), slaves(o.line)
{
    // Modules exist only for the devicedata protocol. When they do, loadScenario feeds them and
    // never calls slaves.apply.
    if (options.deviceData)
        modules = std::make_unique<ModuleSet>();
    if (!options.scenarioPath.empty())
        watcher = std::make_unique<FileWatcher>(options.scenarioPath);
}

bool Simulator::loadScenario(bool initial, std::string& error)
{
    if (modules) {
        ModuleSetScenario s;
        std::string text;
        // Without a scenario file the text stays empty, and the module parser is given that.
        if (watcher && !readWholeFile(watcher->path(), text)) {
            error = "cannot read " + watcher->path();
            return false;
        }
        if (!parseModuleScenario(text, s, error)) {
            error = watcher->path() + ": " + error;
            return false;
        }
        modules->apply(s);
        if (watcher)
            logLine(std::string(initial ? "scenario loaded" : "scenario reloaded") + " from " +
                    watcher->path() + ", modules 0..15");
        return true;
    }
    Scenario scenario;
    if (watcher) {
        std::string text;
        if (!readWholeFile(watcher->path(), text)) {
            error = "cannot read " + watcher->path();
            return false;
        }
        if (!parseScenario(text, scenario, error)) {
            error = watcher->path() + ": " + error;
            return false;
        }
    }
    // Without a file, the empty scenario still goes through apply, which then serves the fixed
    // addresses or address 1. apply changes nothing when it fails, so the previous devices stay.
    if (!slaves.apply(scenario, options.addresses, now(), error))
        return false;
    if (watcher)
        logLine(std::string(initial ? "scenario loaded" : "scenario reloaded") + " from " +
                watcher->path() + ", devices " + joined(slaves.addresses()));
    return true;
}

bool Simulator::start(std::string& error)
{
    // Signals arrive only inside ppoll, so the loop sees them between its steps.
    sigset_t blocked;
    // Blocking these signals keeps them pending outside ppoll. The empty mask that run passes to
    // ppoll unblocks them only while waiting, so a flag set by a handler is always seen at the top
    // of the next turn.
    sigemptyset(&blocked);
    sigaddset(&blocked, SIGINT);
    sigaddset(&blocked, SIGTERM);
    sigaddset(&blocked, SIGHUP);
    sigprocmask(SIG_BLOCK, &blocked, nullptr);
    struct sigaction sa
    {
    };
    sa.sa_handler = onSignal;
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGHUP, &sa, nullptr);
    // A write to a TCP peer that has gone then fails with an error instead of ending the process.
    signal(SIGPIPE, SIG_IGN);

    // The first call reports a change whenever the file exists. This both checks that the file is
    // there and records its state, so the first loop turn does not load it again.
    if (watcher && !watcher->changed()) {
        error = "cannot find the scenario file " + watcher->path();
        return false;
    }
    // Loaded before any port opens, so a bad file stops the start before anything is listening.
    if (!loadScenario(true, error))
        return false;

    if (!options.ptyLink.empty()) {
        if (!pty.open(options.ptyLink, error))
            return false;
        serial = std::make_unique<Link>("pty", pty.takeMaster(), true, options.line);
        if (modules)
            modules->attach(*serial);
        std::printf("devsim: pty %s link %s\n", pty.slavePath().c_str(), pty.linkPath().c_str());
    }
    if (options.tcpPort >= 0) {
        if (!gateway.listen(options.tcpBind, options.tcpPort, error))
            return false;
        std::printf("devsim: tcp %s:%d\n", options.tcpBind.c_str(), gateway.port());
    }
    const LineSettings& l = options.line;
    std::printf("devsim: devices %s, line %d 8%c%d, pacing %s\n",
                modules ? "msd 0..15 (devicedata)" : joined(slaves.addresses()).c_str(), l.baud,
                l.parity, l.stopBits, l.pace ? "on" : "off");
    std::printf("devsim: ready\n");
    std::fflush(stdout);
    nextScenarioCheck = now() + ScenarioCheckInterval;
    return true;
}

void Simulator::serveFrames(Link& link, bool viaTcp, Nanos at, bool& closeLink)
{
    std::vector<std::uint8_t> frame;
    std::string dropped;
    // A CloseConnection reply sets closeLink only for TCP links; that ends this loop and leaves
    // the rest of the buffer unserved. On the serial line such a reply is ignored.
    while (!closeLink) {
        const bool got = link.framer().next(frame, at, dropped);
        if (!dropped.empty()) {
            logLine(link.name() + " " + dropped);
            dropped.clear();
        }
        if (!got)
            break;
        std::string log;
        Reply reply = slaves.serve(frame, viaTcp, at, log);
        logLine(link.name() + " " + log);
        if (reply.kind == Reply::Send)
            link.queueAnswer(std::move(reply.bytes), at, frame.size(), reply.delay);
        else if (reply.kind == Reply::CloseConnection)
            closeLink = viaTcp;
    }
}

void Simulator::dropClient(std::size_t index, const char* why)
{
    logLine(clients[index]->name() + " " + why);
    // Destroys the link. Callers must not advance their index afterwards, since the next client
    // now sits at the same index.
    clients.erase(clients.begin() + long(index));
}

Nanos Simulator::nextWakeup(Nanos at) const
{
    Nanos next = nextScenarioCheck;
    auto consider = [&](Nanos t) {
        // -1 means a link has nothing due, and it is skipped.
        if (t >= 0)
            next = std::min(next, t);
    };
    if (serial) {
        consider(serial->nextDue());
        consider(serial->framer().deadline());
        if (!serialOpen)
            consider(serialRecheckAt);
    }
    for (const auto& c : clients) {
        consider(c->nextDue());
        consider(c->framer().deadline());
    }
    // Never earlier than at, so the ppoll timeout is never negative.
    return std::max(next, at);
}

int Simulator::run()
{
    sigset_t none;
    sigemptyset(&none);
    while (!stopRequested) {
        Nanos at = now();
        if (reloadRequested || (watcher && at >= nextScenarioCheck)) {
            const bool forced = reloadRequested;
            reloadRequested = 0;
            nextScenarioCheck = at + ScenarioCheckInterval;
            std::string error;
            // A SIGHUP reloads even when the file looks unchanged. A failed load leaves the
            // devices running on the previous scenario.
            if (watcher && (watcher->changed() || forced) && !loadScenario(false, error))
                logLine("scenario not applied, keeping the previous one: " + error);
        }
        if (!watcher)
            nextScenarioCheck = at + 3600 * NanosPerSecond;

        // Serve what has come in, then send what is due.
        if (serial) {
            bool unused = false;
            // Runs on every turn, not only after input, so frames completed by a silence deadline
            // are handled when the timer wakes the loop.
            serveFrames(*serial, false, at, unused);
            serial->flush(at);
        }
        for (std::size_t i = 0; i < clients.size();) {
            bool close = false;
            serveFrames(*clients[i], true, at, close);
            if (close) {
                dropClient(i, "connection dropped");
                continue;
            }
            if (!clients[i]->flush(at)) {
                dropClient(i, "write failed, connection closed");
                continue;
            }
            ++i;
        }

        std::vector<pollfd> fds;
        // While nobody has the slave side open, the master reports POLLHUP at once. It is
        // therefore left out of the poll until the recheck time, so the loop does not spin.
        const bool watchSerial = serial && (serialOpen || at >= serialRecheckAt);
        if (watchSerial)
            fds.push_back(
                {serial->fd(), short(POLLIN | (serial->writeBlocked() ? POLLOUT : 0)), 0});
        if (gateway.fd() >= 0)
            fds.push_back({gateway.fd(), POLLIN, 0});
        const std::size_t firstClient = fds.size();
        for (const auto& c : clients)
            fds.push_back({c->fd(), short(POLLIN | (c->writeBlocked() ? POLLOUT : 0)), 0});

        const Nanos wait = nextWakeup(at) - at;
        timespec timeout{time_t(wait / NanosPerSecond), long(wait % NanosPerSecond)};
        const int ready = ppoll(fds.data(), fds.size(), &timeout, &none);
        // A timeout or a signal (EINTR) goes straight back to the top, where the flags and timers
        // are checked.
        if (ready <= 0)
            continue;
        at = now();

        std::size_t k = 0;
        if (watchSerial) {
            const short ev = fds[k++].revents;
            if (ev & POLLHUP) {
                // Nobody holds the slave side: forget what was meant for the last client.
                if (serialOpen) {
                    logLine("pty closed by the client");
                    serial->discardOutput();
                }
                serialOpen = false;
                serialRecheckAt = at + SerialRecheckInterval;
            } else if (ev) {
                if (!serialOpen) {
                    logLine("pty opened by a client");
                    serialOpen = true;
                }
                if (ev & POLLIN)
                    serial->readAvailable(at);
            }
        }
        if (gateway.fd() >= 0 && (fds[k++].revents & POLLIN)) {
            std::string peer;
            // Accepts until no connection waits; beyond eight clients, each new one is closed at
            // once.
            for (int fd; (fd = gateway.accept(peer)) >= 0;) {
                if (clients.size() >= MaxClients) {
                    logLine("tcp " + peer + " refused, too many connections");
                    ::close(fd);
                    continue;
                }
                clients.push_back(std::make_unique<Link>("tcp " + peer, fd, false, options.line));
                if (modules)
                    modules->attach(*clients.back());
                logLine("tcp " + peer + " connected");
            }
        }
        // Clients accepted just now have no entry in fds; they are looked at next turn.
        for (std::size_t i = firstClient, c = 0; i < fds.size(); ++i) {
            const short ev = fds[i].revents;
            if ((ev & (POLLIN | POLLHUP | POLLERR)) && !clients[c]->readAvailable(at)) {
                dropClient(c, "disconnected");
                continue;
            }
            ++c;
        }
    }
    logLine("stopping");
    return 0;
}

} // namespace devsim
