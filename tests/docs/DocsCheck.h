// The checks that tie the pages of docs/ to the code. Each reads a tree (a
// root with its docs/ folder and its sources) and returns its findings, one
// sentence each naming the page's entry or the code's comment that went
// stale; none when the pages are true. docs_tests runs them on the project
// itself and on a small fixture tree whose stale entries each check must
// report.
#pragma once

#include "SourceCalls.h"
#include "SourceTree.h"

#include <memory>
#include <string>
#include <vector>

struct Docs {
    // `pages`: the pages whose names, prose and road tables are checked;
    // `leftOut`: folders of the tree whose sources are not read;
    // `quoting`: pages of `pages` whose prose quotes names from outside the
    // tree (the kernel's, a profiler's, experiments since taken out), so
    // that only their names given with a file are checked.
    Docs(std::string root, std::vector<std::string> pages, std::vector<std::string> leftOut = {},
         std::vector<std::string> quoting = {});

    std::string root;
    std::vector<std::string> pages;
    std::vector<std::string> quoting;
    std::string threadsPage = "docs/threads.md";

    // Read on first use: the checks of the pages alone need neither.
    const SourceTree& tree() const;
    const CodeIndex& index() const;
    std::string read(const std::string& page) const;

private:
    std::vector<std::string> mLeftOut;
    mutable std::unique_ptr<SourceTree> mTree;
    mutable std::unique_ptr<CodeIndex> mIndex;
};

using Findings = std::vector<std::string>;

// Every "`function` (`file`)" or "`function` in `folder/`" of the pages
// names a function, table, class or macro that file or folder defines.
Findings namesDefinedInTheirFiles(const Docs& docs);
// Every backticked path of the pages is a file, folder or program.
Findings pathsThatExist(const Docs& docs);
// No page of docs/ gives a file's line number.
Findings lineNumbers(const Docs& docs);
// Every backticked name of the pages but the quoting ones (a function, a
// record, a member, a macro, a program, alone or as `a->b`, `A::b`,
// `f(…)`) is a word of the code or of the build's files.
Findings proseNamesInTheCode(const Docs& docs);

// Road tables: the tables whose first column is "step" and which have the
// columns "thread", "in", "the call", "lands in" and "the pointer set in".
// Each step names the function that makes its call and the function it
// lands in, each with its file.
Findings roadStepsNamed(const Docs& docs);
// A step through a pointer holds, in the function making the call, a call
// comment naming the function it lands in.
Findings roadPointerStepsMarked(const Docs& docs);
// Each step's function calls the function it lands in (in its body, at a
// call comment in its body naming it, or, for a constructor or destructor,
// by an object of that class declared there), its body holds the call its
// "the call" cell gives first in backticks, and each step goes on from
// where the step before it landed: in the function it landed in, in a
// function still under way on the same thread (the calls below it having
// returned), on another thread in the body docs/threads.md gives that
// thread, or as "steps K to M of the road above" say.
Findings roadStepsCallTheNext(const Docs& docs);

// Every call comment names, as `function (file)`, functions their files
// define.
Findings callCommentTargetsDefined(const Docs& docs);
// Every call comment stands at a call that can reach what it names: a call
// of its target by name, or a call through a function pointer, or one
// given a function pointer, with the target a function the code hands on
// as a value; a comment `// expression -> …` at a call that holds that
// expression.
Findings callCommentsAtCalls(const Docs& docs);

// The threads page lists exactly the thread names the server's code gives
// createVESOThread, createVESOThreadWithStack and pthread_setname_np, each
// with the function whose call starts it.
Findings threadsListedWithStarters(const Docs& docs);
// Each thread's row names the body its starter passes (a function named
// there, a local the starter sets from one, or what a call comment at the
// start names).
Findings threadBodiesAsStarted(const Docs& docs);
