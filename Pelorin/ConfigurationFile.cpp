// Reading service_config.xml. The file in the working directory wins over
// the one in /etc, so a developer's or test's own file is always the one
// used. Settings are the verbatim text of the children of <simulator>.
#include "ConfigurationFile.h"

#include "CSLog.h"
#include "PSQLConfiguration.h"
#include "StartupSettings.h"
#include "VESODocumentLimits.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <boost/filesystem.hpp>
#include <boost/property_tree/ptree.hpp>
#include <boost/property_tree/xml_parser.hpp>

#include <cctype>
#include <cstdint>
#include <cstring>
#include <sstream>
#include <stdexcept>

std::string getConfigurationFilename()
{
    boost::system::error_code ec;
    boost::filesystem::file_status s = boost::filesystem::symlink_status("service_config.xml", ec);
    if (!ec && boost::filesystem::exists(s))
        return "service_config.xml";
    return "/etc/service_config.xml";
}

std::string queryInterfaceAddress(const std::string& name)
{
    int fd = socket(AF_INET, SOCK_DGRAM, 0);
    if (fd < 0)
        return "";
    struct ifreq request;
    std::memset(&request, 0, sizeof(request));
    std::strncpy(request.ifr_name, name.c_str(), IFNAMSIZ - 1); // at most 15 characters
    request.ifr_addr.sa_family = AF_INET;
    int rc = ioctl(fd, SIOCGIFADDR, &request);
    close(fd);
    if (rc != 0)
        return "";
    struct sockaddr_in address;
    std::memcpy(&address, &request.ifr_addr, sizeof(address));
    char text[INET_ADDRSTRLEN];
    if (inet_ntop(AF_INET, &address.sin_addr, text, sizeof(text)) == nullptr)
        return "";
    return text;
}

namespace {

namespace pt = boost::property_tree;

// The file's text. Only a regular file is read, and at most its limit: a
// FIFO would block start-up and a device such as /dev/zero would never
// end. Opened without blocking, so a FIFO is refused instead of waited on.
std::string readConfigurationText(const std::string& path)
{
    int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        throw pt::xml_parser_error("cannot open file", path, 0);
    struct stat s;
    if (fstat(fd, &s) != 0 || !S_ISREG(s.st_mode)) {
        close(fd);
        throw pt::xml_parser_error("not a regular file", path, 0);
    }
    std::string text;
    char buffer[4096];
    ssize_t n = 0;
    while (text.size() <= VESO_CONFIG_MAX_BYTES && (n = read(fd, buffer, sizeof(buffer))) > 0)
        text.append(buffer, (size_t)n);
    close(fd);
    if (n < 0)
        throw pt::xml_parser_error("cannot read file", path, 0);
    std::string reason;
    if (checkVESOXMLLimits(text, VESO_CONFIG_MAX_BYTES, reason) != 0)
        throw pt::xml_parser_error(reason, path, 0);
    return text;
}

// Parses as a read of the file by name would, with the same messages.
void parseConfiguration(const std::string& path, pt::ptree& tree)
{
    std::istringstream in(readConfigurationText(path));
    try {
        pt::read_xml(in, tree);
    } catch (const pt::xml_parser_error& e) {
        throw pt::xml_parser_error(e.message(), path, e.line());
    }
}

} // namespace

bool loadConfigurationFile(const std::string& path)
{
    VESO_LOG_SETTING("Using configuration file") << path;
    try {
        pt::ptree tree;
        parseConfiguration(path, tree);
        com_zir::psql::Configuration& db = com_zir::psql::Configuration::getInstance();
        db.dbname = tree.get<std::string>("simulator.database_name");
        VESO_LOG_SETTING("Database name set to") << db.dbname;
        db.hostname = tree.get<std::string>("simulator.database_host");
        VESO_LOG_SETTING("Database host set to") << db.hostname;
        int port = tree.get<int>("simulator.database_port");
        if (port < 1 || port > 65535)
            throw std::out_of_range("database_port " + std::to_string(port) + " is not a port (1 to 65535)");
        db.port = port;
        VESO_LOG_SETTING("Database port set to") << db.port;
        db.username = tree.get<std::string>("simulator.database_user");
        db.password = tree.get<std::string>("simulator.database_password");
        if (tree.get_child_optional("simulator.database_connect_timeout")) {
            int timeout = tree.get<int>("simulator.database_connect_timeout");
            if (timeout < 1)
                throw std::out_of_range("database_connect_timeout " + std::to_string(timeout) +
                                        " is not a positive number of seconds");
            db.connectTimeout = timeout;
        }
        if (tree.get_child_optional("simulator.database_statement_timeout")) {
            int timeout = tree.get<int>("simulator.database_statement_timeout");
            // The database takes it in milliseconds, as a 32-bit integer.
            if (timeout < 0 || timeout > INT32_MAX / 1000)
                throw std::out_of_range("database_statement_timeout " + std::to_string(timeout) +
                                        " is not a number of seconds from 0 to " + std::to_string(INT32_MAX / 1000));
            db.statementTimeout = timeout;
        }
        std::string interface = tree.get<std::string>("simulator.rest_net_interface", "eth0");
        std::string ip = tree.get<std::string>("simulator.coreservice_ip");
        if (ip == "auto")
            ip = queryInterfaceAddress(interface);
        if (ip.empty())
            ip = "127.0.0.1";
        unsigned numbers[4];
        if (obtainIPAddress(ip.c_str(), &seripint, numbers) != 0)
            VESO_LOG(WARNING) << ip << " Invalid IP. Default to ALL";
    } catch (const std::exception& e) {
        VESO_LOG(ERROR) << "Could not load configuration file: " << path << " error: " << e.what();
        return false;
    }
    return true;
}

namespace {

// One number of a dotted quad as "%u" reads it (blanks, then an optional
// sign, then decimal digits), but without its wrap-around: any value above
// 255, however many digits it has, is reported as 256. *text moves past
// it; false when there are no digits.
bool readOctet(const char** text, unsigned* value)
{
    const char* p = *text;
    while (std::isspace((unsigned char)*p))
        p++;
    bool negative = *p == '-';
    if (*p == '+' || *p == '-')
        p++;
    if (!std::isdigit((unsigned char)*p))
        return false;
    unsigned v = 0;
    for (; std::isdigit((unsigned char)*p); p++)
        if (v <= 255)
            v = v * 10 + (unsigned)(*p - '0');
    // "%u" negates a signed number modulo 2^32: only -0 stays in range.
    *value = v > 255 || (negative && v != 0) ? 256 : v;
    *text = p;
    return true;
}

} // namespace

int obtainIPAddress(const char* text, unsigned* address, unsigned* numbers)
{
    if (text == nullptr || address == nullptr) {
        VESO_WARN_INVALID();
        return -1;
    }
    unsigned n[4];
    const char* p = text;
    for (int i = 0; i < 4; i++) {
        if (i > 0 && *p++ != '.')
            return -1;
        if (!readOctet(&p, &n[i]) || n[i] > 255)
            return -1;
    }
    if (numbers != nullptr)
        std::memcpy(numbers, n, sizeof(n));
    *address = n[0] << 24 | n[1] << 16 | n[2] << 8 | n[3];
    return 0;
}
