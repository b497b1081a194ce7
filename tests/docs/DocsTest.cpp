// The pages of docs/ checked against the tree as it is when the test runs:
// every function a page names with its file is defined in that file, every
// step of the two road tables names its function and file, and a step
// through a pointer is marked by a call comment where it is made; no page
// gives a line number; every call comment `// -> target (file)` names a
// function that file defines; the threads page lists exactly the thread
// names the code gives, each with the function that starts it; and the
// library page is the stack that tests/LibraryStack.cmake computes. Each
// failure names the page's entry or the code's comment that went stale.
#include "SourceTree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>

namespace fs = std::filesystem;

namespace {

const std::string kRoot = PELORIN_SOURCE_DIR;

const SourceTree& tree()
{
    static const SourceTree t(kRoot);
    return t;
}

std::string readPage(const std::string& page)
{
    std::ifstream in(kRoot + "/" + page);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string trim(const std::string& s)
{
    const size_t b = s.find_first_not_of(" \t");
    const size_t e = s.find_last_not_of(" \t");
    return b == std::string::npos ? "" : s.substr(b, e - b + 1);
}

// ---- pages ----

struct PageLine {
    int number;
    std::string text;
    std::string heading; // the nearest heading above, without its marks
};

std::vector<PageLine> pageLines(const std::string& text)
{
    std::vector<PageLine> lines;
    std::istringstream in(text);
    std::string line;
    std::string heading;
    int number = 0;
    while (std::getline(in, line)) {
        number++;
        if (!line.empty() && line[0] == '#')
            heading = trim(line.substr(line.find_first_not_of('#')));
        lines.push_back({number, line, heading});
    }
    return lines;
}

std::vector<std::string> cells(const std::string& row)
{
    std::vector<std::string> out;
    std::string t = trim(row);
    if (t.size() < 2 || t.front() != '|')
        return out;
    t = t.substr(1, t.back() == '|' ? t.size() - 2 : t.size() - 1);
    std::istringstream in(t);
    std::string cell;
    while (std::getline(in, cell, '|'))
        out.push_back(trim(cell));
    return out;
}

struct TableRow {
    int line;
    std::vector<std::string> cells;
};

struct Table {
    std::string heading;
    std::vector<std::string> header;
    std::vector<TableRow> rows;
    int column(const std::string& name) const
    {
        for (size_t i = 0; i < header.size(); i++)
            if (header[i] == name)
                return (int)i;
        return -1;
    }
};

std::vector<Table> tables(const std::string& text)
{
    std::vector<Table> out;
    const std::vector<PageLine> lines = pageLines(text);
    for (size_t i = 0; i < lines.size(); i++) {
        if (cells(lines[i].text).empty() || i + 1 >= lines.size() ||
            lines[i + 1].text.find("---") == std::string::npos)
            continue;
        Table t{lines[i].heading, cells(lines[i].text), {}};
        size_t j = i + 2;
        for (; j < lines.size() && !cells(lines[j].text).empty(); j++)
            t.rows.push_back({lines[j].number, cells(lines[j].text)});
        out.push_back(std::move(t));
        i = j;
    }
    return out;
}

std::vector<std::string> backticked(const std::string& cell)
{
    std::vector<std::string> out;
    static const std::regex quoted("`([^`]+)`");
    for (std::sregex_iterator it(cell.begin(), cell.end(), quoted), end; it != end; ++it)
        out.push_back((*it)[1]);
    return out;
}

// A function or table a page names with its file or folder:
// "`name` (`path`)" or "`name` in `path`".
struct NamedPair {
    std::string name;
    std::string path;
    size_t offset;
};

bool looksLikePath(const std::string& s)
{
    static const std::regex path(R"([A-Za-z0-9_.+-]+(/[A-Za-z0-9_.+-]+)*/?)");
    return std::regex_match(s, path) && (s.find('/') != std::string::npos || fs::path(s).has_extension());
}

std::vector<NamedPair> namedPairs(const std::string& text)
{
    std::vector<NamedPair> out;
    static const std::regex pair(R"(`([A-Za-z_~][A-Za-z0-9_:~]*)`\s+(?:\(`([^`]+)`\)|in\s+`([^`]+)`))");
    for (std::sregex_iterator it(text.begin(), text.end(), pair), end; it != end; ++it) {
        const std::string path = (*it)[2].matched ? (*it)[2].str() : (*it)[3].str();
        if (looksLikePath(path))
            out.push_back({(*it)[1], path, (size_t)it->position(0)});
    }
    return out;
}

// Where on a page an entry stands, for a failure's message.
std::string placeOnPage(const std::string& page, const std::string& text, size_t offset)
{
    const int line = lineAt(text, offset);
    const std::vector<PageLine> lines = pageLines(text);
    const PageLine& l = lines[(size_t)line - 1];
    std::string where = page + " line " + std::to_string(line) + " (\"" + l.heading + "\"";
    const std::vector<std::string> row = cells(l.text);
    if (!row.empty()) {
        // The table's header is the first row of the run of rows above.
        size_t top = (size_t)line - 1;
        while (top > 0 && !cells(lines[top - 1].text).empty())
            top--;
        const std::vector<std::string> header = cells(lines[top].text);
        where += ", " + (header.empty() ? std::string("row") : header[0]) + " " + row[0];
    }
    return where + ")";
}

// "" when the path names a source file or folder that defines the name, else
// what is wrong.
std::string checkNamed(const std::string& name, const std::string& named)
{
    // A benchmark program goes by the name of its one source file.
    const bool program = !fs::exists(kRoot + "/" + named) && fs::exists(kRoot + "/" + named + ".cpp");
    const std::string path = program ? named + ".cpp" : named;
    if (!fs::exists(kRoot + "/" + path))
        return path + " is no file or folder of the tree";
    if (path.back() == '/') {
        for (const SourceFile& f : tree().files())
            if (f.path.rfind(path, 0) == 0 && f.path.find('/', path.size()) == std::string::npos &&
                definesName(f, name))
                return "";
        return "no file of " + path + " defines `" + name + "`";
    }
    const SourceFile* f = tree().find(path);
    if (f == nullptr)
        return path + " is not a C++ source file";
    return definesName(*f, name) ? "" : "`" + name + "` is not defined in " + path;
}

const std::vector<std::string> kPagesWithNames = {"docs/data-path.md", "docs/threads.md",
                                                  "docs/data-path-measurements.md", "docs/layers.md"};

TEST(DocsPages, NameFunctionsTheirFilesDefine)
{
    for (const std::string& page : kPagesWithNames) {
        const std::string text = readPage(page);
        ASSERT_FALSE(text.empty()) << page << " cannot be read";
        for (const NamedPair& p : namedPairs(text)) {
            const std::string wrong = checkNamed(p.name, p.path);
            if (!wrong.empty())
                ADD_FAILURE() << placeOnPage(page, text, p.offset) << ": " << wrong;
        }
    }
}

TEST(DocsPages, NameOnlyFilesAndFoldersThatExist)
{
    static const std::regex quotedPath("`([A-Za-z0-9_.+-]+/[A-Za-z0-9_./+-]*)`");
    for (const std::string& page : kPagesWithNames) {
        const std::string text = readPage(page);
        for (std::sregex_iterator it(text.begin(), text.end(), quotedPath), end; it != end; ++it) {
            // A benchmark program goes by the name of its one source file.
            const std::string path = kRoot + "/" + (*it)[1].str();
            if (!fs::exists(path) && !fs::exists(path + ".cpp"))
                ADD_FAILURE() << placeOnPage(page, text, (size_t)it->position(0)) << ": " << (*it)[1]
                              << " is no file, folder or program of the tree";
        }
    }
}

TEST(DocsPages, GiveNoLineNumbers)
{
    static const std::regex fileLine(R"([A-Za-z0-9_./+-]*[A-Za-z0-9_]\.(cpp|h|cmake|sh|sql|txt|md):[0-9]+)");
    for (const auto& entry : fs::directory_iterator(kRoot + "/docs")) {
        if (entry.path().extension() != ".md")
            continue;
        const std::string page = "docs/" + entry.path().filename().string();
        const std::string text = readPage(page);
        for (std::sregex_iterator it(text.begin(), text.end(), fileLine), end; it != end; ++it)
            ADD_FAILURE() << placeOnPage(page, text, (size_t)it->position(0)) << ": `" << it->str()
                          << "` gives a line number; name the function instead";
    }
}

// Each step of the road tables names the function that makes its call and
// the function it lands in, each with its file.
TEST(DocsPages, RoadStepsNameTheirFunctionsAndFiles)
{
    const std::string page = "docs/data-path.md";
    const std::vector<Table> roads = tables(readPage(page));
    int steps = 0;
    for (const Table& t : roads) {
        if (t.column("step") != 0)
            continue;
        for (const char* column : {"in", "lands in"}) {
            const int c = t.column(column);
            ASSERT_GE(c, 0) << page << ", the table under \"" << t.heading << "\" has no column \"" << column
                            << "\"";
            for (const TableRow& r : t.rows)
                if ((size_t)c >= r.cells.size() || namedPairs(r.cells[(size_t)c]).empty())
                    ADD_FAILURE() << page << " line " << r.line << " (\"" << t.heading << "\", step " << r.cells[0]
                                  << "): the \"" << column << "\" cell names no `function` (`file`)";
        }
        steps += (int)t.rows.size();
    }
    EXPECT_GT(steps, 0) << page << " holds no road table (a table whose first column is \"step\")";
}

// ---- call comments ----

struct CallComment {
    const SourceFile* file;
    int line;
    std::string text; // the comment's lines, joined
    bool plain;       // "// -> target": the target must be one the test can check
};

std::vector<CallComment> callComments(const SourceFile& f)
{
    std::vector<CallComment> out;
    std::istringstream in(f.text);
    std::string line;
    int number = 0;
    static const std::regex arrow(R"(^\s*//\s*(\S+\s+)?->\s)");
    static const std::regex comment(R"(^\s*//(.*)$)");
    CallComment* open = nullptr;
    while (std::getline(in, line)) {
        number++;
        std::smatch m;
        if (std::regex_search(line, m, arrow)) {
            out.push_back({&f, number, trim(line), !m[1].matched});
            open = &out.back();
        } else if (open != nullptr && std::regex_match(line, m, comment)) {
            open->text += " " + trim(m[1]);
        } else {
            open = nullptr;
        }
    }
    return out;
}

// The targets a call comment names after its arrow: (function, file as named).
std::vector<std::pair<std::string, std::string>> targetsOf(const CallComment& c)
{
    static const std::regex target(R"(([A-Za-z_][A-Za-z0-9_:]*)\s*\((this file|[A-Za-z0-9_./+-]+\.(cpp|h))\))");
    std::vector<std::pair<std::string, std::string>> out;
    const std::string afterArrow = c.text.substr(c.text.find("->") + 2);
    for (std::sregex_iterator it(afterArrow.begin(), afterArrow.end(), target), end; it != end; ++it)
        out.emplace_back((*it)[1], (*it)[2]);
    return out;
}

TEST(CallComments, NameFunctionsTheirFilesDefine)
{
    int checked = 0;
    for (const SourceFile& f : tree().files()) {
        for (const CallComment& c : callComments(f)) {
            const std::string where = f.path + ":" + std::to_string(c.line) + " \"" + c.text + "\"";
            int targets = 0;
            for (const auto& [name, named] : targetsOf(c)) {
                targets++;
                const std::vector<const SourceFile*> files = tree().resolve(f, named);
                if (files.empty()) {
                    ADD_FAILURE() << where << ": " << named << " is no source file of the tree";
                } else if (files.size() > 1) {
                    std::string all;
                    for (const SourceFile* g : files)
                        all += " " + g->path;
                    ADD_FAILURE() << where << ": " << named << " names several files (" << trim(all)
                                  << "); give its folder";
                } else if (!definesName(*files[0], name)) {
                    ADD_FAILURE() << where << ": `" << name << "` is not defined in " << files[0]->path;
                }
                checked++;
            }
            if (c.plain && targets == 0)
                ADD_FAILURE() << where << ": names no target as `function (file)`";
        }
    }
    EXPECT_GT(checked, 0) << "no call comment found in the tree";
}

// A step whose call goes through a pointer is marked where it is made: the
// function the step names holds a call comment naming the function the
// step lands in, in that function's file.
TEST(CallComments, MarkEveryRoadStepThroughAPointer)
{
    const std::string page = "docs/data-path.md";
    for (const Table& t : tables(readPage(page))) {
        if (t.column("step") != 0)
            continue;
        const int in = t.column("in");
        const int lands = t.column("lands in");
        const int pointer = t.column("the pointer set in");
        ASSERT_TRUE(in >= 0 && lands >= 0 && pointer >= 0)
            << page << ", the table under \"" << t.heading << "\" wants the columns in, lands in and the pointer set in";
        for (const TableRow& r : t.rows) {
            if (r.cells.size() <= (size_t)std::max({in, lands, pointer}) || r.cells[(size_t)pointer] == "—")
                continue;
            const std::vector<NamedPair> callers = namedPairs(r.cells[(size_t)in]);
            const std::vector<NamedPair> targets = namedPairs(r.cells[(size_t)lands]);
            if (callers.empty() || targets.empty())
                continue; // RoadStepsNameTheirFunctionsAndFiles says so
            const NamedPair& caller = callers[0];
            const NamedPair& target = targets[0];
            const std::string step = page + " line " + std::to_string(r.line) + " (\"" + t.heading + "\", step " +
                                     r.cells[0] + ")";
            const SourceFile* f = tree().find(caller.path);
            int first = 0;
            int last = 0;
            if (f == nullptr || !functionBody(*f, caller.name, &first, &last))
                continue; // NameFunctionsTheirFilesDefine says so
            bool marked = false;
            for (const CallComment& c : callComments(*f)) {
                if (c.line < first || c.line > last)
                    continue;
                for (const auto& [name, named] : targetsOf(c)) {
                    const std::vector<const SourceFile*> files = tree().resolve(*f, named);
                    marked = marked || (name == target.name && files.size() == 1 && files[0]->path == target.path);
                }
            }
            if (!marked)
                ADD_FAILURE() << step << ": `" << caller.name << "` in " << caller.path
                              << " holds no call comment `// -> " << target.name << " (" << target.path
                              << ")` where its call through the pointer is made";
        }
    }
}

// ---- threads ----

// The server's own code: not the tests, the benchmarks, the fuzz targets,
// nor the client library and the clients, which are no part of Pelorin.
bool isServerCode(const std::string& path)
{
    for (const char* top : {"tests/", "bench/", "fuzz/", "clientlib/", "tools/"})
        if (path.rfind(top, 0) == 0)
            return false;
    return path.find("/tests/") == std::string::npos;
}

// The top-level arguments of the call whose '(' is at `open`.
std::vector<std::string> callArguments(const std::string& code, size_t open, size_t* end)
{
    std::vector<std::string> args;
    int depth = 0;
    std::string current;
    for (size_t i = open; i < code.size(); i++) {
        const char c = code[i];
        if (c == '(' || c == '[' || c == '{') {
            if (depth++ > 0)
                current += c;
        } else if (c == ')' || c == ']' || c == '}') {
            if (--depth == 0) {
                args.push_back(trim(current));
                *end = i + 1;
                return args;
            }
            current += c;
        } else if (c == ',' && depth == 1) {
            args.push_back(trim(current));
            current.clear();
        } else {
            current += c == '\n' ? ' ' : c;
        }
    }
    *end = code.size();
    return args;
}

std::vector<std::string> literals(const std::string& s)
{
    std::vector<std::string> out;
    static const std::regex literal(R"x("((?:[^"\\]|\\.)*)")x");
    for (std::sregex_iterator it(s.begin(), s.end(), literal), end; it != end; ++it)
        out.push_back((*it)[1]);
    return out;
}

struct NamedThread {
    std::string name;
    std::string where;   // file, line and function of the call that names it
    std::string starter; // that function
};

// The thread names the server's code gives createVESOThread,
// createVESOThreadWithStack and pthread_setname_np: a literal, or a variable
// the same file initialises with literals (a table of names). Calls whose
// name cannot be read so go to `unread`.
std::vector<NamedThread> threadNamesInCode(std::vector<std::string>* unread)
{
    const std::vector<std::pair<std::string, size_t>> starters = {
        {"createVESOThread", 3}, {"createVESOThreadWithStack", 4}, {"pthread_setname_np", 1}};
    std::vector<NamedThread> out;
    for (const SourceFile& f : tree().files()) {
        if (!isServerCode(f.path))
            continue;
        // The starter itself passes on the name its caller gave.
        const bool starterFile = definesName(f, "createVESOThread");
        const std::string& code = f.codeWithStrings;
        for (const auto& [call, index] : starters) {
            for (size_t at = code.find(call); at != std::string::npos; at = code.find(call, at + 1)) {
                const size_t after = at + call.size();
                if ((at > 0 && (std::isalnum((unsigned char)code[at - 1]) || code[at - 1] == '_')) ||
                    (after < code.size() && (std::isalnum((unsigned char)code[after]) || code[after] == '_')))
                    continue;
                size_t open = after;
                while (open < code.size() && std::isspace((unsigned char)code[open]))
                    open++;
                if (open >= code.size() || code[open] != '(')
                    continue;
                // A declaration or definition has a type before the name.
                size_t b = at;
                while (b > 0 && std::isspace((unsigned char)code[b - 1]))
                    b--;
                size_t w = b;
                while (w > 0 && (std::isalnum((unsigned char)code[w - 1]) || code[w - 1] == '_'))
                    w--;
                const std::string word = code.substr(w, b - w);
                if (!word.empty() && word != "return" && word != "else")
                    continue;
                size_t end = 0;
                const std::vector<std::string> args = callArguments(code, open, &end);
                const std::string starter = enclosingFunction(f.code, at);
                const std::string where = f.path + ":" + std::to_string(lineAt(code, at)) + ", in " + starter;
                if (args.size() <= index) {
                    unread->push_back(where + ": " + call + " starts a thread without a name");
                    continue;
                }
                const std::string& arg = args[index];
                std::vector<std::string> names = literals(arg);
                if (names.empty()) {
                    std::smatch m;
                    static const std::regex variable(R"(^([A-Za-z_][A-Za-z0-9_]*)(\s*\[.*\])?$)");
                    if (std::regex_match(arg, m, variable)) {
                        const std::regex init("\\b" + m[1].str() + R"(\s*(\[[^\]]*\])*\s*=\s*(\{[^}]*\}|"[^"]*"))");
                        std::smatch i;
                        if (std::regex_search(code, i, init))
                            names = literals(i[2]);
                    }
                }
                if (names.empty() && !starterFile)
                    unread->push_back(where + ": the thread's name `" + arg +
                                      "` is neither a literal nor a table of literals in this file");
                for (const std::string& n : names)
                    out.push_back({n, where, starter});
            }
        }
    }
    return out;
}

TEST(ThreadsPage, ListsExactlyTheThreadsTheCodeNames)
{
    const std::string page = "docs/threads.md";
    std::vector<std::string> unread;
    const std::vector<NamedThread> inCode = threadNamesInCode(&unread);
    for (const std::string& u : unread)
        ADD_FAILURE() << u;
    ASSERT_FALSE(inCode.empty()) << "no thread name found in the server's code";

    struct Listed {
        int line;
        std::string startedBy;
    };
    std::multimap<std::string, Listed> onPage; // by name: a name may stand in several tables
    for (const Table& t : tables(readPage(page))) {
        if (t.column("name") != 0)
            continue;
        const int body = t.column("body");
        const int startedBy = t.column("started by");
        ASSERT_GE(startedBy, 0) << page << ", the table under \"" << t.heading << "\" has no column \"started by\"";
        for (const TableRow& r : t.rows) {
            // The main thread keeps the program's name; no code gives it.
            if (body >= 0 && (size_t)body < r.cells.size() && r.cells[(size_t)body].rfind("`main`", 0) == 0)
                continue;
            const std::string starters = (size_t)startedBy < r.cells.size() ? r.cells[(size_t)startedBy] : "";
            for (const std::string& n : backticked(r.cells[0]))
                onPage.emplace(n, Listed{r.line, starters});
        }
    }
    std::set<std::string> named;
    for (const NamedThread& t : inCode) {
        named.insert(t.name);
        const auto [from, to] = onPage.equal_range(t.name);
        if (from == to) {
            ADD_FAILURE() << "thread `" << t.name << "`, named at " << t.where << ", is missing from " << page;
            continue;
        }
        bool starterNamed = false;
        std::string lines;
        for (auto it = from; it != to; ++it) {
            starterNamed = starterNamed || it->second.startedBy.find("`" + t.starter + "`") != std::string::npos;
            lines += (lines.empty() ? "" : ", ") + std::to_string(it->second.line);
        }
        if (!starterNamed)
            ADD_FAILURE() << page << " line " << lines << ": thread `" << t.name << "` is started in `" << t.starter
                          << "` (" << t.where << "), which its \"started by\" cell does not name";
    }
    for (const auto& [name, listed] : onPage)
        if (named.count(name) == 0)
            ADD_FAILURE() << page << " line " << listed.line << ": thread `" << name
                          << "` is named by no createVESOThread, createVESOThreadWithStack or pthread_setname_np "
                             "call of the server's code";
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
