// The build stamps as the build writes them (BuildInfo.cmake run on a git
// checkout of the test's own): the commit, with "-dirty" while a tracked
// file differs from it, and a file left untouched by a run that finds the
// same tree, so that a rebuild relinks nothing.
#include "TempDir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace {

std::string read(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

struct BuildStamp : ::testing::Test {
    void SetUp() override
    {
        dir.write("stamp.in", "@BUILD_COMMIT@ @BUILD_DATE@ @BUILD_TIME@\n");
        ASSERT_EQ(git("init -q -b main src && git -C src config user.email t@t && git -C src config user.name t"), 0);
        dir.write("src/tracked.txt", "one\n");
        ASSERT_EQ(git("-C src add tracked.txt && git -C src commit -q -m one"), 0);
        ASSERT_EQ(git("-C src rev-parse HEAD > head.txt"), 0);
        head = read(dir.file("head.txt")).substr(0, 40);
    }
    int git(const std::string& arguments) const
    {
        return std::system(("cd " + dir.path() + " && git " + arguments).c_str());
    }
    // The stamp's commit field after a run of the script.
    std::string stamp() const
    {
        const std::string command = std::string(PELORIN_CMAKE) + " -DSOURCE_DIR=" + dir.file("src") +
                                    " -DFALLBACK_EPOCH=0 -DIN=" + dir.file("stamp.in") + " -DOUT=" +
                                    dir.file("stamp.out") + " -P " + PELORIN_BUILD_INFO_SCRIPT;
        if (std::system(command.c_str()) != 0)
            return "script failed";
        const std::string text = read(dir.file("stamp.out"));
        return text.substr(0, text.find(' '));
    }
    long long modified() const
    {
        struct stat st {};
        stat(dir.file("stamp.out").c_str(), &st);
        return (long long)st.st_mtim.tv_sec * 1000000000LL + st.st_mtim.tv_nsec;
    }

    TempDir dir;
    std::string head;
};

TEST_F(BuildStamp, MarksATreeThatDiffersFromItsCommitAndRewritesOnlyOnAChange)
{
    ASSERT_EQ(head.size(), 40u);
    EXPECT_EQ(stamp(), head);
    const long long clean = modified();
    EXPECT_EQ(stamp(), head);
    EXPECT_EQ(modified(), clean) << "the same tree must leave the stamp file as it was";

    // A file git does not track leaves the tree the commit's.
    dir.write("src/scratch.cpp", "int main() {}\n");
    EXPECT_EQ(stamp(), head);

    // Changed, then staged: either way the tree is not the commit's.
    dir.write("src/tracked.txt", "two\n");
    EXPECT_EQ(stamp(), head + "-dirty");
    ASSERT_EQ(git("-C src add tracked.txt"), 0);
    EXPECT_EQ(stamp(), head + "-dirty");
    const long long dirty = modified();
    EXPECT_EQ(stamp(), head + "-dirty");
    EXPECT_EQ(modified(), dirty);

    // Committed, the tree is clean again, at the new commit.
    ASSERT_EQ(git("-C src commit -q -m two && git -C src rev-parse HEAD > head.txt"), 0);
    EXPECT_EQ(stamp(), read(dir.file("head.txt")).substr(0, 40));
}

} // namespace
