// Start-up settings and the command line. An option that takes a value
// uses the next argument unless that one starts with '-': then the option is
// dropped and the next argument is examined as an option itself. Invalid
// values never stop the server; they are reported and the setting stays.
#include "StartupSettings.h"

#include "ConfigurationFile.h"

#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

int xbarid;
char hname[PELORIN_HNAME_SIZE];
uint32_t seripint;
uint32_t seradvipint;
uint32_t grpipint;
uint32_t rhmipint;
uint32_t rhmadvipint;
int portbase;
int ncport;
uint16_t serport;
uint16_t infoport;
int rhmport;
uint16_t grpport;
uint16_t xbargrpport;
int csadvport;
int setype;
bool sePulseDetectReport;

namespace {

void derivePorts()
{
    // The base is not range-checked; unsigned sums keep an odd base defined.
    ncport = (int)((unsigned)portbase + 57u);
    serport = (uint16_t)((unsigned)portbase + 60u);
    infoport = (uint16_t)((unsigned)portbase + 70u);
    rhmport = (int)((unsigned)portbase + 80u);
}

// An int read like "%d": blanks, an optional sign, digits; what follows is
// ignored. Out-of-range values saturate.
bool readDecimal(const char* text, long* value)
{
    char* end = nullptr;
    long v = std::strtol(text, &end, 10);
    if (end == text)
        return false;
    if (v > INT_MAX)
        v = INT_MAX;
    if (v < INT_MIN)
        v = INT_MIN;
    *value = v;
    return true;
}

struct AddressOption {
    const char* option;
    uint32_t* setting;
    const char* setText;
    const char* invalidText; // null: an invalid value is not reported
};

const AddressOption addressOptions[] = {
    {"-serip", &seripint, " IP is set to ", " Invalid IP. Default to ALL"},
    {"-seradvip", &seradvipint, " Advertise IP is set to ", nullptr},
    {"-grpip", &grpipint, " Group Multicast IP is set to ", " Invalid IP. Default to ALL"},
    {"-rhmip", &rhmipint, " RHM Server IP is set to ", " Invalid RHM Server IP. Default to ALL"},
    {"-rhmadvip", &rhmadvipint, " RHM Server Advertise IP is set to ", " Invalid RHM Advertise Server IP."},
};

// Applies an option with its value; false when the value is an invalid
// address, so that the value is examined next as an option of its own.
bool applyValueOption(const char* option, const char* value)
{
    if (std::strcmp(option, "-csid") == 0) {
        long id = 0;
        readDecimal(value, &id);
        xbarid = (int)id;
        if (id < 1 || id > 32767) {
            VESO_LOG(WARNING) << "Pelorin Invalid core service ID. Default to 1";
            xbarid = 1;
        }
        return true;
    }
    if (std::strcmp(option, "-csname") == 0) {
        std::strncpy(hname, value, sizeof(hname) - 1);
        hname[sizeof(hname) - 1] = '\0';
        return true;
    }
    for (const AddressOption& a : addressOptions) {
        if (std::strcmp(option, a.option) != 0)
            continue;
        unsigned n[4];
        if (obtainIPAddress(value, a.setting, n) != 0) {
            if (a.invalidText != nullptr)
                VESO_LOG(WARNING) << "Pelorin" << a.invalidText;
            return false;
        }
        VESO_LOG(INFO) << "Pelorin" << a.setText << n[0] << "." << n[1] << "." << n[2] << "." << n[3];
        return true;
    }
    if (std::strcmp(option, "-portbase") == 0) {
        long base = 0;
        bool read = readDecimal(value, &base);
        if (read)
            portbase = (int)base;
        if (read || portbase % 100 == 0) {
            derivePorts();
            VESO_LOG(INFO) << "Port Setting: info (" << infoport << ")  server (" << serport
                           << ") client connection (" << ncport << ") rhm (" << rhmport;
        }
        return true;
    }
    // -trace
    com_zir::CSLog::setTraceFilter((uint64_t)std::strtoull(value, nullptr, 0));
    return true;
}

bool takesValue(const char* option)
{
    static const char* const withValue[] = {"-csid",  "-csname", "-serip",    "-seradvip", "-grpip",
                                            "-rhmip", "-rhmadvip", "-portbase", "-trace"};
    for (const char* o : withValue)
        if (std::strcmp(option, o) == 0)
            return true;
    return false;
}

} // namespace

uint32_t getSimulatorModuleId(SESimulatorType)
{
    return 0x6ff;
}

void setStartupDefaults()
{
    xbarid = 1;
    seripint = 0;
    seradvipint = 0;
    grpipint = (239u << 24) | 123u; // 239.0.0.123
    rhmipint = 0;
    rhmadvipint = 0;
    portbase = 55500;
    derivePorts();
    grpport = 55558;
    xbargrpport = 55549;
    csadvport = 55590;
    setype = 0;
    sePulseDetectReport = true;
    Debug_Level = 0;
    std::memset(hname, 0, sizeof(hname));
    // A host name that fills the array comes back without its terminator.
    if (gethostname(hname, sizeof(hname)) != 0)
        hname[0] = '\0';
    hname[sizeof(hname) - 1] = '\0';
}

void parseStartupOptions(int argc, char** argv)
{
    int i = 1;
    while (i < argc) {
        const char* option = argv[i];
        if (takesValue(option)) {
            if (i + 1 >= argc)
                break;
            const char* value = argv[i + 1];
            if (value[0] == '-')
                i += 1;
            else
                i += applyValueOption(option, value) ? 2 : 1;
            continue;
        }
        if (std::strcmp(option, "-nocolour") == 0 || std::strcmp(option, "-nocolor") == 0)
            com_zir::CSLog::useColours(false);
        else if (std::strcmp(option, "-noefield") == 0)
            sePulseDetectReport = false;
        i++;
    }
    if (hname[0] == '\0')
        std::snprintf(hname, sizeof(hname), "VESO CoreService %X", (unsigned)xbarid);
}
