// A scratch directory under /tmp for one test, removed with its contents
// when the object goes.
#pragma once

#include <string>

class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return mPath; }
    // path()/name
    std::string file(const std::string& name) const { return mPath + "/" + name; }
    // Writes text to path()/name with the given mode; returns the full path.
    std::string write(const std::string& name, const std::string& text, unsigned mode = 0600) const;

private:
    std::string mPath;
};
