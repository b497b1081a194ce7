// Marlock: a command-line test client that writes values into the running
// scenario: it finds the active scenario, registers each named parameter
// as an output, publishes the value given for it (plainly, or as an
// override when the value begins with '!'), then unregisters and ends.
// Every pair is checked before anything is published: a name that is none,
// a name left without a value or a value that is not a finite decimal
// number ends the run with status 1 and nothing published. A name the
// server does not confirm, or a publication that fails, ends it with status
// 1 too, after the pairs before it.
#include "AppClient.h"
#include "ToolArguments.h"

#include <chrono>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <iostream>
#include <thread>
#include <vector>

namespace {

using com_zir::AppClient;
using com_zir::CSClient;

constexpr unsigned kReadySeconds = 5;
constexpr unsigned kRegisterSeconds = 4;

void showHelp()
{
    std::cout << "Syntax: [IP Address] [-help] [-?] <parameter name> [#]<parameter value> "
                 "[<parameter name> [!]<parameter value>]"
              << std::endl;
}

const char* modeSuffix(uint32_t mode)
{
    switch (mode) {
    case AppClient::MODE_STOPPED: return " (STOP)";
    case AppClient::MODE_LOADED: return " (LOADED)";
    case AppClient::MODE_PAUSED: return " (PAUSED)";
    case AppClient::MODE_PLAYING: return " (PLAY)";
    case AppClient::MODE_PLAYING_4X: return " (PLAY X 4)";
    case AppClient::MODE_PLAYING_8X: return " (PLAY X 8)";
    default: return "";
    }
}

void pauseOneSecond()
{
    std::this_thread::sleep_for(std::chrono::seconds(1));
}

// A value as typed: an optional '!' (an override) or '#' (a plain value),
// then a finite decimal number that strtof reads whole.
struct Value {
    bool override = false;
    float number = 0.0f;
};

// A name and its value, as checked.
struct Pair {
    std::string name;
    Value value;
};

// Whether the text, after the blanks strtof skips, is written in decimal:
// strtof also reads hexadecimal ("0x10" would publish 16), which is no
// decimal number.
bool decimal(const char* text)
{
    while (std::isspace((unsigned char)*text))
        text++;
    if (*text == '+' || *text == '-')
        text++;
    return !(text[0] == '0' && (text[1] == 'x' || text[1] == 'X'));
}

bool readValue(const std::string& text, Value& value)
{
    const bool marked = !text.empty() && (text[0] == '!' || text[0] == '#');
    const char* number = text.c_str() + (marked ? 1 : 0);
    if (*number == '\0' || !decimal(number))
        return false;
    char* end = nullptr;
    const float f = std::strtof(number, &end);
    if (*end != '\0' || !std::isfinite(f))
        return false;
    value.override = marked && text[0] == '!';
    value.number = f;
    return true;
}

// Every pair, read before anything is published: a value that is not a
// number must not reach the patient as some other number, and a run that
// publishes part of what it was given helps nobody. A name is what the
// library can carry (1 to CSClient::MAX_ID_LENGTH characters). False, with
// the line on standard error (and the usage text for a name without a
// value), for the first pair that is not one.
bool readPairs(int argc, char** argv, int first, std::vector<Pair>& pairs)
{
    for (int i = first; i < argc; i += 2) {
        const std::string name = argv[i];
        if (name.empty() || name.size() > CSClient::MAX_ID_LENGTH) {
            std::cerr << "Not a parameter name: '" << name << "'. Nothing published." << std::endl;
            return false;
        }
        if (i + 1 >= argc) {
            std::cerr << "No value for " << name << ". Nothing published." << std::endl;
            showHelp();
            return false;
        }
        Pair p{name, {}};
        if (!readValue(argv[i + 1], p.value)) {
            std::cerr << "Not a number for " << name << ": '" << argv[i + 1] << "'. Nothing published." << std::endl;
            return false;
        }
        pairs.push_back(p);
    }
    return true;
}

// Registers the name as an output unless it is one already, and publishes
// the value; false when the run should end here.
bool publish(AppClient& client, const Pair& pair)
{
    const std::string& name = pair.name;
    const Value& value = pair.value;
    if (!client.isOutputParameterRegistered(name)) {
        std::cout << "Subscribing for " << name << std::endl;
        client.registerOutputParameter({name, CSClient::TYPE_FLOAT});
        if (!client.waitForOutputsToBeRegistered(kRegisterSeconds)) {
            std::cerr << "Fail to register: " << name << std::endl;
            return false;
        }
    } else {
        pauseOneSecond();
    }
    CSClient::Parameter p;
    p.id = name;
    p.value.f = value.number;
    p.type = CSClient::TYPE_FLOAT;
    const CSClient::Result r = value.override ? client.publishOverrideParameter(p) : client.publishParameter(p);
    if (r != CSClient::SUCCESS) {
        std::cerr << "Error publishing parameter '" << name << "' (" << r << "). Leaving now." << std::endl;
        return false;
    }
    std::cout << "Published " << name << (value.override ? " with override value " : " with value ") << value.number
              << std::endl;
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    std::cout << "SDK Version: " << CSClient::getClientVersion() << std::endl;
    std::string address = "127.0.0.1";
    int first = 1;
    for (; first < argc; first++) {
        const std::string arg = tools::lowered(argv[first]);
        const tools::ArgumentKind kind = tools::classifyArgument(arg);
        if (kind == tools::ARG_HELP) {
            showHelp();
            std::cout << "(for parameter values ! means override)" << std::endl;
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

    std::vector<Pair> pairs;
    if (!readPairs(argc, argv, first, pairs))
        return 1;

    AppClient client(1);
    if (client.open(address, tools::SERVER_PORT) != CSClient::SUCCESS ||
        !client.waitForConnectionState(CSClient::READY, kReadySeconds)) {
        std::cerr << "Failed to open connection. Exiting." << std::endl;
        return 1;
    }
    std::cout << "Connected." << std::endl;
    const AppClient::ActiveSce sce = client.getActiveSce();
    if (sce.simId == 0) {
        std::cerr << "No SCEs running. Exiting." << std::endl;
        return 1;
    }
    std::cout << "Found SCE " << sce.sceId << " running. Using id: " << sce.simId << modeSuffix(sce.mode)
              << std::endl;

    bool published = true;
    for (size_t i = 0; i < pairs.size() && published; i++)
        published = publish(client, pairs[i]);
    pauseOneSecond();
    client.unregisterAllOutputParameters();
    client.close();
    return published ? 0 : 1;
}
