// The calls in the project's code as the route checks read them: which
// names the tree uses at all, which it declares as function pointers and
// which functions it hands on as values (so that a pointer may reach them),
// the calls a stretch of code makes, and the statement a comment stands at.
// All of it is read from the code with comments and literals blanked.
#pragma once

#include "SourceTree.h"

#include <set>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

class CodeIndex {
public:
    explicit CodeIndex(const SourceTree& tree);

    // A word of the code (an identifier it uses anywhere) or of the build's
    // files.
    bool isToken(const std::string& word) const { return mTokens.count(word) != 0; }
    // A record field, variable or parameter some declaration makes a
    // function pointer: `(*name)(…)`, or of a function-pointer type.
    bool isPointer(const std::string& word) const { return mPointers.count(word) != 0; }
    // A function-pointer type (typedef or using).
    bool isPointerType(const std::string& word) const { return mPointerTypes.count(word) != 0; }
    // A name the code uses other than by calling it or as a member: a
    // function whose address is taken somewhere (assigned, stored in a
    // table, passed on).
    bool takenAsValue(const std::string& word) const { return mValues.count(word) != 0; }
    // A name some code follows with '(' (a call, a declaration or a
    // definition of a function among them).
    bool followedByParenthesis(const std::string& word) const { return mCalled.count(word) != 0; }

private:
    // Views into the tree's texts, which outlive the index.
    std::unordered_set<std::string_view> mTokens;
    std::set<std::string, std::less<>> mPointers;
    std::set<std::string, std::less<>> mPointerTypes;
    std::unordered_set<std::string_view> mValues;
    std::unordered_set<std::string_view> mCalled;
};

struct CallSite {
    std::string callee;   // the name called; "" for a call of (*expression)
    size_t at = 0;        // the '(' of its arguments
    bool member = false;  // called as x->callee or x.callee
    bool pointer = false; // through a function pointer
    std::vector<std::string> arguments;
};

// The calls whose '(' stands in [from, to) of a file's code: a function
// called by name, a member called through `.` or `->`, a call of
// (*pointer) or of a table's entry. A declaration with constructor
// arguments (`Type name(…)`), a control statement and a cast are no calls.
// A bare name is called through a pointer when the enclosing function
// declares it so (a parameter or a local); a member, when some record of
// the tree does.
std::vector<CallSite> callsIn(const CodeIndex& index, const std::string& code, size_t from, size_t to);

// The statement that begins at `offset` (spaces skipped): up to its ';' at
// its own depth, or, for a control statement, up to the first ';' of what
// it controls; [offset, offset) when a '}' ends the enclosing block first.
std::pair<size_t, size_t> statementAt(const std::string& code, size_t offset);

// Whether the function whose parameters and body code[span.parameters,
// span.close) are declares `name` a function pointer.
bool declaresPointer(const CodeIndex& index, const std::string& code, const FunctionSpan& span,
                     const std::string& name);

// Whether the code in [from, to) declares an object of class `type` (so
// that its constructor runs there and its destructor at the scope's end).
bool declaresObject(const std::string& code, size_t from, size_t to, const std::string& type);

// The top-level arguments of the call whose '(' is at `open`; *end just
// past its ')'.
std::vector<std::string> callArguments(const std::string& code, size_t open, size_t* end);

// A call comment, where a call through a pointer is made: `// -> target
// (file): …`, or `// expression -> target (file)` naming what is called,
// on the lines just before the call's statement or at the end of its line.
struct CallComment {
    const SourceFile* file = nullptr;
    int line = 0;           // its first line
    std::string text;       // its lines, joined
    std::string expression; // the words before the arrow; "" for `// -> …`
    std::pair<size_t, size_t> statement; // in file->code, the statement it stands at
};

std::vector<CallComment> callComments(const SourceFile& file);

// What a call comment names after its arrow as `function (file)` (file
// "this file", a path or a bare file name): (function, file as named).
// `a or b (file)` names both in that file.
std::vector<std::pair<std::string, std::string>> callTargets(const CallComment& comment);
