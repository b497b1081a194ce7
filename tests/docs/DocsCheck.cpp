// The checks of the pages against the tree. A page's names are looked up
// in the sources as SourceTree reads them; a road is followed step by step
// through the bodies of the functions it names; a thread's name, starter
// and body are read at its createVESOThread call.
#include "DocsCheck.h"

#include "DocsPages.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>

namespace fs = std::filesystem;

// Nothing is read here. The sources are read at the first call of tree() and a page at each call
// of read(), so building a Docs costs only the moved strings. mLeftOut is kept because tree()
// hands it to SourceTree later.
Docs::Docs(std::string r, std::vector<std::string> p, std::vector<std::string> leftOut, std::vector<std::string> q)
    : root(std::move(r)), pages(std::move(p)), quoting(std::move(q)), mLeftOut(std::move(leftOut))
{
}

const SourceTree& Docs::tree() const
{
    // Built on first use and kept in mTree, so that all checks share one reading of the sources
    // and a check that never asks for the tree doesn't pay for it. The returned reference lives as
    // long as this Docs.
    if (mTree == nullptr)
        mTree = std::make_unique<SourceTree>(root, mLeftOut);
    return *mTree;
}

const CodeIndex& Docs::index() const
{
    // The index is made from tree(), so the first call here also reads the sources if no check has
    // done so yet.
    if (mIndex == nullptr)
        mIndex = std::make_unique<CodeIndex>(tree());
    return *mIndex;
}

