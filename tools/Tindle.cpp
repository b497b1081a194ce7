// Tindle: a command-line test client that subscribes to the parameters
// named on its command line and prints every value and scenario event the
// server sends for ten minutes, reconnecting by itself when the server goes
// away; then it unsubscribes and ends.
#include "AppClient.h"
#include "ParameterDisplay.h"
#include "ToolArguments.h"

#include <chrono>
#include <iostream>
#include <thread>
#include <vector>

namespace {

using com_zir::AppClient;
using com_zir::CSClient;

constexpr int kRunSeconds = 600;
constexpr int32_t kWaveRate = 1; // a 12 ms period
constexpr int32_t kPlainRate = 2;

void showHelp()
{
    std::cout << "Syntax: [IP Address] [-help] [-?] [-wave] <parameter name> [parameter name]" << std::endl;
}

// Returns the exit status 1 so that main can end with it directly, both for an empty command line
// and for one that holds nothing but options.
int noParameter()
{
    std::cerr << "No parameter specified. At least one parameter name is required" << std::endl;
    showHelp();
    return 1;
}

} // namespace

int main(int argc, char** argv)
{
    std::cout << "SDK Version: " << CSClient::getClientVersion() << std::endl;
    if (argc < 2)
        return noParameter();
    std::string address = "127.0.0.1";
    bool wave = false;
    int first = 1;
    // Options come first: the loop stops at the first argument classified as ARG_OTHER and leaves
    // its index in first. With "-wave HR RR", argc is 4 and first ends as 2, so two names follow.
    // Whatever comes after that point is taken as a name, even if it begins with a dash.
    for (; first < argc; first++) {
        const std::string arg = tools::lowered(argv[first]);
        // Tested before classifyArgument, which knows nothing of this option and would return
        // ARG_UNKNOWN for its leading dash, ending the run.
        if (arg == "-wave") {
            std::cout << "Wave mode enable, subscription at fixed 12ms" << std::endl;
            wave = true;
            continue;
        }
        const tools::ArgumentKind kind = tools::classifyArgument(arg);
        // Help does not end the run; the options after it are still read. Given alone, it leads to
        // the missing-name error below and status 1.
        if (kind == tools::ARG_HELP) {
            showHelp();
        } else if (kind == tools::ARG_ADDRESS) {
            std::cout << "IP specified to: " << arg << std::endl;
            address = arg;
        } else if (kind == tools::ARG_UNKNOWN) {
            std::cerr << "Unknown argument: " << argv[first] << std::endl;
            showHelp();
            return 1;
        } else {
            break;
        }
    }
    if (first == argc)
        return noParameter();

    std::vector<CSClient::InputDef> inputs;
    for (int i = first; i < argc; i++) {
        std::cout << "Subscribing for " << argv[i] << std::endl;
        // Uses argv rather than the lowered copy, so the name keeps the case it was typed in. One
        // rate applies to all the names.
        inputs.push_back({argv[i], CSClient::TYPE_FLOAT, wave ? kWaveRate : kPlainRate});
    }

    // Outlives the client, whose main thread calls it until the end.
    ParameterDisplay display;
    // Declared after display and therefore destroyed before it, which also covers the early
    // returns below that skip removeCallbackInterface.
    AppClient client(1);
    if (client.open(address, tools::SERVER_PORT) != CSClient::SUCCESS) {
        std::cerr << "Failed to open connection. Exiting." << std::endl;
        return 1;
    }
    // The result is not checked: a server that is not ready within this wait does not end the run
    // here.
    client.waitForConnectionState(CSClient::READY, 2);
    client.startKeepAlive();
    // Attached before the registration so that display is already in place when confirmations and
    // first values arrive. Connection changes before this point are not printed.
    if (!client.addCallbackInterface(&display)) {
        std::cerr << "Error adding callback!" << std::endl;
        return 1;
    }
    std::cout << "Registering Parameters..." << std::endl;
    const CSClient::Result registered = client.registerInputParameters(inputs);
    if (registered != CSClient::SUCCESS) {
        std::cerr << "Could not subscribe to the parameters. Exiting. " << registered << std::endl;
        return 1;
    }
    // Also unchecked, so a name still unconfirmed after the wait does not stop the others from
    // being shown.
    client.waitForInputsToBeRegistered(2);
    // This thread only waits from here; the printing happens in the callbacks made by the client.
    std::this_thread::sleep_for(std::chrono::seconds(kRunSeconds));

    std::cout << "Cleanup and stopping...." << std::flush;
    client.stopKeepAlive();
    client.unregisterAllInputParameters();
    // Detached after the unregistration but before close, so display does not report the final
    // disconnection.
    client.removeCallbackInterface(&display);
    client.close();
    return 0;
}
