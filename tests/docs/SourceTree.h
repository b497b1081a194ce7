// The project's source files as the page checks read them: each file's text
// with its comments and literals blanked (or its comments only), so that a
// name in a comment or a string is never taken for code, and the question
// the pages' names need answered: does this file define that function or
// table. Lines and offsets stay those of the file.
#pragma once

#include <string>
#include <vector>

struct SourceFile {
    std::string path; // from the top of the tree, with '/'
    std::string text; // as it is
    std::string code; // comments and string and character literals blanked
    std::string codeWithStrings; // comments blanked, literals kept
};

class SourceTree {
public:
    // Every C++ source and header under root, build and hidden folders left
    // out, and the folders `leftOut` names (paths from root, with '/').
    explicit SourceTree(std::string root, std::vector<std::string> leftOut = {});

    const std::string& root() const { return mRoot; }
    const std::vector<SourceFile>& files() const { return mFiles; }
    // The build's and the scripts' files (CMakeLists.txt, *.cmake, *.sh),
    // whose words name the programs, libraries and targets; code left
    // empty.
    const std::vector<SourceFile>& buildFiles() const { return mBuildFiles; }
    const SourceFile* find(const std::string& path) const;

    // The files a comment in `from` means by `named`: "this file", a path
    // from the top (or from `from`'s folder), or a bare file name, looked for
    // in `from`'s folder first and then anywhere. Several when a bare name is
    // not unique; none when no file has it.
    std::vector<const SourceFile*> resolve(const SourceFile& from, const std::string& named) const;

private:
    std::string mRoot;
    std::vector<SourceFile> mFiles;
    std::vector<SourceFile> mBuildFiles;
};

// Whether the file's code defines `name`: a function with its body (a
// member as Class::name, or inside the class's own body), a table or other
// object with its initialiser, a class, or a macro.
bool definesName(const SourceFile& file, const std::string& name);

// Where a function stands in a file's code: its name (Class::name for a
// member defined outside its class), the '(' of its parameter list, the '{'
// of its body and the offset just past the '}' that closes it.
struct FunctionSpan {
    std::string name;
    size_t parameters = std::string::npos;
    size_t open = std::string::npos;
    size_t close = std::string::npos;
    bool found() const { return open != std::string::npos && close != std::string::npos; }
};

// The function `name` the file defines with its body; not found() when it
// defines none.
FunctionSpan functionSpan(const SourceFile& file, const std::string& name);

// The first and last lines of the body of the function `name` defines in
// the file; false when it defines no such function.
bool functionBody(const SourceFile& file, const std::string& name, int* firstLine, int* lastLine);

// The 1-based line of an offset into a file's text.
int lineAt(const std::string& text, size_t offset);

// The function whose body holds an offset of the code (not a lambda's,
// not a control statement's); not found() at file level.
FunctionSpan enclosingSpan(const std::string& code, size_t offset);

// The name of the function whose body holds an offset of the code, or "" at
// file level.
std::string enclosingFunction(const std::string& code, size_t offset);

// Whether the character may stand in an identifier.
bool isIdentChar(char c);

// The first offset from i on that is no space.
size_t skipSpace(const std::string& s, size_t i);
// The offset just past the bracket that closes the one at `open`, or npos.
size_t matchClose(const std::string& s, size_t open, char o, char c);
// The offset of the bracket that opens the one at `close`, or npos.
size_t matchOpen(const std::string& s, size_t close, char o, char c);
// The word that ends just before `end` (spaces skipped), and where it starts.
std::string wordBefore(const std::string& s, size_t end, size_t* start = nullptr);
// A word that comes before a call or an expression, never before a name
// being defined (return, case, else, new, …).
bool isStatementWord(const std::string& word);

// Blanks comments and, unless keepStrings, string and character literals,
// keeping every newline.
std::string blankComments(const std::string& text, bool keepStrings);
