// Reading calls out of the blanked code: a hand-written scan of words and
// brackets, no parser. It knows the few shapes the code uses: a function
// pointer declared as `(*name)(…)` or with a typedef or using type, a call
// by name, through a member, of (*pointer) or of a table's entry, and a
// statement ended by ';' or by the block around it.
#include "SourceCalls.h"

#include <algorithm>
#include <array>
#include <cctype>

namespace {

// The cast matters because std::isspace takes a value in the range of unsigned char (or EOF); a
// plain char may be negative for a byte above 0x7F, and passing that is undefined.
bool isSpaceChar(char c)
{
    return std::isspace((unsigned char)c) != 0;
}

// The offset just past the last non-space before `end`.
size_t skipSpaceBack(const std::string& s, size_t end)
{
    while (end > 0 && isSpaceChar(s[end - 1]))
        end--;
    return end;
}

// Gives back `i` itself when no word starts there, so callers see an empty word by comparing the
// result with the offset they passed in.
size_t wordEnd(const std::string& s, size_t i)
{
    while (i < s.size() && isIdentChar(s[i]))
        i++;
    return i;
}

// Words that callsIn would otherwise take for a callee, since each may stand right before a '('.
bool isKeywordBeforeParen(const std::string& w)
{
    // The size is written by hand: a count larger than the list would leave null pointers at the
    // end, and comparing a std::string with one of those is undefined.
    static const std::array<const char*, 17> words = {
        "if",       "for",     "while",         "switch",  "catch",  "return", "sizeof",   "alignof", "decltype",
        "noexcept", "alignas", "static_assert", "defined", "typeid", "throw",  "co_await", "requires"};
    return std::find(words.begin(), words.end(), w) != words.end();
}

// Whether the name at [at, end) is declared a function pointer by what
// stands around it: `(*name)(`, `(* const name[…])(`, or a pointer type
// before it.
bool pointerDeclarationAt(const std::string& code, size_t at, size_t end,
                          const std::set<std::string>* pointerTypes)
{
    // Works outwards from the name, first to the left and then to the right. For `(* const
    // cb[2])(int)` it steps over `const`, finds '*' and then '(', goes back to the end of `cb`,
    // passes `[2]`, and needs ')' followed by '('.
    size_t b = skipSpaceBack(code, at);
    size_t wordStart = 0;
    std::string before = wordBefore(code, b, &wordStart);
    if (before == "const") {
        b = skipSpaceBack(code, wordStart);
        before = wordBefore(code, b, &wordStart);
    }
    if (pointerTypes != nullptr && !before.empty() && pointerTypes->count(before) != 0)
        return true;
    // wordBefore gives an empty word when something other than an identifier stands there, so this
    // is the place to ask for the '*'. The test of b against 0 must come before code[b - 1] is
    // read.
    if (!before.empty() || b == 0 || code[b - 1] != '*')
        return false;
    b = skipSpaceBack(code, b - 1);
    // An ordinary `int *name` ends here, as its '*' follows a type and no bracket.
    if (b == 0 || code[b - 1] != '(')
        return false;
    size_t i = skipSpace(code, end);
    while (i < code.size() && code[i] == '[') {
        // With no ']' in the rest of the code, i runs to the end and i + 1 beyond it; skipSpace
        // hands such an offset back unchanged and the size check below turns it away.
        while (i < code.size() && code[i] != ']')
            i++;
        i = skipSpace(code, i + 1);
    }
    if (i >= code.size() || code[i] != ')')
        return false;
    i = skipSpace(code, i + 1);
    // The second bracket tells a pointer to a function from a merely bracketed `(*name)`.
    return i < code.size() && code[i] == '(';
}

// The statement around `at` starts with `typedef`, or is `using X = …`.
std::string typeDeclared(const std::string& code, size_t at)
{
    // Finds the start of the statement by walking back to the nearest ';', '{' or '}'. The result
    // is "typedef", the new name of a `using`, or "" for anything else: for `using Fn = void
    // (*)(int);` it is "Fn". For a typedef the caller must take the name from inside the brackets
    // itself.
    size_t b = at;
    while (b > 0 && code[b - 1] != ';' && code[b - 1] != '{' && code[b - 1] != '}')
        b--;
    // Preprocessor lines before it are no part of it.
    for (b = skipSpace(code, b); b < at && code[b] == '#'; b = skipSpace(code, b)) {
        // Stops on the newline, which the loop's skipSpace then passes, so several directives in a
        // row are all stepped over.
        while (b < at && code[b] != '\n')
            b++;
    }
    // The character after the keyword is checked so that a longer identifier starting with the
    // same letters does not pass for it.
    if (code.compare(b, 7, "typedef") == 0 && b + 7 < code.size() && !isIdentChar(code[b + 7]))
        return "typedef";
    if (code.compare(b, 5, "using") == 0 && b + 5 < code.size() && !isIdentChar(code[b + 5])) {
        const size_t n = skipSpace(code, b + 5);
        return code.substr(n, wordEnd(code, n) - n);
    }
    return "";
}

} // namespace

