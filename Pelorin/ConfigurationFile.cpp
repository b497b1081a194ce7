// Reading service_config.xml. The file in the working directory wins over
// the one in /etc, so a developer's or test's own file is always the one
// used. Settings are the verbatim text of the children of <simulator>.
#include "ConfigurationFile.h"

#include "CSLog.h"
#include "PSQLConfiguration.h"
#include "StartupSettings.h"

#include <arpa/inet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <boost/filesystem.hpp>
#include <boost/property_tree/ptree.hpp>
#include <boost/property_tree/xml_parser.hpp>

#include <cstdio>
#include <cstring>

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

bool loadConfigurationFile(const std::string& path)
{
    namespace pt = boost::property_tree;
    VESO_LOG_SETTING("Using configuration file") << path;
    try {
        pt::ptree tree;
        pt::read_xml(path, tree);
        com_zir::psql::Configuration& db = com_zir::psql::Configuration::getInstance();
        db.dbname = tree.get<std::string>("simulator.database_name");
        VESO_LOG_SETTING("Database name set to") << db.dbname;
        db.hostname = tree.get<std::string>("simulator.database_host");
        VESO_LOG_SETTING("Database host set to") << db.hostname;
        db.port = tree.get<int>("simulator.database_port");
        VESO_LOG_SETTING("Database port set to") << db.port;
        db.username = tree.get<std::string>("simulator.database_user");
        db.password = tree.get<std::string>("simulator.database_password");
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

int obtainIPAddress(const char* text, unsigned* address, unsigned* numbers)
{
    if (text == nullptr || address == nullptr) {
        VESO_WARN_INVALID();
        return -1;
    }
    unsigned n[4];
    if (std::sscanf(text, "%u.%u.%u.%u", &n[0], &n[1], &n[2], &n[3]) != 4)
        return -1;
    if (numbers != nullptr)
        std::memcpy(numbers, n, sizeof(n));
    for (unsigned v : n)
        if (v > 255)
            return -1;
    *address = n[0] << 24 | n[1] << 16 | n[2] << 8 | n[3];
    return 0;
}
