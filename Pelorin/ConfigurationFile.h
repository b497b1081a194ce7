// The configuration file service_config.xml: where it is found, the
// database settings it fills, the server's own address it gives, and the
// dotted-quad reader that the command line shares.
#pragma once

#include <string>

// "service_config.xml" when anything of that name is in the working
// directory, else "/etc/service_config.xml".
std::string getConfigurationFilename();

// Reads the file into the database configuration and seripint; false after
// the ERROR record when the file cannot be read or lacks a required
// setting. Never throws, and never logs the user or the password.
bool loadConfigurationFile(const std::string& path);

// Reads "a.b.c.d" (leading blanks allowed, anything after d ignored) into
// *address in host order and the four numbers into numbers[0..3]; 0, or -1
// with *address unchanged.
int obtainIPAddress(const char* text, unsigned* address, unsigned* numbers);

// The IPv4 address of the network interface name as a dotted quad; empty
// when the interface does not exist or has no address.
std::string queryInterfaceAddress(const std::string& name);
