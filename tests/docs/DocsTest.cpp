// The pages of docs/ checked against the tree as it is when the test runs
// (the checks are in DocsCheck.h): every function a page names with its
// file is defined in that file, every name it gives in backticks is a word
// of the code, and no page gives a line number; each road table's steps
// name their functions, and each step's function calls the function it
// lands in and goes on from where the step before it landed; every call
// comment `// -> target (file)` names a function its file defines and
// stands at a call that can reach it; the threads page lists exactly the
// thread names the code gives, each with the function that starts it and
// the body it starts; and the library page is the stack that
// tests/LibraryStack.cmake computes. Each failure names the page's entry or
// the code's comment that went stale.
#include "DocsCheck.h"
#include "DocsPages.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>

namespace {

const std::string kRoot = PELORIN_SOURCE_DIR;

// The fixture tree of the checks' own test holds stale pages and sources
// on purpose.
const Docs& docs()
{
    static const Docs d(kRoot,
                        {"docs/data-path.md", "docs/threads.md", "docs/admission.md", "docs/data-path-measurements.md",
                         "docs/layers.md"},
                        {"tests/docs/fixture"}, {"docs/data-path-measurements.md"});
    return d;
}

std::string readPage(const std::string& page)
{
    std::ifstream in(kRoot + "/" + page);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void expectNone(const Findings& findings)
{
    for (const std::string& f : findings)
        ADD_FAILURE() << f;
}

TEST(DocsPages, NameFunctionsTheirFilesDefine)
{
    expectNone(namesDefinedInTheirFiles(docs()));
}

TEST(DocsPages, NameOnlyFilesAndFoldersThatExist)
{
    expectNone(pathsThatExist(docs()));
}

TEST(DocsPages, GiveNoLineNumbers)
{
    expectNone(lineNumbers(docs()));
}

TEST(DocsPages, NameOnlyWordsOfTheCode)
{
    expectNone(proseNamesInTheCode(docs()));
}

TEST(DocsPages, RoadStepsNameTheirFunctionsAndFiles)
{
    expectNone(roadStepsNamed(docs()));
}

TEST(DocsPages, RoadStepsCallTheNextStep)
{
    expectNone(roadStepsCallTheNext(docs()));
}

TEST(CallComments, NameFunctionsTheirFilesDefine)
{
    expectNone(callCommentTargetsDefined(docs()));
}

TEST(CallComments, StandAtCallsThatReachTheirTargets)
{
    expectNone(callCommentsAtCalls(docs()));
}

TEST(CallComments, MarkEveryRoadStepThroughAPointer)
{
    expectNone(roadPointerStepsMarked(docs()));
}

TEST(ThreadsPage, ListsExactlyTheThreadsTheCodeNames)
{
    expectNone(threadsListedWithStarters(docs()));
}

TEST(ThreadsPage, NamesTheBodyEachStarterPasses)
{
    expectNone(threadBodiesAsStarted(docs()));
}

// ---- the library stack ----

struct Floor {
    int floor;
    std::set<std::string> links;
    int line; // on the page; 0 for the computed stack
};

std::string setText(const std::set<std::string>& s)
{
    std::string out;
    for (const std::string& e : s)
        out += (out.empty() ? "" : ", ") + e;
    return out.empty() ? "nothing" : out;
}

TEST(LayersPage, IsTheStackTheLayeringTestComputes)
{
    const std::string scratch = DOCS_SCRATCH;
    const std::string command = std::string("\"") + PELORIN_CMAKE + "\" -DSOURCE_DIR=\"" + kRoot + "\" -DSCRATCH=\"" +
                                scratch + "\" -P \"" + kRoot + "/tests/LibraryStack.cmake\" 2>&1";
    FILE* p = popen(command.c_str(), "r");
    ASSERT_NE(p, nullptr);
    std::string output;
    char chunk[4096];
    for (size_t n; (n = fread(chunk, 1, sizeof(chunk), p)) > 0;)
        output.append(chunk, n);
    ASSERT_EQ(pclose(p), 0) << "tests/LibraryStack.cmake failed:\n" << output;

    std::map<std::string, Floor> computed;
    static const std::regex floorLine(R"(-- floor ([0-9]+): (pelorin_[A-Za-z0-9_]+):([^\n]*))");
    for (std::sregex_iterator it(output.begin(), output.end(), floorLine), end; it != end; ++it) {
        Floor f{std::stoi((*it)[1]), {}, 0};
        std::istringstream links((*it)[3].str());
        for (std::string l; links >> l;)
            f.links.insert(l);
        computed[(*it)[2]] = f;
    }
    ASSERT_FALSE(computed.empty()) << "tests/LibraryStack.cmake printed no floors:\n" << output;

    const std::string page = "docs/layers.md";
    std::map<std::string, Floor> listed;
    for (const Table& t : tables(readPage(page))) {
        if (t.column("floor") != 0)
            continue;
        const int library = t.column("library");
        const int folder = t.column("folder");
        const int links = t.column("links");
        ASSERT_TRUE(library >= 0 && folder >= 0 && links >= 0) << page << ": the floor table wants the columns "
                                                                          "library, folder and links";
        for (const TableRow& r : t.rows) {
            const std::string at = page + " line " + std::to_string(r.line);
            if (r.cells.size() <= (size_t)links) {
                ADD_FAILURE() << at << ": a row of fewer cells than the header";
                continue;
            }
            const std::vector<std::string> names = backticked(r.cells[(size_t)library]);
            if (names.size() != 1) {
                ADD_FAILURE() << at << ": the library cell names no one library";
                continue;
            }
            const std::string& lib = names[0];
            Floor f{std::atoi(r.cells[0].c_str()), {}, r.line};
            for (const std::string& l : backticked(r.cells[(size_t)links]))
                f.links.insert(l);
            if (!listed.emplace(lib, f).second)
                ADD_FAILURE() << at << ": `" << lib << "` is listed twice";
            const std::vector<std::string> folders = backticked(r.cells[(size_t)folder]);
            std::ifstream lists(kRoot + "/" + (folders.empty() ? "" : folders[0]) + "CMakeLists.txt");
            std::ostringstream s;
            s << lists.rdbuf();
            if (folders.empty() || !std::regex_search(s.str(), std::regex("add_library\\(\\s*" + lib + "\\b")))
                ADD_FAILURE() << at << ": `" << lib << "` is not built by the CMakeLists.txt of "
                              << (folders.empty() ? "the folder the row leaves out" : folders[0]);
        }
    }
    for (const auto& [lib, f] : computed) {
        const auto it = listed.find(lib);
        if (it == listed.end()) {
            ADD_FAILURE() << page << " leaves out `" << lib << "`, floor " << f.floor << ", which links "
                          << setText(f.links);
            continue;
        }
        const std::string at = page + " line " + std::to_string(it->second.line);
        if (it->second.floor != f.floor)
            ADD_FAILURE() << at << ": `" << lib << "` stands on floor " << f.floor << ", not " << it->second.floor;
        if (it->second.links != f.links)
            ADD_FAILURE() << at << ": `" << lib << "` links " << setText(f.links) << ", not "
                          << setText(it->second.links);
    }
    for (const auto& [lib, f] : listed)
        if (computed.count(lib) == 0)
            ADD_FAILURE() << page << " line " << f.line << ": `" << lib << "` is no library of the link graph";
}

} // namespace