// Two passes over the files are needed: a pointer type may be declared in a file that comes after
// one using it, so the set of types has to be complete before names declared with them are looked
// for.
CodeIndex::CodeIndex(const SourceTree& tree)
{
    // First the words, the pointers declared with (*name) and the pointer
    // types; then the names declared with those types.
    for (const SourceFile& f : tree.files()) {
        const std::string& code = f.code;
        for (size_t i = 0; i < code.size();) {
            if (!isIdentChar(code[i]) || (i > 0 && isIdentChar(code[i - 1]))) {
                // Catches the nameless `(*)` of a `using` type. With no word inside the brackets,
                // the word branch below has nothing to test there. The offsets given to compare
                // stay within the code's size, which it needs, as it throws beyond that.
                if (code[i] == '(' && code.compare(skipSpace(code, i + 1), 1, "*") == 0) {
                    const size_t star = skipSpace(code, i + 1);
                    if (code.compare(skipSpace(code, star + 1), 1, ")") == 0) {
                        const std::string used = typeDeclared(code, i);
                        // A typedef has its name inside the brackets, as in `typedef void
                        // (*Fn)(int);`, and is picked up when the scan reaches that word.
                        if (!used.empty() && used != "typedef")
                            mPointerTypes.insert(used);
                    }
                }
                i++;
                continue;
            }
            const size_t end = wordEnd(code, i);
            // A number is passed whole, so the letters in 0x1F or 10u do not enter the index as
            // words.
            if (std::isdigit((unsigned char)code[i]) != 0) {
                i = end;
                continue;
            }
            const std::string_view w = std::string_view(code).substr(i, end - i);
            mTokens.insert(w);
            // The same shape declares either a type or a variable; the start of the statement
            // decides which set the name goes to.
            if (pointerDeclarationAt(code, i, end, nullptr)) {
                if (typeDeclared(code, i) == "typedef")
                    mPointerTypes.insert(std::string(w));
                else
                    mPointers.insert(std::string(w));
            }
            const size_t after = skipSpace(code, end);
            const size_t before = skipSpaceBack(code, i);
            const bool called = after < code.size() && code[after] == '(';
            const bool member = before > 0 && (code[before - 1] == '.' || (before > 1 && code[before - 1] == '>' &&
                                                                            code[before - 2] == '-'));
            // In `slot = onKey; onKey(3); s.onKey = 0;` the first use enters mValues, the second
            // mCalled and the third neither, while mTokens has the word from the start. A member
            // that is called, `s.onKey(3)`, still counts as called.
            if (!called && !member)
                mValues.insert(w);
            if (called)
                mCalled.insert(w);
            i = end;
        }
    }
    // Build files are read from their raw text, since SourceTree leaves their code fields empty.
    // Words in their comments therefore count too, and they add nothing but tokens.
    for (const SourceFile& f : tree.buildFiles())
        for (size_t i = 0; i < f.text.size();) {
            const size_t end = wordEnd(f.text, i);
            if (end == i) {
                i++;
                continue;
            }
            mTokens.insert(std::string_view(f.text).substr(i, end - i));
            i = end;
        }
    // A name declared with a pointer type: the word after the type (a
    // const between them).
    for (const SourceFile& f : tree.files()) {
        const std::string& code = f.code;
        for (size_t i = 0; i < code.size();) {
            if (!isIdentChar(code[i])) {
                i++;
                continue;
            }
            const size_t end = wordEnd(code, i);
            // The set compares with std::less<>, so the view is looked up without building a
            // string for each word.
            if (mPointerTypes.count(std::string_view(code).substr(i, end - i)) != 0) {
                size_t n = skipSpace(code, end);
                // When `const` is the last thing in the code, n + 5 equals its size; reading that
                // position of a const std::string is allowed and yields '\0'.
                if (code.compare(n, 5, "const") == 0 && !isIdentChar(code[n + 5]))
                    n = skipSpace(code, n + 5);
                const size_t e = wordEnd(code, n);
                // Equal offsets mean that no name follows the type, as in `using Fn = …` or
                // `vector<Fn>`, and nothing is recorded. `Fn handler` and `Fn const handler` both
                // record `handler`.
                if (e > n)
                    mPointers.insert(code.substr(n, e - n));
            }
            i = end;
        }
    }
}

