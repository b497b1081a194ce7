// Runs of the built Pelorin through the child-process runner, the command
// line that starts it (through the emulator in a cross build), and the
// configuration file that points it at the test cluster.
#include "PelorinProcess.h"

#include "NetNamespace.h"

#include <signal.h>

// The order is fixed: launcher, launcher options, binary, args. With an empty PELORIN_LAUNCHER the
// result is just the binary and args, and PELORIN_LAUNCHER_PRELOAD has no effect.
std::vector<std::string> pelorinCommand(const std::string& binary, const std::vector<std::string>& args)
{
    std::vector<std::string> argv;
    if (PELORIN_LAUNCHER[0] != '\0') {
        argv.push_back(PELORIN_LAUNCHER);
        // Given to the emulated program alone: the emulator itself is a
        // native program, which a preload of ARM code would not fit.
        if (PELORIN_LAUNCHER_PRELOAD[0] != '\0') {
            argv.push_back("-E");
            argv.push_back(std::string("LD_PRELOAD=") + PELORIN_LAUNCHER_PRELOAD);
        }
    }
    argv.push_back(binary);
    argv.insert(argv.end(), args.begin(), args.end());
    return argv;
}

bool aServerCanRun(std::string* why)
{
    // With both launcher and preload set, the probe is skipped and why stays untouched; a launcher
    // without a preload still depends on the probe.
    return (PELORIN_LAUNCHER[0] != '\0' && PELORIN_LAUNCHER_PRELOAD[0] != '\0') ||
           netnstest::multicastInterfaceOptionWorks(why);
}

PelorinRun runPelorin(const std::vector<std::string>& args, const std::string& workingDirectory,
                      int limitSeconds, bool untilRunning)
{
    PelorinRun run;
    ChildProcess child;
    // A child that could not be started yields the defaults: status -1, timedOut false and no
    // output.
    if (!child.start(pelorinCommand(PELORIN_BINARY, args), workingDirectory))
        return run;
    // If the text does not appear, no signal is sent and finish gets the whole limit again, so
    // with 60 seconds a run can take nearly 120.
    if (untilRunning && child.waitForOut(kPelorinRunning, limitSeconds)) {
        run.running = true;
        child.signal(SIGTERM);
    }
    child.finish(limitSeconds);
    run.status = child.status;
    run.timedOut = child.timedOut;
    run.out = child.out;
    run.err = child.err;
    return run;
}

std::string xmlEscaped(const std::string& s)
{
    std::string r;
    // Each input character is looked at once and the result is built apart, so the ampersand of an
    // inserted entity is not escaped again: a<b&c becomes a&lt;b&amp;c.
    for (char c : s) {
        switch (c) {
        case '&': r += "&amp;"; break;
        case '<': r += "&lt;"; break;
        case '>': r += "&gt;"; break;
        case '\'': r += "&apos;"; break;
        case '"': r += "&quot;"; break;
        default: r += c;
        }
    }
    return r;
}

std::string serviceConfigXml(const TestCluster& cluster, const std::string& ip, const std::string& port,
                             const std::string& settings)
{
    // Only the cluster's texts are escaped. The port, ip and settings go in verbatim, so callers
    // must pass text that is already valid XML.
    std::string xml = "<?xml version=\"1.0\"?>\n<simulator>\n"
                      "  <database_name>" + xmlEscaped(cluster.dbname) + "</database_name>\n"
                      "  <database_host>" + xmlEscaped(cluster.host) + "</database_host>\n"
                      "  <database_port>" + (port.empty() ? std::to_string(cluster.port) : port) + "</database_port>\n"
                      "  <database_user>" + xmlEscaped(cluster.user) + "</database_user>\n"
                      "  <database_password>" + xmlEscaped(cluster.password) + "</database_password>\n";
    if (!ip.empty())
        xml += "  <coreservice_ip>" + ip + "</coreservice_ip>\n";
    if (!settings.empty())
        xml += "  " + settings + "\n";
    return xml + "</simulator>\n";
}

bool loadPrivateNetworkCluster(TestCluster& cluster, std::string& error)
{
    if (!loadTestCluster(cluster, error))
        return false;
    if (cluster.socketDirectory.empty()) {
        error = "the test cluster has no Unix-domain socket directory (its path is too long for a socket "
                "address): a server in a private network namespace cannot reach it";
        return false;
    }
    // PostgreSQL clients take a host that begins with a slash as a socket directory. The port
    // stays as it is, since it is part of the socket file's name.
    cluster.host = cluster.socketDirectory;
    return true;
}

bool PelorinServer::launch(const TestCluster& cluster, const std::string& ip, const std::vector<std::string>& args)
{
    // Written before the start because the server runs in this directory; settings must therefore
    // be filled in before launch. The empty port selects the cluster's own.
    dir.write("service_config.xml", serviceConfigXml(cluster, ip, "", settings));
    return child.start(pelorinCommand(PELORIN_BINARY, args), dir.path());
}

bool PelorinServer::waitRunning(double seconds)
{
    return child.waitForOut(kPelorinRunning, seconds);
}

bool PelorinServer::start(const TestCluster& cluster, const std::string& ip, const std::vector<std::string>& args,
                          double seconds)
{
    // A failed launch returns at once, without waiting out the seconds.
    return launch(cluster, ip, args) && waitRunning(seconds);
}

std::string PelorinServer::output()
{
    child.collectFor(0.2);
    // All standard output comes before all standard error, so the order between the two is lost.
    return child.out + child.err;
}

void PelorinServer::stop(double seconds)
{
    // The signal has to come first: a running server does not end by itself, and finish alone
    // would use up its time.
    child.signal(SIGTERM);
    child.finish(seconds);
}
