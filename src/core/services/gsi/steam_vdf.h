#pragma once
// Steam's key-value text files (libraryfolders.vdf and the like): keys, each followed by a value or
// by a block of further keys in braces.
//
// Keys and values are quoted ("a b", with the escapes \\ \" \n \t) or bare (a run of characters up
// to white space, a quote or a brace); "//" starts a comment that runs to the end of its line outside
// a quoted token. Steam treats keys without regard to case, so lookups here do too.
//
// A key or a value may be followed by a conditional in brackets ("1" [$LINUX] { ... }, "id" "5"
// [$WIN32||$POSIX]), read for this system: $LINUX and $POSIX hold, other names (and "$" alone) do
// not, a number holds unless it is 0, with "!", "&&", "||" and parentheses. An entry whose
// conditional does not hold is left out; one that cannot be made out is kept. A conditional runs to
// its "]" or to the end of its line: one cut off there is broken, and leaves out only the entry it
// follows on its line (on a line of its own, only that line).
//
// The reading is linear in the text: each character is looked at a bounded number of times.
//
//     const std::vector<VdfNode> top = parseVdf(text);
//     for (const VdfNode& n : top)
//         if (n.isBlock && n.keyIs(u"libraryfolders")) ...
#include <QString>
#include <QStringView>
#include <vector>

struct VdfNode {
    QString key;
    QString value;                  // a key with a value
    std::vector<VdfNode> children;  // a key with a block
    bool isBlock = false;

    bool keyIs(QStringView name) const { return key.compare(name, Qt::CaseInsensitive) == 0; }
    // The first child whose key is `name` in any case, or nullptr.
    const VdfNode* child(QStringView name) const;
};

// The entries at the top of the text. Never fails: a text cut short or broken (a quote or block
// left open, a key with nothing after it, blocks nested past 64 levels) gives what was read before
// the fault, the blocks still open then with what they held so far. A closing brace more than were
// opened is no fault: Steam's files hold one key at the top, so the entries read at the top after
// its block are taken into it, and the reading goes on.
std::vector<VdfNode> parseVdf(QStringView text);