bool declaresPointer(const CodeIndex& index, const std::string& code, const FunctionSpan& span,
                     const std::string& name)
{
    // The close is npos when the body's brace is never matched, and then there is no range to
    // search.
    if (span.parameters == std::string::npos || span.close == std::string::npos)
        return false;
    // Starts at the parameter list, so a parameter counts as well as a local. Each hit must be a
    // whole word: a search for `cb` passes over `cbData`.
    for (size_t at = code.find(name, span.parameters); at != std::string::npos && at < span.close;
         at = code.find(name, at + 1)) {
        const size_t end = at + name.size();
        if ((at > 0 && isIdentChar(code[at - 1])) || (end < code.size() && isIdentChar(code[end])))
            continue;
        if (pointerDeclarationAt(code, at, end, nullptr))
            return true;
        size_t start = 0;
        // The name's own form did not show a pointer, so the word before it is tried as a type,
        // stepping over one `const` as in `Fn const cb`. The types come from the whole tree, not
        // just from this function.
        std::string before = wordBefore(code, at, &start);
        if (before == "const")
            before = wordBefore(code, start, &start);
        if (!before.empty() && index.isPointerType(before))
            return true;
    }
    return false;
}

bool declaresObject(const std::string& code, size_t from, size_t to, const std::string& type)
{
    for (size_t at = code.find(type, from); at != std::string::npos && at < to; at = code.find(type, at + 1)) {
        const size_t end = at + type.size();
        if ((at > 0 && isIdentChar(code[at - 1])) || (end < code.size() && isIdentChar(code[end])))
            continue;
        const size_t name = skipSpace(code, end);
        // The type has to be separated from a name by space. `Lock()` makes an unnamed object and
        // `Lock& l` a reference; in both, what follows the type directly is no space, and they are
        // passed over.
        if (name == end || name >= code.size() || !isIdentChar(code[name]))
            continue;
        const size_t after = skipSpace(code, wordEnd(code, name));
        // What follows the name decides: `Lock l;`, `Lock l(m)`, `Lock l{m}` and `Lock l = …`
        // count, while a parameter, followed by ')' or ',', does not.
        if (after < code.size() && (code[after] == ';' || code[after] == '(' || code[after] == '{' ||
                                    code[after] == '='))
            return true;
    }
    return false;
}

