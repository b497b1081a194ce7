// Reading the project's sources for the page checks: a small lexer that
// blanks comments and literals, and the few shapes of a definition the code
// uses (a function's head followed by its body, an initialised table, a
// class, a macro). A call, a declaration without a body and a member's use
// through `.` or `->` are not definitions.
#include "SourceTree.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

namespace {

bool isIdent(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

bool isSpace(char c)
{
    return std::isspace((unsigned char)c) != 0;
}

// Binary mode keeps the bytes as they are, '\r' included, so offsets match the file. A file that
// cannot be opened reads as an empty string.
std::string readFile(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

bool isSourceName(const fs::path& p)
{
    const std::string e = p.extension().string();
    return e == ".cpp" || e == ".h" || e == ".hpp" || e == ".cc";
}

// Words whose brackets may stand before a '{' without naming a function; enclosingSpan passes over
// such blocks and goes on outwards.
bool isControlWord(const std::string& w)
{
    return w == "if" || w == "for" || w == "while" || w == "switch" || w == "catch" || w == "return" ||
           w == "sizeof" || w == "alignof" || w == "decltype" || w == "static_assert";
}

// After a parameter list: qualifiers, a trailing return type, then the body
// or a constructor's initialisers.
bool bodyFollows(const std::string& s, size_t i)
{
    // Starts just past the ')' of the parameters and steps over what may stand before a body, as
    // in `) const -> Map<int> {`. A constructor's `) : mA(a) {` counts at the ':'. A character
    // such as ';', ',', ')' or '=' says no, which rules out calls, declarations and `= default`.
    for (;;) {
        i = skipSpace(s, i);
        if (i >= s.size())
            return false;
        if (s[i] == '{')
            return true;
        if (s[i] == ':')
            return i + 1 < s.size() && s[i + 1] != ':';
        if (s[i] == '&' || s[i] == '*') {
            i++;
            continue;
        }
        if (s.compare(i, 2, "->") == 0) {
            i += 2;
            continue;
        }
        if (s.compare(i, 2, "::") == 0) {
            i += 2;
            continue;
        }
        if (s[i] == '<') {
            // matchClose gives the offset past the '>', so the scan carries on directly behind the
            // template's arguments.
            const size_t e = matchClose(s, i, '<', '>');
            if (e == std::string::npos)
                return false;
            i = e;
            continue;
        }
        if (isIdent(s[i])) {
            size_t e = i;
            while (e < s.size() && isIdent(s[e]))
                e++;
            const std::string w = s.substr(i, e - i);
            i = skipSpace(s, e);
            // `noexcept(…)` carries brackets of its own; without this step their '(' would end the
            // scan with a no.
            if (w == "noexcept" && i < s.size() && s[i] == '(') {
                i = matchClose(s, i, '(', ')');
                if (i == std::string::npos)
                    return false;
            }
            continue;
        }
        return false;
    }
}

// What stands before a name that is being defined: a type, a pointer or
// reference mark, a template's end, a qualifier, or (for a constructor or a
// function at the start of the file) the end of what came before.
enum class Before { Type, Boundary, Qualifier, Other };

// Judges by the last non-space character before the name. `int f` and `vector<int> f` give Type,
// `Foo::f` gives Qualifier, `; f` gives Boundary, and `x.f`, `x->f` and `return f` give Other.
Before before(const std::string& s, size_t at, std::string* qualifier)
{
    size_t i = at;
    while (i > 0 && isSpace(s[i - 1]))
        i--;
    if (i == 0)
        return Before::Boundary;
    const char c = s[i - 1];
    // Tested before the single ':' further down, which would make `Foo::f` a Boundary. The
    // qualifier is just the word next to the marks.
    if (c == ':' && i >= 2 && s[i - 2] == ':') {
        *qualifier = wordBefore(s, i - 2);
        return Before::Qualifier;
    }
    if (isIdent(c)) {
        const std::string w = wordBefore(s, i);
        return isStatementWord(w) ? Before::Other : Before::Type;
    }
    // A product such as `a * f(x);` reads as Type too; definesPlain then drops it, since no body
    // follows the brackets.
    if (c == '*' || c == '&' || c == '~')
        return Before::Type;
    if (c == '>')
        return i >= 2 && s[i - 2] == '-' ? Before::Other : Before::Type;
    // A single ':' is the end of a label such as `public:`, after which a constructor may stand.
    if (c == ';' || c == '{' || c == '}' || c == ':')
        return Before::Boundary;
    return Before::Other;
}

// Whether the file's code holds a class of that name with a body.
bool definesClass(const std::string& code, const std::string& name)
{
    for (size_t at = code.find(name); at != std::string::npos; at = code.find(name, at + 1)) {
        const size_t end = at + name.size();
        // Both neighbours are checked so that the name inside a longer identifier is no hit.
        if ((at > 0 && isIdent(code[at - 1])) || (end < code.size() && isIdent(code[end])))
            continue;
        const std::string w = wordBefore(code, at);
        if (w != "class" && w != "struct" && w != "union" && w != "enum")
            continue;
        const size_t i = skipSpace(code, end);
        // A forward declaration, `class Foo;`, fails here. The ':' stands for a base list or an
        // enum's underlying type.
        if (i < code.size() && (code[i] == '{' || code[i] == ':' || code.compare(i, 5, "final") == 0))
            return true;
    }
    return false;
}

bool definesMacro(const std::string& text, const std::string& name)
{
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        // Spaces may stand before the '#' and between it and `define`, so `  #  define X` is
        // recognised.
        size_t i = skipSpace(line, 0);
        if (i >= line.size() || line[i] != '#')
            continue;
        i = skipSpace(line, i + 1);
        if (line.compare(i, 6, "define") != 0)
            continue;
        i = skipSpace(line, i + 6);
        // The character after the name must not continue it, so `MAX` does not match a definition
        // of `MAX_SIZE`. A macro with no value ends right at the line's end.
        if (line.compare(i, name.size(), name) == 0 &&
            (i + name.size() == line.size() || !isIdent(line[i + name.size()])))
            return true;
    }
    return false;
}

// One name, unqualified: `owner` non-empty asks for a member of that class,
// defined as owner::name or inside the class's body. `body`, when given,
// takes a function's body as offsets [first, second) and only a function
// counts.
bool definesPlain(const std::string& code, const std::string& name, const std::string& owner,
                  FunctionSpan* body = nullptr)
{
    // Worked out once, as it holds for the whole file and not for a single hit.
    const bool ownerHere = !owner.empty() && definesClass(code, owner);
    for (size_t at = code.find(name); at != std::string::npos; at = code.find(name, at + 1)) {
        const size_t end = at + name.size();
        if ((at > 0 && isIdent(code[at - 1])) || (end < code.size() && isIdent(code[end])))
            continue;
        std::string qualifier;
        const Before b = before(code, at, &qualifier);
        if (b == Before::Other)
            continue;
        // A qualified name must have the owner right before the "::"; an unqualified one passes if
        // this file holds the class with its body. With no owner asked for, neither is tested, so
        // a plain `run` also matches `Foo::run`.
        if (!owner.empty() && !(b == Before::Qualifier ? qualifier == owner : ownerHere))
            continue;
        size_t i = skipSpace(code, end);
        if (i < code.size() && code[i] == '(') {
            const size_t close = matchClose(code, i, '(', ')');
            // A call or a bare declaration does not end the search; the definition may come later
            // in the file.
            if (close == std::string::npos || !bodyFollows(code, close))
                continue;
            if (body != nullptr) {
                const size_t open = code.find('{', close);
                body->parameters = i;
                body->open = open;
                body->close = open == std::string::npos ? open : matchClose(code, open, '{', '}');
            }
            return true;
        }
        // A variable needs a type before it, which keeps out assignments such as `name = 1;` after
        // a ';' and `x.name = 1;`.
        if (b != Before::Type || body != nullptr)
            continue;
        // Steps over each dimension, so `int grid[2][3] = …` arrives at the '='. On an unmatched
        // '[' i is npos, which also fails the test after the loop.
        while (i < code.size() && code[i] == '[') {
            i = matchClose(code, i, '[', ']');
            if (i == std::string::npos)
                break;
            i = skipSpace(code, i);
        }
        // Without an initialiser, as in `int count;`, a variable is not counted as defined.
        if (i < code.size() && (code[i] == '=' || code[i] == '{'))
            return true;
    }
    // The last chance is a class of that name, which does not apply when a member or a function's
    // body was asked for.
    return body == nullptr && owner.empty() && definesClass(code, name);
}

} // namespace

size_t skipSpace(const std::string& s, size_t i)
{
    // An offset already past the end comes back unchanged, which callers rely on when they pass i
    // + 1 near the end of the text; they check the size afterwards.
    while (i < s.size() && std::isspace((unsigned char)s[i]))
        i++;
    return i;
}

// The offset just past the bracket that closes the one at `open`, or npos.
size_t matchClose(const std::string& s, size_t open, char o, char c)
{
    // s[open] has to be the opening bracket, because depth must go to 1 before the first closing
    // one is counted. For `<<int>>` from 0 the depth goes 1, 2, 1, 0 and the result is 7.
    int depth = 0;
    for (size_t i = open; i < s.size(); i++) {
        if (s[i] == o)
            depth++;
        else if (s[i] == c && --depth == 0)
            return i + 1;
    }
    return std::string::npos;
}

// The offset of the bracket that opens the one just before `close`, or npos.
size_t matchOpen(const std::string& s, size_t close, char o, char c)
{
    // Takes the offset of the closing bracket itself: the loop starts at close + 1 and lowers i
    // before its first look. Testing before lowering also lets it reach offset 0 without the
    // unsigned index wrapping. Unlike matchClose, it returns the bracket's own offset and not the
    // one beside it.
    int depth = 0;
    for (size_t i = close + 1; i-- > 0;) {
        if (s[i] == c)
            depth++;
        else if (s[i] == o && --depth == 0)
            return i;
    }
    return std::string::npos;
}

// The word that ends just before `end` (spaces skipped), and where it starts.
std::string wordBefore(const std::string& s, size_t end, size_t* start)
{
    // In "a = foo " with end 8 it skips the space to 7 and walks back to 4, giving "foo" and
    // *start 4. When no identifier character stands there, the word is empty and *start is the
    // offset after the spaces were skipped.
    size_t i = end;
    while (i > 0 && std::isspace((unsigned char)s[i - 1]))
        i--;
    size_t b = i;
    while (b > 0 && isIdentChar(s[b - 1]))
        b--;
    if (start != nullptr)
        *start = b;
    return s.substr(b, i - b);
}

// After one of these a name is being used, not declared: `return f(x)` is a call, whereas `int
// f(x)` has a type in the same place. Both callsIn and the test for definitions depend on this.
bool isStatementWord(const std::string& w)
{
    static const std::array<const char*, 13> words = {"return", "case",  "else",   "do",       "new",
                                                      "delete", "throw", "sizeof", "co_return", "goto",
                                                      "not",    "and",   "or"};
    return std::find(words.begin(), words.end(), w) != words.end();
}

// Each blanked character becomes one space and newlines stay, so an offset or a line number means
// the same in the text and in both blanked copies. Code that carries offsets between them depends
// on this.
std::string blankComments(const std::string& text, bool keepStrings)
{
    std::string out = text;
    auto blank = [&](size_t from, size_t to) {
        for (size_t k = from; k < to && k < out.size(); k++)
            if (out[k] != '\n')
                out[k] = ' ';
    };
    size_t i = 0;
    const size_t n = text.size();
    while (i < n) {
        const char c = text[i];
        if (c == '/' && i + 1 < n && text[i + 1] == '/') {
            size_t e = text.find('\n', i);
            e = e == std::string::npos ? n : e;
            blank(i, e);
            i = e;
        } else if (c == '/' && i + 1 < n && text[i + 1] == '*') {
            size_t e = text.find("*/", i + 2);
            e = e == std::string::npos ? n : e + 2;
            blank(i, e);
            i = e;
        } else if (c == '"' && i > 0 && text[i - 1] == 'R') {
            // Quotes and backslashes mean nothing inside a raw string, so it is ended by its own
            // mark. For `R"x(a"b)x"` the delimiter is `x` and the mark `)x"`, whose length is
            // delimiter.size() + 2 = 3.
            const size_t open = text.find('(', i);
            const std::string delimiter = open == std::string::npos ? "" : text.substr(i + 1, open - i - 1);
            size_t e = open == std::string::npos ? n : text.find(")" + delimiter + "\"", open);
            e = e == std::string::npos ? n : e + delimiter.size() + 2;
            if (!keepStrings)
                blank(i, e);
            i = e;
        } else if (c == '"' || (c == '\'' && !(i > 0 && std::isxdigit((unsigned char)text[i - 1]) &&
                                              i + 1 < n && std::isxdigit((unsigned char)text[i + 1])))) {
            // An apostrophe between two hexadecimal digits, as in 1'000 or 0xFF'FF, does not come
            // here, as it separates digits and opens no literal.
            size_t e = i + 1;
            // A backslash takes the next character with it, so `\"` does not end the string.
            // Stopping at the newline keeps a lone quote from swallowing the lines after it.
            while (e < n && text[e] != c && text[e] != '\n')
                e += text[e] == '\\' ? 2 : 1;
            // Steps past the closing quote; the limit is needed because the two-character step may
            // already have gone beyond the end.
            e = std::min(e + 1, n);
            // Character literals are blanked in both copies; keepStrings spares strings alone.
            if (!keepStrings || c == '\'')
                blank(i, e);
            i = e;
        } else {
            i++;
        }
    }
    return out;
}

SourceTree::SourceTree(std::string root, std::vector<std::string> leftOut) : mRoot(std::move(root))
{
    const fs::path top(mRoot);
    // This form of the iterator throws when the root cannot be opened, so a wrong path does not
    // pass for an empty tree.
    for (auto it = fs::recursive_directory_iterator(top); it != fs::recursive_directory_iterator(); ++it) {
        const std::string name = it->path().filename().string();
        if (it->is_directory()) {
            // Holds for folders directly under the root: `build-debug` is left out, while
            // `src/build` is read.
            const bool buildFolder = it.depth() == 0 && name.rfind("build", 0) == 0;
            const std::string path = fs::relative(it->path(), top).generic_string();
            // The entries of leftOut must be written as paths from the root with '/' between the
            // parts, and they match whole folders exactly.
            const bool named = std::find(leftOut.begin(), leftOut.end(), path) != leftOut.end();
            // Keeps the iterator from entering the folder. This has to happen before the next
            // step, which would otherwise go into it.
            if (name.empty() || name[0] == '.' || buildFolder || named)
                it.disable_recursion_pending();
            continue;
        }
        if (!it->is_regular_file())
            continue;
        if (name == "CMakeLists.txt" || it->path().extension() == ".cmake" || it->path().extension() == ".sh") {
            // The two code fields stay empty, so readers of build files have to use the text.
            mBuildFiles.push_back({fs::relative(it->path(), top).generic_string(), readFile(it->path()), "", ""});
            continue;
        }
        if (!isSourceName(it->path()))
            continue;
        SourceFile f;
        f.path = fs::relative(it->path(), top).generic_string();
        f.text = readFile(it->path());
        f.code = blankComments(f.text, false);
        f.codeWithStrings = blankComments(f.text, true);
        mFiles.push_back(std::move(f));
    }
    // Directory order is unspecified; sorting gives the same order on each run. It is done before
    // any pointer into mFiles is handed out, since moving the elements would make such pointers
    // refer to other files.
    std::sort(mFiles.begin(), mFiles.end(),
              [](const SourceFile& a, const SourceFile& b) { return a.path < b.path; });
}

// The path must match exactly, from the root and with '/'. The pointer leads into mFiles, so it is
// good for as long as the tree keeps that list.
const SourceFile* SourceTree::find(const std::string& path) const
{
    for (const SourceFile& f : mFiles)
        if (f.path == path)
            return &f;
    return nullptr;
}

// Tries the nearest meaning first and may return several files. From `tests/docs/a.cpp`, the bare
// name `util.h` means `tests/docs/util.h` if that exists, and otherwise each file called `util.h`
// in the tree. An empty result means nothing matched.
std::vector<const SourceFile*> SourceTree::resolve(const SourceFile& from, const std::string& named) const
{
    if (named == "this file")
        return {&from};
    const std::string folder = fs::path(from.path).parent_path().generic_string();
    // A file at the root has an empty folder, and a leading '/' would then match no stored path.
    const std::string inFolder = folder.empty() ? named : folder + "/" + named;
    // A name with a folder in it is read from the root first, then from the folder of the file
    // naming it; there is no search by bare name after that.
    if (named.find('/') != std::string::npos) {
        if (const SourceFile* f = find(named))
            return {f};
        if (const SourceFile* f = find(inFolder))
            return {f};
        return {};
    }
    if (const SourceFile* f = find(inFolder))
        return {f};
    std::vector<const SourceFile*> found;
    for (const SourceFile& f : mFiles)
        if (fs::path(f.path).filename() == named)
            found.push_back(&f);
    return found;
}

bool definesName(const SourceFile& file, const std::string& name)
{
    // Splits at the last "::", so `Foo::run` asks for `run` with the owner `Foo`. Macros belong to
    // no class and are tried for unqualified names alone.
    const size_t colons = name.rfind("::");
    if (colons != std::string::npos)
        return definesPlain(file.code, name.substr(colons + 2), name.substr(0, colons));
    return definesPlain(file.code, name, "") || definesMacro(file.text, name);
}

// Returns the first definition with a body, so of several overloads in a file it is the earliest
// one.
FunctionSpan functionSpan(const SourceFile& file, const std::string& name)
{
    FunctionSpan body;
    const size_t colons = name.rfind("::");
    const bool found = colons != std::string::npos
                           ? definesPlain(file.code, name.substr(colons + 2), name.substr(0, colons), &body)
                           : definesPlain(file.code, name, "", &body);
    if (!found)
        return FunctionSpan{};
    body.name = name;
    return body;
}

// On failure neither line is written. The span's close lies just past the '}', which is still on
// the brace's own line, so the last line is the one holding it.
bool functionBody(const SourceFile& file, const std::string& name, int* firstLine, int* lastLine)
{
    const FunctionSpan body = functionSpan(file, name);
    if (!body.found())
        return false;
    *firstLine = lineAt(file.code, body.open);
    *lastLine = lineAt(file.code, body.close);
    return true;
}

bool isIdentChar(char c)
{
    return isIdent(c);
}

int lineAt(const std::string& text, size_t offset)
{
    return 1 + (int)std::count(text.begin(), text.begin() + (long)std::min(offset, text.size()), '\n');
}

std::string enclosingFunction(const std::string& code, size_t offset)
{
    return enclosingSpan(code, offset).name;
}

// Expects code with comments and literals blanked, as a brace inside a string would upset the
// count.
FunctionSpan enclosingSpan(const std::string& code, size_t offset)
{
    // Walk out through the braces around the offset; the first one that is
    // a named function's body (not a control statement's, not a lambda's)
    // names it.
    int depth = 0;
    // Looks at the characters before the offset, not at the one on it. depth counts blocks that
    // closed before the offset, whose opening braces must be passed over on the way out.
    for (size_t i = std::min(offset, code.size()); i-- > 0;) {
        if (code[i] == '}') {
            depth++;
            continue;
        }
        if (code[i] != '{')
            continue;
        if (depth > 0) {
            depth--;
            continue;
        }
        size_t j = i;
        while (j > 0 && (isSpace(code[j - 1]) || isIdent(code[j - 1]))) {
            // Qualifiers between the parameter list and the body.
            size_t start = 0;
            const std::string w = wordBefore(code, j, &start);
            if (w != "const" && w != "noexcept" && w != "override" && w != "final")
                break;
            j = start;
        }
        while (j > 0 && isSpace(code[j - 1]))
            j--;
        // A namespace, a class, `else` or `do` has no ')' before its brace, so the walk goes on to
        // the next brace outwards.
        if (j == 0 || code[j - 1] != ')')
            continue;
        const size_t open = matchOpen(code, j - 1, '(', ')');
        if (open == std::string::npos)
            continue;
        size_t start = 0;
        std::string w = wordBefore(code, open, &start);
        // A constructor's initialisers: walk back over them to its own
        // parameter list.
        for (;;) {
            // Take `Foo::Foo(int a) : mA(a), mB(2) {`. The first word found is `mB`; the ','
            // before it leads to `mA`, and the single ':' before that to the parameter list and
            // `Foo`. The "::" in front of that is no single ':', so the loop ends with the
            // constructor's name.
            size_t k = start;
            while (k > 0 && isSpace(code[k - 1]))
                k--;
            if (k == 0 || (code[k - 1] != ',' && !(code[k - 1] == ':' && (k < 2 || code[k - 2] != ':'))))
                break;
            size_t e = k - 1;
            while (e > 0 && isSpace(code[e - 1]))
                e--;
            if (e == 0 || (code[e - 1] != ')' && code[e - 1] != '}'))
                break;
            const size_t o = code[e - 1] == ')' ? matchOpen(code, e - 1, '(', ')') : matchOpen(code, e - 1, '{', '}');
            if (o == std::string::npos)
                break;
            w = wordBefore(code, o, &start);
        }
        // A lambda with parameters has ']' before its '(' and so an empty word; like a control
        // statement's block, it belongs to the function further out.
        if (w.empty() || isControlWord(w))
            continue;
        FunctionSpan span;
        // Looked for again from the name, because `open` still points at the last initialiser's
        // bracket when the walk above has moved to a constructor's name.
        span.parameters = start + w.size();
        while (span.parameters < code.size() && code[span.parameters] != '(')
            span.parameters++;
        span.open = i;
        span.close = matchClose(code, i, '{', '}');
        span.name = w;
        // Puts one level of qualification in the name: `ns::Foo::run` gives "Foo::run". A member
        // defined inside its class has no "::" before it and gives the bare name.
        if (start >= 2 && code.compare(start - 2, 2, "::") == 0) {
            const std::string owner = wordBefore(code, start - 2);
            span.name = owner.empty() ? w : owner + "::" + w;
        }
        return span;
    }
    return FunctionSpan{};
}