std::string Docs::read(const std::string& page) const
{
    // A page that cannot be opened gives an empty string and no error. namesDefinedInTheirFiles
    // turns an empty text into a finding; the other checks just see a page without names or
    // tables.
    std::ifstream in(root + "/" + page);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

namespace {

// Cuts at the last "::", so "A::B::f" becomes "f" and "T::~T" becomes "~T". A name without colons
// comes back unchanged.
std::string unqualified(const std::string& name)
{
    const size_t colons = name.rfind("::");
    return colons == std::string::npos ? name : name.substr(colons + 2);
}

// "" when the path names a source file or folder that defines the name, else
// what is wrong.
std::string checkNamed(const Docs& d, const std::string& name, const std::string& named)
{
    // A benchmark program goes by the name of its one source file.
    const bool program = !fs::exists(d.root + "/" + named) && fs::exists(d.root + "/" + named + ".cpp");
    // The path as written wins: ".cpp" is added only when nothing of the bare name exists, so a
    // folder and a source file of the same stem don't get mixed up.
    const std::string path = program ? named + ".cpp" : named;
    if (!fs::exists(d.root + "/" + path))
        return path + " is no file or folder of the tree";
    // A trailing slash asks for a folder, and only files directly in it count: for "net/",
    // "net/a.cpp" is looked at, but "net/sub/b.cpp" has another slash after the prefix and is
    // passed over. One defining file is enough.
    if (path.back() == '/') {
        for (const SourceFile& f : d.tree().files())
            if (f.path.rfind(path, 0) == 0 && f.path.find('/', path.size()) == std::string::npos &&
                definesName(f, name))
                return "";
        return "no file of " + path + " defines `" + name + "`";
    }
    const SourceFile* f = d.tree().find(path);
    if (f == nullptr)
        return path + " is not a C++ source file";
    return definesName(*f, name) ? "" : "`" + name + "` is not defined in " + path;
}

// The one file a call comment's file names, or null.
const SourceFile* resolveOne(const Docs& d, const SourceFile& from, const std::string& named)
{
    // No match and several matches both give null, so callers treat an ambiguous name as no target
    // at all. callCommentTargetsDefined tells the two cases apart and reports each.
    const std::vector<const SourceFile*> files = d.tree().resolve(from, named);
    return files.size() == 1 ? files[0] : nullptr;
}

std::string placeOfComment(const CallComment& c)
{
    return c.file->path + ":" + std::to_string(c.line) + " \"" + c.text + "\"";
}

// ---- roads ----

bool isRoad(const Table& t)
{
    // "step" must be the first column, because stepsOf takes the label from cell 0. A column that
    // is absent has a negative index, so the "> 0" tests ask that the others exist. "the call" and
    // "the pointer set in" aren't needed to count as a road; roadStepsNamed reports them when
    // absent.
    return t.column("step") == 0 && t.column("thread") > 0 && t.column("in") > 0 && t.column("lands in") > 0;
}

// One row of a road table in parsed form. `row` points into the Table the step was made from, so
// that table must outlive the steps.
struct Step {
    const TableRow* row = nullptr;
    std::string label;
    // Stays -1 for a label that doesn't begin with a digit. Such a step looks for a predecessor
    // numbered -2, finds none, and so starts a way of its own.
    int number = -1;
    int primes = 0;
    std::string thread;
    NamedPair in{};
    NamedPair lands{};
    bool named = false; // both functions named with their files
};

// "12", "12′", "13″": the number and how many primes follow it.
void parseLabel(const std::string& label, int* number, int* primes)
{
    *number = std::isdigit((unsigned char)(label.empty() ? 'x' : label[0])) != 0 ? std::atoi(label.c_str()) : -1;
    *primes = 0;
    // The prime is several bytes in UTF-8; searching on from at + 1 lands inside it, where no new
    // match can begin, so each one is counted once. The double prime is a different character, not
    // two single ones, hence the second loop that adds 2: "13″" gives number 13 and primes 2.
    for (size_t at = label.find("′"); at != std::string::npos; at = label.find("′", at + 1))
        (*primes)++;
    for (size_t at = label.find("″"); at != std::string::npos; at = label.find("″", at + 1))
        *primes += 2;
}

// Makes one Step for each row, in row order, including rows whose functions cannot be read. Those
// keep `named` false, so their label and number still take part when a later step looks for its
// predecessor.
std::vector<Step> stepsOf(const Table& t)
{
    std::vector<Step> steps;
    const int thread = t.column("thread");
    const int in = t.column("in");
    const int lands = t.column("lands in");
    for (const TableRow& r : t.rows) {
        Step s;
        s.row = &r;
        s.label = r.cell(0);
        parseLabel(s.label, &s.number, &s.primes);
        const std::vector<std::string> threads = backticked(r.cell(thread));
        // The first backticked name is the thread; a cell without backticks is taken whole,
        // trimmed. Two steps are on the same thread exactly when these strings are equal, so the
        // spelling must not vary within a road.
        s.thread = threads.empty() ? trim(r.cell(thread)) : threads[0];
        const std::vector<NamedPair> callers = namedPairs(r.cell(in));
        const std::vector<NamedPair> targets = namedPairs(r.cell(lands));
        // Only the first function of each cell is followed; further ones in the cell are not
        // checked by the road. When either cell names none, `in` and `lands` both stay empty and
        // must not be used.
        s.named = !callers.empty() && !targets.empty();
        if (s.named) {
            s.in = callers[0];
            s.lands = targets[0];
        }
        steps.push_back(std::move(s));
    }
    return steps;
}

// Compares the names as written, so "T::f" and "f" in the same file count as different functions.
// A road therefore has to spell a function the same way from step to step.
bool same(const NamedPair& a, const NamedPair& b)
{
    return a.name == b.name && a.path == b.path;
}

std::string shown(const NamedPair& p)
{
    return "`" + p.name + "` (" + p.path + ")";
}

// Whether the function `caller` names calls `callee`: in its body, at a
// call comment in its body, or as the constructor or destructor of an
// object its body declares. "" when it does, else what is wrong; "" too
// when the caller is not defined at all: namesDefinedInTheirFiles says so.
std::string callOf(const Docs& d, const NamedPair& caller, const NamedPair& callee)
{
    const SourceFile* f = d.tree().find(caller.path);
    // A file that is not in the tree gives an empty span, which is handled below just like a
    // function that isn't found.
    const FunctionSpan span = f == nullptr ? FunctionSpan{} : functionSpan(*f, caller.name);
    // Two cases share this exit. A name that the file defines but that has no body, such as a
    // type, is a finding here, because a step cannot run in it. A name that the file doesn't
    // define at all gives "".
    if (!span.found())
        return f != nullptr && definesName(*f, caller.name)
                   ? "`" + caller.name + "` is no function with a body in " + caller.path
                   : "";
    const std::string missing = "`" + caller.name + "` (" + caller.path + ") does not call `" + callee.name +
                                "`, neither in its body nor at a call comment `// -> " + callee.name + " (" +
                                callee.path + ")` there";
    const std::string target = unqualified(callee.name);
    const bool method = callee.name.find("::") != std::string::npos;
    // A method may be called through an object or, from another method of its class, by its bare
    // name, so both forms count. A free function must not be matched by a member call: `q.push(x)`
    // is no call of a free `push`. The class of the object isn't checked.
    for (const CallSite& c : callsIn(d.index(), f->code, span.open, span.close))
        if (c.callee == target && (method || !c.member))
            return "";
    // This is how a call through a pointer is accepted: its text doesn't show the target, but the
    // call comment does. Only comments whose statement begins inside the caller's body count, and
    // both the unqualified name and the resolved file must agree.
    for (const CallComment& c : callComments(*f)) {
        if (c.statement.first < span.open || c.statement.first >= span.close)
            continue;
        for (const auto& [name, named] : callTargets(c)) {
            const SourceFile* g = resolveOne(d, *f, named);
            if (unqualified(name) == target && g != nullptr && g->path == callee.path)
                return "";
        }
    }
    // A constructor T::T or a destructor T::~T or ~T.
    const std::string owner = method ? callee.name.substr(0, callee.name.rfind("::")) : "";
    // For "T::T" the owner and the target are both "T", so the type is "T"; for "T::~T" or "~T" it
    // is what follows the tilde. For "T::run" the owner differs from the target, the type stays
    // empty and the missing call is reported. No call is written where an object is built or
    // destroyed, so its declaration stands for it.
    const std::string type = target[0] == '~' ? target.substr(1) : (owner == target ? owner : "");
    return !type.empty() && declaresObject(f->code, span.open, span.close, type) ? "" : missing;
}

// "" when the code a step's "the call" cell gives first in backticks (up
// to a "…") stands in the body of the step's function, spaces aside; else
// what is wrong.
std::string callWritten(const Docs& d, const NamedPair& caller, const std::string& cell)
{
    const std::vector<std::string> quoted = backticked(cell);
    const SourceFile* f = d.tree().find(caller.path);
    const FunctionSpan span = f == nullptr ? FunctionSpan{} : functionSpan(*f, caller.name);
    // A cell without backticks is reported even if the function is unknown. A function without a
    // span gives "", since there is no body to search, and callOf or the check of names reports
    // it.
    if (quoted.empty() || !span.found())
        return quoted.empty() ? "the \"the call\" cell gives no call in backticks" : "";
    // Spaces dropped, but for one between two words.
    auto compact = [](const std::string& s) {
        // Everything from the first "…" on is dropped, so a page can quote only the start of a
        // long call. Without one, find gives npos and substr takes the whole text.
        const std::string text = s.substr(0, s.find("…"));
        std::string out;
        for (size_t i = 0; i < text.size(); i++) {
            if (!std::isspace((unsigned char)text[i])) {
                out += text[i];
                continue;
            }
            while (i + 1 < text.size() && std::isspace((unsigned char)text[i + 1]))
                i++;
            // At this point `i` is on the last space of a run. A space survives only between two
            // identifier characters, since dropping it there would join two words: "return x"
            // stays as it is, while "send( fd, p )" becomes "send(fd,p)".
            if (!out.empty() && isIdentChar(out.back()) && i + 1 < text.size() && isIdentChar(text[i + 1]))
                out += ' ';
        }
        return out;
    };
    const std::string call = compact(quoted[0]);
    // The span was found in the file's `code` but cuts `codeWithStrings`: the two texts share
    // their offsets. The text with strings is needed because a quoted call may contain a literal.
    const std::string body = compact(f->codeWithStrings.substr(span.open, span.close - span.open));
    // An empty call, for instance a quote that begins with "…", never enters the loop and ends as
    // a finding. Without that test the empty string would match everywhere.
    for (size_t at = body.find(call); !call.empty() && at != std::string::npos; at = body.find(call, at + 1)) {
        const size_t end = at + call.size();
        // A hit must not begin or end in the middle of a word. The call "read(fd)" is found inside
        // "pread(fd)", but the "p" before it rejects that hit and the search goes on. An end that
        // is no identifier character, such as ")", needs no check.
        const bool whole = !(isIdentChar(call.front()) && at > 0 && isIdentChar(body[at - 1])) &&
                           !(isIdentChar(call.back()) && end < body.size() && isIdentChar(body[end]));
        if (whole)
            return "";
    }
    return "the call `" + quoted[0] + "` stands nowhere in the body of `" + caller.name + "` (" + caller.path + ")";
}

// The bodies docs/threads.md gives each thread, by its name.
std::map<std::string, std::vector<NamedPair>> threadBodiesOnPage(const Docs& d)
{
    // A name that stands in several tables or rows collects the bodies of them all, and a first
    // cell with several names gives each of them every body of its row. followRoad accepts any one
    // of these.
    std::map<std::string, std::vector<NamedPair>> out;
    for (const Table& t : tables(d.read(d.threadsPage))) {
        const int body = t.column("body");
        if (t.column("name") != 0 || body < 0)
            continue;
        for (const TableRow& r : t.rows)
            for (const std::string& n : backticked(r.cell(0)))
                for (const NamedPair& p : namedPairs(r.cell(body)))
                    out[n].push_back(p);
    }
    return out;
}

// The step a step goes on from: the one numbered before it, of as many
// primes as it has or, failing that, of fewer.
const Step* predecessor(const std::vector<Step>& steps, size_t i)
{
    // For 14″ this tries 13″, then 13′, then 13, so a branch first continues itself and then goes
    // back to the road it left. Only rows above step `i` are searched, from the nearest upwards;
    // null means that the road starts at this step.
    const Step& s = steps[i];
    for (int primes = s.primes; primes >= 0; primes--)
        for (size_t j = i; j-- > 0;)
            if (steps[j].number == s.number - 1 && steps[j].primes == primes)
                return &steps[j];
    return nullptr;
}

// The whole label has to match, primes included, so "12" doesn't find "12′". If a label stands
// twice, the first row wins.
const Step* stepLabelled(const std::vector<Step>& steps, const std::string& label)
{
    for (const Step& s : steps)
        if (s.label == label)
            return &s;
    return nullptr;
}

std::string listed(const std::vector<NamedPair>& way)
{
    std::string out;
    for (const NamedPair& p : way)
        out += (out.empty() ? "`" : ", `") + p.name + "`";
    return out;
}

// Walks the steps in row order and checks two things for each: that its function really makes the
// call, and that the function could be running at that point. The second rests on `ways`, where
// every step finds the way of its predecessor already filled in, because a predecessor always
// stands higher in the table.
void followRoad(const Docs& d, const std::string& page, const std::vector<Table>& all, size_t which,
                const std::map<std::string, std::vector<NamedPair>>& bodies, Findings* out)
{
    const Table& t = all[which];
    const std::vector<Step> steps = stepsOf(t);
    // What is under way on the step's thread once its call has landed: the
    // callers still running, then its own function and the one it landed in.
    std::vector<std::vector<NamedPair>> ways(steps.size());
    // Lets a road pass over a stretch that the road before it already shows. The captured labels
    // are compared exactly with the labels of that road.
    static const std::regex reached(R"(steps (\S+) to (\S+) of the road above)");
    for (size_t i = 0; i < steps.size(); i++) {
        const Step& s = steps[i];
        if (!s.named)
            continue; // roadStepsNamed says so
        const std::string where = placeOfRow(page, t, *s.row);
        const std::string wrong = callOf(d, s.in, s.lands);
        if (!wrong.empty())
            out->push_back(where + ": " + wrong);
        const std::string call = callWritten(d, s.in, s.row->cell(t.column("the call")));
        if (!call.empty())
            out->push_back(where + ": " + call);
        const Step* p = predecessor(steps, i);
        std::vector<NamedPair> way;
        std::smatch m;
        const std::string& inCell = s.row->cell(t.column("in"));
        // With no predecessor, or one whose functions could not be read, there is nothing to
        // compare with, so the way begins anew with this step's two functions.
        if (p == nullptr || !p->named) {
            // The road starts here.
        } else if (std::regex_search(inCell, m, reached)) {
            const Table* above = nullptr;
            // Searches upwards and stops at the nearest road on the same page, skipping tables of
            // other kinds in between.
            for (size_t j = which; j-- > 0 && above == nullptr;)
                if (isRoad(all[j]))
                    above = &all[j];
            const std::vector<Step> other = above == nullptr ? std::vector<Step>{} : stepsOf(*above);
            const Step* from = stepLabelled(other, m[1]);
            const Step* to = stepLabelled(other, m[2]);
            // The stretch taken from the other road adds only its last function, pushed below as
            // s.in; the callers from before it stay under way, so a later step may still return to
            // them. The way is kept even when one of the checks below fails, so that one wrong
            // label doesn't bring findings for all later steps.
            way = ways[(size_t)(p - steps.data())];
            if (from == nullptr || to == nullptr) {
                // The stretch has to fit at both ends: its first step starts where the predecessor
                // landed, and its last step lands in the function this step runs in.
                out->push_back(where + ": the road above has no step " + (from == nullptr ? m[1].str() : m[2].str()));
            } else if (!same(from->in, p->lands)) {
                out->push_back(where + ": step " + from->label + " of the road above starts in " + shown(from->in) +
                               ", not where step " + p->label + " lands, " + shown(p->lands));
            } else if (!same(to->lands, s.in)) {
                out->push_back(where + ": step " + to->label + " of the road above lands in " + shown(to->lands) +
                               ", not in " + shown(s.in));
            }
        } else if (s.thread != p->thread) {
            // A new thread begins with an empty stack, so the step may only run in a function the
            // threads page lists as that thread's body. `way` stays empty, and the callers on the
            // old thread cannot be returned to from here.
            const auto it = bodies.find(s.thread);
            const bool body = it != bodies.end() && std::any_of(it->second.begin(), it->second.end(),
                                                                [&](const NamedPair& b) { return same(b, s.in); });
            if (!body)
                out->push_back(where + ": the road moves from `" + p->thread + "` to `" + s.thread +
                               "`, so the step's function must be the body " + d.threadsPage + " gives `" + s.thread +
                               "` (" + (it == bodies.end() ? std::string("none") : listed(it->second)) + "), not `" +
                               s.in.name + "`");
        } else {
            // On the same thread a step may run in the function just reached or in any caller that
            // hasn't returned. With steps A to B and B to C the way is A, B, C; a third step from
            // A to D finds A at 0, drops all from there on and leaves A, D, because B and C must
            // have returned first.
            const std::vector<NamedPair>& before = ways[(size_t)(p - steps.data())];
            size_t at = before.size();
            // Searched from the end, so a function that is under way twice is taken at its
            // innermost call and the fewest callers are dropped.
            for (size_t j = before.size(); j-- > 0 && at == before.size();)
                if (same(before[j], s.in))
                    at = j;
            if (at == before.size())
                out->push_back(where + ": `" + s.in.name + "` (" + s.in.path + ") is neither where step " + p->label +
                               " lands (`" + p->lands.name + "`) nor a function under way on `" + s.thread + "` (" +
                               listed(before) + ")");
            else
                way.assign(before.begin(), before.begin() + (long)at);
        }
        // The function itself was cut off with the callers above it, so it is put back here,
        // followed by the one it lands in. This holds for all the branches above, including those
        // that reported something.
        way.push_back(s.in);
        way.push_back(s.lands);
        ways[i] = std::move(way);
    }
}

// ---- threads ----

// The server's own code: not the tests, the benchmarks, the fuzz targets,
// nor the client library and the clients, which are no part of Pelorin.
bool isServerCode(const std::string& path)
{
    // These prefixes are matched at the start of the path only, while a "tests" folder is left out
    // at any depth by the return below.
    for (const char* top : {"tests/", "bench/", "fuzz/", "clientlib/", "tools/"})
        if (path.rfind(top, 0) == 0)
            return false;
    return path.find("/tests/") == std::string::npos;
}

std::vector<std::string> literals(const std::string& s)
{
    std::vector<std::string> out;
    // Allows for escaped quotes inside a literal and captures the text between the quotes as
    // written, with its escapes left in place. The results keep the order of the source, which the
    // pairing of names with bodies depends on.
    static const std::regex literal(R"x("((?:[^"\\]|\\.)*)")x");
    for (std::sregex_iterator it(s.begin(), s.end(), literal), end; it != end; ++it)
        out.push_back((*it)[1]);
    return out;
}

// One thread name at one starting call. A call whose name comes from a table or a choice gives
// several of these, with the same `where` and `starter`.
struct NamedThread {
    std::string name;
    std::string where;   // file, line and function of the call that names it
    std::string starter; // that function
    std::string body;    // the body argument as written
    std::vector<std::string> bodies; // what it starts; none when that cannot be read
};

bool isIdentifier(const std::string& s)
{
    return !s.empty() && !std::isdigit((unsigned char)s[0]) &&
           std::all_of(s.begin(), s.end(), [](char c) { return isIdentChar(c); });
}

// Whether the server's code (this file first) defines a function `name`.
bool isFunction(const Docs& d, const SourceFile& f, const std::string& name)
{
    // The file at hand is tried first, then the index rules out a name that no parenthesis ever
    // follows, as it can be no function. Only then are the other files searched, each by plain
    // text before the costlier functionSpan.
    if (functionSpan(f, name).found())
        return true;
    if (!d.index().followedByParenthesis(name))
        return false;
    for (const SourceFile& g : d.tree().files())
        if (&g != &f && isServerCode(g.path) && g.code.find(name) != std::string::npos &&
            functionSpan(g, name).found())
            return true;
    return false;
}

// Where the function around `at` sets a local `name` before `at`: the
// initialiser's text, or npos.
std::pair<size_t, size_t> localInitialiser(const std::string& code, size_t at, const std::string& name)
{
    // Only the enclosing function is searched, so a variable set at file level is not found and
    // its name is left to be tried as a function.
    const FunctionSpan span = enclosingSpan(code, at);
    if (!span.found())
        return {std::string::npos, std::string::npos};
    for (size_t p = code.find(name, span.open); p != std::string::npos && p < at; p = code.find(name, p + 1)) {
        const size_t end = p + name.size();
        // Skips hits inside longer words, so that "body" isn't found in "bodyCount".
        if ((p > 0 && isIdentChar(code[p - 1])) || isIdentChar(code[end]))
            continue;
        size_t eq = end;
        // Runs over the rest of the declarator: in `void* (*body)(void*) = run;` it passes
        // ")(void*) " and stops at "=". A semicolon or brace first means that this mention sets
        // nothing, and the next mention is tried.
        while (eq < at && code[eq] != '=' && code[eq] != ';' && code[eq] != '{' && code[eq] != '}')
            eq++;
        // An assignment, not a comparison.
        const char before = code[eq - 1];
        if (eq >= at || code[eq] != '=' || code[eq + 1] == '=' || before == '!' || before == '<' || before == '>')
            continue;
        // The range starts after the "=" and ends before the semicolon. The first assignment found
        // wins; later ones are not looked at.
        return {eq + 1, code.find(';', eq)};
    }
    return {std::string::npos, std::string::npos};
}

// The functions a body argument of a call at `at` stands for: a local of
// the enclosing function set from functions (a table of them in order,
// `*table` set), or a function's name; nothing for anything else.
std::vector<std::string> bodiesOf(const Docs& d, const SourceFile& f, size_t at, std::string arg, int depth,
                                  bool* table)
{
    arg = trim(arg);
    if (!arg.empty() && arg[0] == '&')
        arg = trim(arg.substr(1));
    const size_t bracket = arg.find('[');
    const bool indexed = bracket != std::string::npos && arg.back() == ']';
    const std::string name = indexed ? trim(arg.substr(0, bracket)) : arg;
    // Anything that is not a plain name, such as a lambda or a member, gives no body, and
    // threadBodiesAsStarted then asks for a call comment. The depth limit lets a local lead to
    // another local twice more and ends any chain of locals that refer to each other.
    if (!isIdentifier(name) || depth > 2)
        return {};
    const auto [from, to] = localInitialiser(f.code, at, name);
    // No local of this name: it is then the function itself, if one is defined. An indexed name
    // cannot be a function, so it gives nothing.
    if (from == std::string::npos)
        return !indexed && isFunction(d, f, name) ? std::vector<std::string>{name} : std::vector<std::string>{};
    const std::string init = f.code.substr(from, to - from);
    // A brace list or an index marks the argument as a table, whose functions come out in the
    // order they are written. threadsInCode needs that to match the n-th body with the n-th name.
    const bool list = trim(init).rfind('{', 0) == 0;
    *table = *table || list || indexed;
    std::vector<std::string> out;
    static const std::regex word(R"([A-Za-z_][A-Za-z0-9_]*)");
    for (std::sregex_iterator it(init.begin(), init.end(), word), e; it != e; ++it) {
        const size_t wStart = (size_t)it->position(0);
        size_t next = wStart + (size_t)it->length(0);
        while (next < init.size() && std::isspace((unsigned char)init[next]))
            next++;
        const bool member = wStart > 0 && (init[wStart - 1] == '.' || init[wStart - 1] == '>');
        const std::string w = it->str();
        // Leaves the words that could stand for a function as a value. In `p->ready() ? runA :
        // runB` the "p" is followed by "-", "ready" is a member and called, and only runA and runB
        // remain. Words that are neither a local nor a function drop out in the recursion.
        if (member || (next < init.size() && (init[next] == '(' || init[next] == '-' || init[next] == '.')) ||
            w == name || w == "nullptr")
            continue;
        bool inner = false;
        // The recursion looks from `from`, the place of this initialiser, so a local counts only
        // if it is set before that point.
        for (const std::string& b : bodiesOf(d, f, from, w, depth + 1, &inner))
            out.push_back(b);
        *table = *table || inner;
    }
    return out;
}

// The thread names the server's code gives createVESOThread,
// createVESOThreadWithStack and pthread_setname_np, with the bodies they
// start. Calls whose name cannot be read go to `unread`.
std::vector<NamedThread> threadsInCode(const Docs& d, std::vector<std::string>* unread)
{
    // The number is the index of the name argument, counted from 0. For the two starters the body
    // is argument 1, which is sure to exist once the name argument does.
    const std::vector<std::pair<std::string, size_t>> starters = {
        {"createVESOThread", 3}, {"createVESOThreadWithStack", 4}, {"pthread_setname_np", 1}};
    std::vector<NamedThread> out;
    for (const SourceFile& f : d.tree().files()) {
        if (!isServerCode(f.path))
            continue;
        // The starter itself passes on the name its caller gave.
        const bool starterFile = definesName(f, "createVESOThread");
        // The names are literals, so the calls are searched in the text with strings. Its offsets
        // also hold for f.code, which is what enclosingFunction and bodiesOf are given below.
        const std::string& code = f.codeWithStrings;
        const std::vector<CallComment> comments = callComments(f);
        for (const auto& [call, index] : starters) {
            for (size_t at = code.find(call); at != std::string::npos; at = code.find(call, at + 1)) {
                const size_t after = at + call.size();
                // Keeps "createVESOThread" from also matching the start of
                // "createVESOThreadWithStack", which has its own entry and another argument index.
                if ((at > 0 && isIdentChar(code[at - 1])) || (after < code.size() && isIdentChar(code[after])))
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
                while (w > 0 && isIdentChar(code[w - 1]))
                    w--;
                const std::string word = code.substr(w, b - w);
                // In `int createVESOThread(` the word before is a type, so this is no call. After
                // "=", "(", ";" or a brace the word is empty and the call is read; "return" and
                // "else" are the words that may stand before a call.
                if (!word.empty() && word != "return" && word != "else")
                    continue;
                size_t end = 0;
                const std::vector<std::string> args = callArguments(code, open, &end);
                const std::string starter = enclosingFunction(f.code, at);
                const std::string where = f.path + ":" + std::to_string(lineAt(code, at)) + ", in " + starter;
                // Without enough arguments there is no name to read, so the call is reported and
                // nothing is listed for it.
                if (args.size() <= index) {
                    unread->push_back(where + ": " + call + " starts a thread without a name");
                    continue;
                }
                const std::string& arg = args[index];
                // Takes every literal in the argument, so a choice such as `x ? "a" : "b"` gives
                // both names, and both must be on the page.
                std::vector<std::string> names = literals(arg);
                bool namesTable = false;
                if (names.empty()) {
                    std::smatch m;
                    static const std::regex variable(R"(^([A-Za-z_][A-Za-z0-9_]*)(\s*\[.*\])?$)");
                    if (std::regex_match(arg, m, variable)) {
                        // The argument is a variable, perhaps indexed: its initialiser is searched
                        // in the whole file, so a table outside the function is found too. For
                        // `names[i]` with `names[] = {"a", "b"}` this gives a and b. The first
                        // initialiser of that name in the file is taken.
                        const std::regex init("\\b" + m[1].str() + R"(\s*(\[[^\]]*\])*\s*=\s*(\{[^}]*\}|"[^"]*"))");
                        std::smatch i;
                        if (std::regex_search(code, i, init))
                            names = literals(i[2]);
                        namesTable = m[2].matched;
                    }
                }
                if (names.empty() && !starterFile)
                    unread->push_back(where + ": the thread's name `" + arg +
                                      "` is neither a literal nor a table of literals in this file");
                // The body: what a call comment at the call names, else what
                // the argument stands for.
                std::vector<std::string> bodies;
                bool bodiesTable = false;
                if (call != "pthread_setname_np") {
                    // A call comment on the same statement outranks what the argument says, so it
                    // can settle a body that cannot be read from the code.
                    for (const CallComment& c : comments)
                        if (c.statement.first <= at && at < c.statement.second)
                            for (const auto& [name, named] : callTargets(c))
                                bodies.push_back(name);
                    if (bodies.empty())
                        bodies = bodiesOf(d, f, at, args[1], 0, &bodiesTable);
                }
                // With two tables of equal length, names a, b and bodies f, g, thread a is listed
                // with f and b with g. If either is no table or the lengths differ, the match is
                // unknown and every name gets all the bodies.
                const bool paired = namesTable && bodiesTable && bodies.size() == names.size();
                for (size_t n = 0; n < names.size(); n++)
                    out.push_back({names[n], where, starter, call == "pthread_setname_np" ? "" : args[1],
                                   paired ? std::vector<std::string>{bodies[n]} : bodies});
            }
        }
    }
    return out;
}

struct ListedThread {
    int line;
    std::string startedBy;
    std::string bodyCell;
};

// The page's rows by thread name: a name may stand in several tables. The
// main thread keeps the program's name and no code gives it.
std::multimap<std::string, ListedThread> threadRows(const Docs& d, Findings* out)
{
    std::multimap<std::string, ListedThread> rows;
    for (const Table& t : tables(d.read(d.threadsPage))) {
        if (t.column("name") != 0)
            continue;
        const int body = t.column("body");
        const int startedBy = t.column("started by");
        // The table is reported and skipped as a whole. Each thread that stands only in it is then
        // also reported as missing by threadsListedWithStarters.
        if (startedBy < 0 || body < 0) {
            out->push_back(d.threadsPage + ", the table under \"" + t.heading +
                           "\" wants the columns \"body\" and \"started by\"");
            continue;
        }
        for (const TableRow& r : t.rows) {
            if (r.cell(body).rfind("`main`", 0) == 0)
                continue;
            // One row may name several threads; each gets its own entry with the line and cells of
            // that row.
            for (const std::string& n : backticked(r.cell(0)))
                rows.emplace(n, ListedThread{r.line, r.cell(startedBy), r.cell(body)});
        }
    }
    return rows;
}

} // namespace

Findings namesDefinedInTheirFiles(const Docs& d)
{
    Findings out;
    for (const std::string& page : d.pages) {
        const std::string text = d.read(page);
        // An empty file is reported here too, since read() gives the same result for both.
        if (text.empty())
            out.push_back(page + " cannot be read");
        for (const NamedPair& p : namedPairs(text)) {
            const std::string wrong = checkNamed(d, p.name, p.path);
            if (!wrong.empty())
                out.push_back(placeOnPage(page, text, p.offset) + ": " + wrong);
        }
    }
    return out;
}

Findings pathsThatExist(const Docs& d)
{
    Findings out;
    // Wants at least one slash and no spaces, so a bare file name in backticks is not taken for a
    // path and a quoted command isn't either.
    static const std::regex quotedPath("`([A-Za-z0-9_.+-]+/[A-Za-z0-9_./+-]*)`");
    for (const std::string& page : d.pages) {
        const std::string text = d.read(page);
        for (std::sregex_iterator it(text.begin(), text.end(), quotedPath), end; it != end; ++it) {
            // A benchmark program goes by the name of its one source file.
            const std::string path = d.root + "/" + (*it)[1].str();
            if (!fs::exists(path) && !fs::exists(path + ".cpp"))
                out.push_back(placeOnPage(page, text, (size_t)it->position(0)) + ": " + (*it)[1].str() +
                              " is no file, folder or program of the tree");
        }
    }
    return out;
}

Findings lineNumbers(const Docs& d)
{
    Findings out;
    static const std::regex fileLine(R"([A-Za-z0-9_./+-]*[A-Za-z0-9_]\.(cpp|h|cmake|sh|sql|txt|md):[0-9]+)");
    std::vector<std::string> pages;
    // Reads the docs folder itself instead of d.pages, so a page that was not registered is
    // checked as well. Subfolders are not entered.
    for (const auto& entry : fs::directory_iterator(d.root + "/docs"))
        if (entry.path().extension() == ".md")
            pages.push_back("docs/" + entry.path().filename().string());
    // The order of directory_iterator is unspecified; sorting keeps the findings in the same order
    // on every machine.
    std::sort(pages.begin(), pages.end());
    for (const std::string& page : pages) {
        const std::string text = d.read(page);
        for (std::sregex_iterator it(text.begin(), text.end(), fileLine), end; it != end; ++it)
            out.push_back(placeOnPage(page, text, (size_t)it->position(0)) + ": `" + it->str() +
                          "` gives a line number; name the function instead");
    }
    return out;
}

Findings proseNamesInTheCode(const Docs& d)
{
    Findings out;
    // A name, or names joined by ->, :: or ., with a call's arguments after it.
    static const std::regex codeName(R"(^(~?[A-Za-z_][A-Za-z0-9_]*((->|::|\.)~?[A-Za-z_][A-Za-z0-9_]*)*)(\(.*\))?$)");
    static const std::regex word(R"([A-Za-z_][A-Za-z0-9_]*)");
    for (const std::string& page : d.pages) {
        // Pages listed in `quoting` are exempt, as their backticks may hold words that are not in
        // the code.
        if (std::find(d.quoting.begin(), d.quoting.end(), page) != d.quoting.end())
            continue;
        const std::string text = d.read(page);
        // Takes backticks in pairs. One without a partner ends the page's scan, since nothing
        // after it could be told apart as quoted or not.
        for (size_t open = text.find('`'); open != std::string::npos;) {
            const size_t close = text.find('`', open + 1);
            if (close == std::string::npos)
                break;
            const std::string quoted = text.substr(open + 1, close - open - 1);
            std::smatch m;
            // Quotes that don't have the form of a name, such as shell commands with spaces, are
            // passed over. Of `a->b(c)` only a and b are checked; the arguments are not captured
            // with the name.
            if (!looksLikePath(quoted) && std::regex_match(quoted, m, codeName)) {
                const std::string name = m[1];
                for (std::sregex_iterator it(name.begin(), name.end(), word), end; it != end; ++it)
                    if (!d.index().isToken(it->str())) {
                        out.push_back(placeOnPage(page, text, open) + ": `" + quoted + "` names `" + it->str() +
                                      "`, which is no word of the code");
                        // One unknown word is enough to report the quote, so it gives at most one
                        // finding.
                        break;
                    }
            }
            open = text.find('`', close + 1);
        }
    }
    return out;
}

Findings roadStepsNamed(const Docs& d)
{
    Findings out;
    int steps = 0;
    for (const std::string& page : d.pages) {
        for (const Table& t : tables(d.read(page))) {
            // Every table that begins with "step" is meant as a road. The other road checks
            // silently skip one that lacks a column, so a misspelt heading has to be reported
            // here.
            if (t.column("step") != 0)
                continue;
            for (const char* column : {"thread", "in", "the call", "lands in", "the pointer set in"})
                if (t.column(column) < 0)
                    out.push_back(page + ", the table under \"" + t.heading + "\" has no column \"" + column + "\"");
            if (!isRoad(t))
                continue;
            for (const char* column : {"in", "lands in"})
                for (const TableRow& r : t.rows)
                    if (namedPairs(r.cell(t.column(column))).empty())
                        out.push_back(placeOfRow(page, t, r) + ": the \"" + column +
                                      "\" cell names no `function` (`file`)");
            steps += (int)t.rows.size();
        }
    }
    // Without this, pages that had lost their road tables would pass all road checks with nothing
    // checked.
    if (steps == 0)
        out.push_back("no page holds a road table (a table whose first column is \"step\")");
    return out;
}

Findings roadPointerStepsMarked(const Docs& d)
{
    Findings out;
    for (const std::string& page : d.pages) {
        for (const Table& t : tables(d.read(page))) {
            if (!isRoad(t) || t.column("the pointer set in") < 0)
                continue;
            const int pointer = t.column("the pointer set in");
            for (const Step& s : stepsOf(t)) {
                // A dash or an empty cell says that the step's call doesn't go through a pointer,
                // so it needs no call comment.
                if (!s.named || s.row->cell(pointer) == "—" || s.row->cell(pointer).empty())
                    continue;
                const SourceFile* f = d.tree().find(s.in.path);
                const FunctionSpan span = f == nullptr ? FunctionSpan{} : functionSpan(*f, s.in.name);
                if (!span.found())
                    continue; // namesDefinedInTheirFiles says so
                bool marked = false;
                for (const CallComment& c : callComments(*f)) {
                    if (c.statement.first < span.open || c.statement.first >= span.close)
                        continue;
                    for (const auto& [name, named] : callTargets(c)) {
                        const SourceFile* g = resolveOne(d, *f, named);
                        // Stricter than callOf: the full name must equal the one in the "lands in"
                        // cell, so a comment that says "f" doesn't mark a step that lands in
                        // "T::f". The file must resolve to exactly one path.
                        marked = marked || (name == s.lands.name && g != nullptr && g->path == s.lands.path);
                    }
                }
                if (!marked)
                    out.push_back(placeOfRow(page, t, *s.row) + ": `" + s.in.name + "` in " + s.in.path +
                                  " holds no call comment `// -> " + s.lands.name + " (" + s.lands.path +
                                  ")` where its call through the pointer is made");
            }
        }
    }
    return out;
}

Findings roadStepsCallTheNext(const Docs& d)
{
    Findings out;
    // Read once for all pages, since roads on any page are held against the same threads page.
    const std::map<std::string, std::vector<NamedPair>> bodies = threadBodiesOnPage(d);
    for (const std::string& page : d.pages) {
        // All tables of the page are kept together, because a road may refer to steps of the road
        // above it.
        const std::vector<Table> all = tables(d.read(page));
        for (size_t i = 0; i < all.size(); i++)
            if (isRoad(all[i]))
                followRoad(d, page, all, i, bodies, &out);
    }
    return out;
}

Findings callCommentTargetsDefined(const Docs& d)
{
    Findings out;
    int checked = 0;
    for (const SourceFile& f : d.tree().files()) {
        for (const CallComment& c : callComments(f)) {
            const std::string where = placeOfComment(c);
            const std::vector<std::pair<std::string, std::string>> targets = callTargets(c);
            for (const auto& [name, named] : targets) {
                const std::vector<const SourceFile*> files = d.tree().resolve(f, named);
                if (files.empty()) {
                    out.push_back(where + ": " + named + " is no source file of the tree");
                } else if (files.size() > 1) {
                    // Lists every candidate, so that the writer of the comment can see which
                    // folder to add.
                    std::string all;
                    for (const SourceFile* g : files)
                        all += " " + g->path;
                    out.push_back(where + ": " + named + " names several files (" + trim(all) + "); give its folder");
                } else if (!definesName(*files[0], name)) {
                    out.push_back(where + ": `" + name + "` is not defined in " + files[0]->path);
                }
                checked++;
            }
            // A comment with an expression but no target counts as prose; one with neither is a
            // call comment whose target cannot be read.
            if (c.expression.empty() && targets.empty())
                out.push_back(where + ": names no target as `function (file)`");
        }
    }
    // Guards against a change in how comments are recognised, which would otherwise let this check
    // pass with nothing looked at.
    if (checked == 0)
        out.push_back("no call comment found in the tree");
    return out;
}

Findings callCommentsAtCalls(const Docs& d)
{
    Findings out;
    for (const SourceFile& f : d.tree().files()) {
        for (const CallComment& c : callComments(f)) {
            const std::vector<std::pair<std::string, std::string>> targets = callTargets(c);
            // A comment `// words -> …` that names no function is prose.
            if (!c.expression.empty() && targets.empty())
                continue;
            const std::string where = placeOfComment(c);
            const auto [from, to] = c.statement;
            std::string statement = trim(f.code.substr(from, to - from));
            std::replace(statement.begin(), statement.end(), '\n', ' ');
            const std::string shownStatement = statement.empty() ? "nothing" : "`" + statement + "`";
            const std::vector<CallSite> calls = callsIn(d.index(), f.code, from, to);
            if (calls.empty()) {
                out.push_back(where + ": stands at " + shownStatement + ", which makes no call");
                continue;
            }
            // A comment that gives an expression is bound to that text: the statement must contain
            // it once its spaces are dropped. Whether the call goes through a pointer isn't asked
            // in this case.
            if (!c.expression.empty()) {
                std::string compact;
                for (char ch : statement)
                    if (!std::isspace((unsigned char)ch))
                        compact += ch;
                if (compact.find(c.expression) == std::string::npos)
                    out.push_back(where + ": stands at " + shownStatement + ", which holds no `" + c.expression +
                                  "`");
                continue;
            }
            bool direct = false;
            bool pointer = false;
            for (const CallSite& call : calls) {
                for (const auto& [name, named] : targets)
                    direct = direct || (call.callee == unqualified(name) && !call.pointer);
                pointer = pointer || call.pointer;
                // A call given a function pointer: a member or a local of
                // the function declared so.
                for (const std::string& a : call.arguments) {
                    static const std::regex member(R"((?:->|\.)\s*([A-Za-z_][A-Za-z0-9_]*)\s*$)");
                    std::smatch m;
                    // An argument that ends in a member, as in `job->run`, is asked of the index
                    // by the member's name. Otherwise a plain identifier counts when the enclosing
                    // function declares it as a pointer.
                    if (std::regex_search(a, m, member) ? d.index().isPointer(m[1])
                                                        : isIdentifier(a) &&
                                                              declaresPointer(d.index(), f.code, enclosingSpan(f.code, from), a))
                        pointer = true;
                }
            }
            if (direct)
                continue;
            if (!pointer) {
                out.push_back(where + ": stands at " + shownStatement + ", which calls neither its target nor " +
                              "through a function pointer");
                continue;
            }
            for (const auto& [name, named] : targets)
                if (!d.index().takenAsValue(unqualified(name)))
                    out.push_back(where + ": `" + name + "` is never handed on as a value, so no pointer reaches it");
        }
    }
    return out;
}

Findings threadsListedWithStarters(const Docs& d)
{
    Findings out;
    std::vector<std::string> unread;
    // Names that could not be read become findings at once, because the comparison below cannot
    // cover them.
    const std::vector<NamedThread> inCode = threadsInCode(d, &unread);
    out.insert(out.end(), unread.begin(), unread.end());
    if (inCode.empty())
        out.push_back("no thread name found in the server's code");
    const std::multimap<std::string, ListedThread> onPage = threadRows(d, &out);
    std::set<std::string> named;
    for (const NamedThread& t : inCode) {
        named.insert(t.name);
        const auto [from, to] = onPage.equal_range(t.name);
        if (from == to) {
            out.push_back("thread `" + t.name + "`, named at " + t.where + ", is missing from " + d.threadsPage);
            continue;
        }
        bool starterNamed = false;
        std::string lines;
        for (auto it = from; it != to; ++it) {
            // The starter is searched with its backticks, so `run` isn't found in `runAll`. A
            // thread may have several rows, and one that names this starter is enough.
            starterNamed = starterNamed || it->second.startedBy.find("`" + t.starter + "`") != std::string::npos;
            lines += (lines.empty() ? "" : ", ") + std::to_string(it->second.line);
        }
        if (!starterNamed)
            out.push_back(d.threadsPage + " line " + lines + ": thread `" + t.name + "` is started in `" + t.starter +
                          "` (" + t.where + "), which its \"started by\" cell does not name");
    }
    // The other direction: rows for threads that the code no longer names. The row of the main
    // thread never gets here, as threadRows leaves it out.
    for (const auto& [name, listed] : onPage)
        if (named.count(name) == 0)
            out.push_back(d.threadsPage + " line " + std::to_string(listed.line) + ": thread `" + name +
                          "` is named by no createVESOThread, createVESOThreadWithStack or pthread_setname_np "
                          "call of the server's code");
    return out;
}

Findings threadBodiesAsStarted(const Docs& d)
{
    Findings out;
    std::vector<std::string> unread;
    // Findings about the table columns and about unreadable names are dropped here, since
    // threadsListedWithStarters already gives both.
    Findings ignored;
    const std::multimap<std::string, ListedThread> onPage = threadRows(d, &ignored);
    for (const NamedThread& t : threadsInCode(d, &unread)) {
        if (t.body.empty())
            continue; // pthread_setname_np names the thread it runs on
        if (t.bodies.empty()) {
            out.push_back(t.where + ": thread `" + t.name + "` starts `" + t.body +
                          "`, which names no function of the tree: put a call comment `// -> body (file)` at the call");
            continue;
        }
        const auto [from, to] = onPage.equal_range(t.name);
        for (auto it = from; it != to; ++it) {
            if (it->second.startedBy.find("`" + t.starter + "`") == std::string::npos)
                continue; // threadsListedWithStarters says so
            const std::vector<NamedPair> given = namedPairs(it->second.bodyCell);
            // Joined as "`a` or `b`", since a name that could not be paired with one body carries
            // all the candidates.
            std::string started;
            for (const std::string& b : t.bodies)
                started += (started.empty() ? "`" : "` or `") + b;
            started += "`";
            if (given.empty())
                out.push_back(d.threadsPage + " line " + std::to_string(it->second.line) + ": thread `" + t.name +
                              "` names no body as `function` (`file`); " + t.where + " starts " + started);
            // Each body on the page must be one the code may start, compared without its class, so
            // "T::run" on the page agrees with "run" in the code. A row need not list all
            // candidates, because they may belong to other names of the same call.
            for (const NamedPair& g : given)
                if (std::none_of(t.bodies.begin(), t.bodies.end(),
                                 [&](const std::string& b) { return unqualified(b) == unqualified(g.name); }))
                    out.push_back(d.threadsPage + " line " + std::to_string(it->second.line) + ": thread `" + t.name +
                                  "` has the body `" + g.name + "` on the page, but " + t.where + " starts " + started);
        }
    }
    return out;
}