// Splits at commas of depth 1, where the call's own brackets are depth 1 and are not copied. `(a,
// f(b, c), {1, 2})` gives "a", "f(b, c)" and "{1, 2}", because the inner commas stand at depth 2
// and go into the text.
std::vector<std::string> callArguments(const std::string& code, size_t open, size_t* end)
{
    std::vector<std::string> args;
    int depth = 0;
    std::string current;
    auto trimmed = [](const std::string& s) {
        const size_t b = s.find_first_not_of(" \t");
        const size_t e = s.find_last_not_of(" \t");
        return b == std::string::npos ? std::string() : s.substr(b, e - b + 1);
    };
    for (size_t i = open; i < code.size(); i++) {
        const char c = code[i];
        if (c == '(' || c == '[' || c == '{') {
            if (depth++ > 0)
                current += c;
        } else if (c == ')' || c == ']' || c == '}') {
            if (--depth == 0) {
                // Brackets with nothing but space between them give an empty list. Once a comma
                // has been seen, an empty last piece is kept, so the positions of the arguments
                // hold.
                if (!trimmed(current).empty() || !args.empty())
                    args.push_back(trimmed(current));
                *end = i + 1;
                return args;
            }
            current += c;
        } else if (c == ',' && depth == 1) {
            args.push_back(trimmed(current));
            current.clear();
        } else {
            // Newlines become spaces because `trimmed` knows just spaces and tabs, and an argument
            // may start on a new line.
            current += c == '\n' ? ' ' : c;
        }
    }
    *end = code.size();
    // Reached when the bracket is never closed: the arguments split off so far are returned,
    // without the one still being read.
    return args;
}

// Looks at each '(' and judges by the character before it: the end of a name, of a bracketed
// expression or of an index. Any other character makes it a grouping bracket.
std::vector<CallSite> callsIn(const CodeIndex& index, const std::string& code, size_t from, size_t to)
{
    std::vector<CallSite> out;
    // The clamp lets a caller pass npos as the end.
    to = std::min(to, code.size());
    for (size_t i = from; i < to; i++) {
        if (code[i] != '(')
            continue;
        const size_t b = skipSpaceBack(code, i);
        if (b == 0)
            continue;
        CallSite call;
        call.at = i;
        const char c = code[b - 1];
        if (isIdentChar(c)) {
            size_t start = 0;
            call.callee = wordBefore(code, b, &start);
            if (call.callee.empty() || std::isdigit((unsigned char)call.callee[0]) != 0 ||
                isKeywordBeforeParen(call.callee))
                continue;
            const size_t p = skipSpaceBack(code, start);
            const bool arrow = p >= 2 && code[p - 1] == '>' && code[p - 2] == '-';
            call.member = arrow || (p >= 1 && code[p - 1] == '.');
            // For `ns::run(x)` the callee is just `run`. A qualified name cannot be a local or a
            // parameter, so it is not looked up as a pointer.
            const bool qualified = p >= 2 && code[p - 1] == ':' && code[p - 2] == ':';
            if (!call.member && !qualified && p > 0 && (isIdentChar(code[p - 1]) || code[p - 1] == '>')) {
                // `Type name(…)` declares; `return name(…)` calls.
                size_t s = 0;
                const std::string word = wordBefore(code, p, &s);
                // `Timer t(5)` is dropped here because `Timer` is no statement word, and so is the
                // head of a definition, `void run(int a)`.
                if (code[p - 1] == '>' || !isStatementWord(word))
                    continue;
            }
            // The type of the object before `.` or `->` is not known to this scan, so a member is
            // judged by its name alone, against the pointers of the whole tree.
            if (call.member)
                call.pointer = index.isPointer(call.callee);
            else if (!qualified)
                call.pointer = declaresPointer(index, code, enclosingSpan(code, i), call.callee);
        } else if (c == ')') {
            // (*pointer)(…) calls; a cast such as (int)(…) does not.
            const size_t open = matchOpen(code, b - 1, '(', ')');
            if (open == std::string::npos)
                continue;
            const size_t inner = skipSpace(code, open + 1);
            if (inner >= code.size() || code[inner] != '*')
                continue;
            call.pointer = true;
        } else if (c == ']') {
            const size_t open = matchOpen(code, b - 1, '[', ']');
            if (open == std::string::npos)
                continue;
            size_t start = 0;
            call.callee = wordBefore(code, open, &start);
            call.pointer = !call.callee.empty() &&
                           (index.isPointer(call.callee) ||
                            declaresPointer(index, code, enclosingSpan(code, i), call.callee));
            // This test also keeps lambdas out: in `auto f = [&](int x)` the '[' follows '=', so
            // there is no name before it and no pointer.
            if (!call.pointer)
                continue;
        } else {
            continue;
        }
        size_t end = 0;
        // The loop goes on from the next character and not from the end of the arguments, so for
        // `f(g(x))` both calls are listed, `f` first.
        call.arguments = callArguments(code, i, &end);
        out.push_back(std::move(call));
    }
    return out;
}

