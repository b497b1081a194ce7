// Scratch directories for tests.
#include "TempDir.h"

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>

TempDir::TempDir()
{
    // A writable array, because mkdtemp replaces the X characters in place with the unique name.
    char pattern[] = "/tmp/pelorin-test.XXXXXX";
    if (mkdtemp(pattern) == nullptr)
        throw std::runtime_error("mkdtemp failed");
    mPath = pattern;
}

TempDir::~TempDir()
{
    std::error_code ec;
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::filesystem::remove_all(mPath, ec);
}

std::string TempDir::write(const std::string& name, const std::string& text, unsigned mode) const
{
    std::string p = file(name);
    {
        std::ofstream out(p, std::ios::binary | std::ios::trunc);
        out << text;
    }
    // The block above has closed the stream, so the text is written out by now; chmod sets the
    // mode regardless of the umask.
    chmod(p.c_str(), mode);
    return p;
}
