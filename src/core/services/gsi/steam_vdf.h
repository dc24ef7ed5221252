#pragma once
// Steam's key-value text files (libraryfolders.vdf and the like): keys, each followed by a value or
// by a block of further keys in braces.
//
// Keys and values are quoted ("a b", with the escapes \\ \" \n \t) or bare (a run of characters up
// to white space, a quote or a brace); "//" starts a comment that runs to the end of its line outside
// a quoted token. Steam treats keys without regard to case, so lookups here do too.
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
// left open, a key with nothing after it, a stray brace, blocks nested past 64 levels) gives what
// was read before the fault, the blocks still open then with what they held so far.
std::vector<VdfNode> parseVdf(QStringView text);