std::pair<size_t, size_t> statementAt(const std::string& code, size_t offset)
{
    const size_t start = skipSpace(code, offset);
    int parens = 0;
    int braces = 0;
    // A ';' counts outside round and square brackets, so those in a `for` head are passed over:
    // `for (i = 0; i < n; i++) f(i);` ends after `f(i);`. In `run([&] { a(); });` the lambda
    // stands within the call's brackets, and the statement runs to the last ';'.
    for (size_t i = start; i < code.size(); i++) {
        const char c = code[i];
        if (c == '(' || c == '[') {
            parens++;
        } else if (c == ')' || c == ']') {
            parens--;
        } else if (c == '{') {
            braces++;
        } else if (c == '}') {
            // With no brace opened since the start, this '}' belongs to the surrounding block and
            // is left out of the range.
            if (braces == 0)
                return {start, i};
            // Ends a statement whose block holds no ';' of its own, such as `while (next()) {}`.
            if (--braces == 0 && parens == 0)
                return {start, i + 1};
        } else if (c == ';' && parens == 0) {
            return {start, i + 1};
        }
    }
    return {start, code.size()};
}

namespace {

// Where a line's comment starts, or npos: a "//" that is no part of a
// literal.
size_t commentStart(const SourceFile& f, size_t lineStart, size_t lineEnd)
{
    // Relies on codeWithStrings having the same offsets as the text: a comment is blanked there,
    // while the slashes of a string like "a//b" are still in place.
    for (size_t p = lineStart; p + 1 < lineEnd; p++)
        if (f.text[p] == '/' && f.text[p + 1] == '/' && f.codeWithStrings[p] == ' ')
            return p;
    return std::string::npos;
}

// After "//": the words before an arrow, when the comment is a call
// comment.
bool arrowOf(const std::string& comment, std::string* expression)
{
    // `// -> f (a.cpp)` gives an empty expression and `// table[i] -> f (a.cpp)` gives "table[i]".
    // Just one word may stand before the arrow, so the prose `// see a -> b` is refused, and then
    // *expression is left as it was.
    size_t i = skipSpace(comment, 2);
    if (comment.compare(i, 3, "-> ") == 0) {
        expression->clear();
        return true;
    }
    size_t e = i;
    while (e < comment.size() && !isSpaceChar(comment[e]))
        e++;
    const size_t a = skipSpace(comment, e);
    if (e == i || comment.compare(a, 3, "-> ") != 0)
        return false;
    *expression = comment.substr(i, e - i);
    return true;
}

// The '\r' is trimmed because files are read in binary mode and may have CRLF line ends. For a
// string of just "\r", b is 0 and e is npos, so the length e - b + 1 wraps round to 0 and the
// result is still empty.
std::string trimmedText(const std::string& s)
{
    const size_t b = s.find_first_not_of(" \t");
    const size_t e = s.find_last_not_of(" \t\r");
    return b == std::string::npos ? std::string() : s.substr(b, e - b + 1);
}

} // namespace

std::vector<CallComment> callComments(const SourceFile& f)
{
    std::vector<CallComment> out;
    bool open = false;  // the last comment of out still takes lines
    size_t nextLine = 0; // the offset just past its last line
    // The statement can be looked up only after the comment's last line is known. It writes to
    // out.back(), so it has to run before another comment is pushed.
    auto close = [&]() {
        if (open)
            out.back().statement = statementAt(f.code, nextLine);
        open = false;
    };
    int number = 0;
    for (size_t start = 0; start < f.text.size();) {
        size_t end = f.text.find('\n', start);
        end = end == std::string::npos ? f.text.size() : end;
        number++;
        const size_t p = commentStart(f, start, end);
        const bool alone = p != std::string::npos && trimmedText(f.code.substr(start, p - start)).empty();
        std::string expression;
        const std::string comment = p == std::string::npos ? "" : f.text.substr(p, end - p);
        if (p != std::string::npos && arrowOf(comment, &expression)) {
            close();
            CallComment c;
            c.file = &f;
            c.line = number;
            c.text = trimmedText(comment);
            c.expression = expression;
            if (alone) {
                open = true;
                // This is the line's newline; statementAt skips it and any blank lines that
                // follow.
                nextLine = end;
            } else {
                size_t s = p;
                while (s > 0 && f.code[s - 1] != ';' && f.code[s - 1] != '{' && f.code[s - 1] != '}')
                    s--;
                c.statement = {skipSpace(f.code, s), p};
            }
            out.push_back(std::move(c));
        } else if (open && alone) {
            // A line holding nothing but a comment without an arrow continues the one above, its
            // "//" dropped. A comment behind code never opens a block, so lines below it are not
            // joined to it.
            out.back().text += " " + trimmedText(comment.substr(2));
            nextLine = end;
        } else {
            // Code, a blank line or an ordinary comment behind code ends the block.
            close();
        }
        start = end + 1;
    }
    // For a comment that runs to the last line of the file.
    close();
    return out;
}

std::vector<std::pair<std::string, std::string>> callTargets(const CallComment& c)
{
    std::vector<std::pair<std::string, std::string>> out;
    const std::string& t = c.text;
    const size_t arrow = t.find("-> ");
    // A text with no arrow gives npos, from which find returns npos again, so the result is empty.
    // Brackets before the arrow are not looked at.
    for (size_t open = t.find('(', arrow); open != std::string::npos; open = t.find('(', open + 1)) {
        const size_t close = t.find(')', open);
        if (close == std::string::npos)
            break;
        const std::string named = t.substr(open + 1, close - open - 1);
        // Brackets holding ordinary prose, such as "(at start)", are passed over and the search
        // goes on to the next pair.
        const bool file = named == "this file" ||
                          (named.find(' ') == std::string::npos &&
                           (named.size() > 4 && (named.compare(named.size() - 4, 4, ".cpp") == 0 ||
                                                 named.compare(named.size() - 2, 2, ".h") == 0)));
        if (!file)
            continue;
        // The names before it: `name`, or `a or b`.
        std::vector<std::string> names;
        size_t end = open;
        // Reads the names from right to left. For `-> open or Log::close (io.cpp)` it takes
        // `Log::close`, sees "or" before it, moves to the start of that word and takes `open`.
        // Inserting at the front restores the written order.
        for (;;) {
            size_t start = 0;
            end = skipSpaceBack(t, end);
            size_t b = end;
            // The ':' and '~' let through qualified names and destructors.
            while (b > 0 && (isIdentChar(t[b - 1]) || t[b - 1] == ':' || t[b - 1] == '~'))
                b--;
            start = b;
            const std::string name = t.substr(start, end - start);
            if (name.empty() || std::isdigit((unsigned char)name[0]) != 0)
                break;
            names.insert(names.begin(), name);
            size_t orStart = 0;
            const size_t before = skipSpaceBack(t, start);
            if (wordBefore(t, before, &orStart) != "or" || before == start)
                break;
            end = orStart;
        }
        for (const std::string& n : names)
            out.emplace_back(n, named);
    }
    return out;
}
