#include "core/services/gsi/steam_vdf.h"

#include <QScopeGuard>

#include <optional>
#include <utility>

namespace {
enum class Kind { text, open, close, conditional, end, fault };

struct Token {
    Kind kind = Kind::end;
    QString text;
    // A conditional cut off by the end of its line (no "]").
    bool broken = false;
    // A line ended between the token before and this one.
    bool onNewLine = false;
};

class Tokens {
public:
    explicit Tokens(QStringView text) : m_s(text) {}

    Token next() {
        if (m_peeked) return *std::exchange(m_peeked, std::nullopt);
        const bool newLine = skipSpaceAndComments();
        Token t = read();
        t.onNewLine = newLine;
        return t;
    }

    const Token& peek() {
        if (!m_peeked) m_peeked = next();
        return *m_peeked;
    }
    Kind peekKind() { return peek().kind; }

private:
    Token read() {
        if (m_i >= m_s.size()) return {Kind::end, {}};
        const QChar c = m_s[m_i];
        if (c == u'{') {
            ++m_i;
            return {Kind::open, {}};
        }
        if (c == u'}') {
            ++m_i;
            return {Kind::close, {}};
        }
        if (c == u'"') return quoted();
        if (c == u'[') return conditional();
        return bare();
    }

    // Whether a line ended on the way.
    bool skipSpaceAndComments() {
        bool newLine = false;
        while (m_i < m_s.size()) {
            if (m_s[m_i].isSpace()) {
                newLine = newLine || m_s[m_i] == u'\n';
                ++m_i;
            } else if (m_s[m_i] == u'/' && m_i + 1 < m_s.size() && m_s[m_i + 1] == u'/') {
                while (m_i < m_s.size() && m_s[m_i] != u'\n') ++m_i;
            } else {
                return newLine;
            }
        }
        return newLine;
    }

    Token quoted() {
        QString out;
        for (++m_i; m_i < m_s.size(); ++m_i) {
            const QChar c = m_s[m_i];
            if (c == u'"') {
                ++m_i;
                return {Kind::text, out};
            }
            if (c == u'\\' && m_i + 1 < m_s.size()) {
                const QChar e = m_s[m_i + 1];
                const QChar decoded = e == u'\\' ? u'\\' : e == u'"' ? u'"' : e == u'n' ? u'\n' : e == u't' ? u'\t' : QChar();
                if (!decoded.isNull()) {
                    out += decoded;
                    ++m_i;
                    continue;
                }
            }
            // Any other backslash stands for itself.
            out += c;
        }
        return {Kind::fault, {}};  // the text ended inside the quotes
    }

    // "[$WIN32||$LINUX]": the text between the brackets. The text is read once, up to its "]" or
    // the end of its line, whichever comes first: a "[" with no "]" on its line is a broken
    // conditional, and the reading goes on from the end of that line (looking for a "]" further on
    // for each "[" of a long line would read that line once per "[").
    Token conditional() {
        const qsizetype start = m_i + 1;
        qsizetype j = start;
        while (j < m_s.size() && m_s[j] != u']' && m_s[j] != u'\n') ++j;
        if (j < m_s.size() && m_s[j] == u']') {
            m_i = j + 1;
            return {Kind::conditional, m_s.mid(start, j - start).toString()};
        }
        m_i = j;
        return {Kind::conditional, {}, true};
    }

    Token bare() {
        const qsizetype start = m_i;
        while (m_i < m_s.size()) {
            const QChar c = m_s[m_i];
            if (c.isSpace() || c == u'"' || c == u'{' || c == u'}') break;
            ++m_i;
        }
        return {Kind::text, m_s.mid(start, m_i - start).toString()};
    }

    QStringView m_s;
    qsizetype m_i = 0;
    std::optional<Token> m_peeked;
};

// A conditional as it reads on this system: "$LINUX" and "$POSIX" hold, every other name does not;
// "!" negates, "&&" binds before "||", parentheses group. Text that is not such an expression holds,
// so a condition this reader cannot make out hides nothing.
class Condition {
public:
    explicit Condition(QStringView text) : m_s(text) {}

    bool holds() {
        const std::optional<bool> v = anyOf();
        skipSpace();
        return v && m_i == m_s.size() ? *v : true;
    }

private:
    std::optional<bool> anyOf() {
        std::optional<bool> v = allOf();
        while (v && take(u"||")) {
            const std::optional<bool> rhs = allOf();
            if (!rhs) return std::nullopt;
            v = *v || *rhs;
        }
        return v;
    }
    std::optional<bool> allOf() {
        std::optional<bool> v = term();
        while (v && take(u"&&")) {
            const std::optional<bool> rhs = term();
            if (!rhs) return std::nullopt;
            v = *v && *rhs;
        }
        return v;
    }
    std::optional<bool> term() {
        // A file's line can be long: a deeper nesting than any real condition has is not made out,
        // before it can run the reading out of stack.
        if (++m_depth > 32) return std::nullopt;
        const auto leave = qScopeGuard([this] { --m_depth; });
        if (take(u"!")) {
            const std::optional<bool> v = term();
            return v ? std::optional<bool>(!*v) : std::nullopt;
        }
        if (take(u"(")) {
            const std::optional<bool> v = anyOf();
            return v && take(u")") ? v : std::nullopt;
        }
        skipSpace();
        if (m_i < m_s.size() && m_s[m_i].isDigit()) {
            // A number: it holds unless it is zero ("[0]" leaves its entry out).
            bool nonZero = false;
            for (; m_i < m_s.size() && m_s[m_i].isDigit(); ++m_i) nonZero = nonZero || m_s[m_i] != u'0';
            return nonZero;
        }
        if (!take(u"$")) return std::nullopt;
        const qsizetype start = m_i;
        while (m_i < m_s.size() && (m_s[m_i].isLetterOrNumber() || m_s[m_i] == u'_')) ++m_i;
        // "$" alone names nothing that holds here.
        if (m_i == start) return false;
        const QStringView name = m_s.mid(start, m_i - start);
        return name.compare(u"LINUX", Qt::CaseInsensitive) == 0 || name.compare(u"POSIX", Qt::CaseInsensitive) == 0;
    }
    bool take(QStringView op) {
        skipSpace();
        if (!m_s.mid(m_i).startsWith(op)) return false;
        m_i += op.size();
        return true;
    }
    void skipSpace() {
        while (m_i < m_s.size() && m_s[m_i].isSpace()) ++m_i;
    }

    QStringView m_s;
    qsizetype m_i = 0;
    int m_depth = 0;
};

bool holdsHere(const QString& condition) { return Condition(condition).holds(); }
} // namespace

const VdfNode* VdfNode::child(QStringView name) const {
    for (const VdfNode& c : children)
        if (c.keyIs(name)) return &c;
    return nullptr;
}

std::vector<VdfNode> parseVdf(QStringView text) {
    // Steam's own files nest a few levels; a deeper block is taken for a fault, so that no file can
    // build a tree whose reading or freeing runs out of stack.
    constexpr std::size_t kMaxDepth = 64;
    Tokens tokens(text);
    // The blocks being read, outermost first; the first stands for the top of the text. A block
    // whose conditional does not hold here is read all the same, to find its end, and then dropped.
    std::vector<VdfNode> open(1);
    std::vector<bool> kept{true};
    // Where the first block at the top of the text stands among the top entries.
    std::optional<std::size_t> firstTopBlock;
    const auto closeInnermost = [&] {
        VdfNode done = std::move(open.back());
        const bool keep = kept.back();
        open.pop_back();
        kept.pop_back();
        if (!keep) return;
        open.back().children.push_back(std::move(done));
        if (open.size() == 1 && !firstTopBlock) firstTopBlock = open.back().children.size() - 1;
    };
    // Conditionals that follow (after a key, or after a value): whether all of them hold here. A
    // broken one leaves out the entry it follows on its line, and only that entry; one that starts
    // a line of its own follows nothing, and is passed over with its line.
    bool broken = false;
    const auto conditionsHold = [&tokens, &broken] {
        bool hold = true;
        broken = false;
        for (;;) {
            const Token& t = tokens.peek();
            if (t.kind != Kind::conditional || (t.broken && t.onNewLine)) break;
            broken = broken || t.broken;
            hold = !t.broken && holdsHere(t.text) && hold;
            tokens.next();
        }
        return hold;
    };
    for (;;) {
        const Token key = tokens.next();
        // One with nothing to apply to is passed over.
        if (key.kind == Kind::conditional) continue;
        if (key.kind == Kind::close) {
            if (open.size() > 1) {
                closeInnermost();
            } else if (firstTopBlock) {
                // A closing brace more than were opened. Steam's files hold one key at the top, so
                // one of the braces before closed its block early: what was read after that block
                // belongs in it.
                std::vector<VdfNode>& top = open.front().children;
                VdfNode& block = top[*firstTopBlock];
                for (std::size_t i = *firstTopBlock + 1; i < top.size(); ++i) block.children.push_back(std::move(top[i]));
                top.resize(*firstTopBlock + 1);
            }
            continue;
        }
        if (key.kind != Kind::text) break;  // the end, or a fault
        const bool keyHolds = conditionsHold();
        // A key whose line a broken conditional ends: only a block can still belong to it (and is
        // left out with it); anything else starts afresh.
        if (broken && tokens.peekKind() != Kind::open) continue;
        const Token after = tokens.next();
        if (after.kind == Kind::open) {
            if (open.size() > kMaxDepth) break;
            VdfNode block;
            block.key = key.text;
            block.isBlock = true;
            open.push_back(std::move(block));
            kept.push_back(keyHolds && kept.back());
        } else if (after.kind == Kind::text) {
            if (!conditionsHold() || !keyHolds) continue;
            VdfNode entry;
            entry.key = key.text;
            entry.value = after.text;
            open.back().children.push_back(std::move(entry));
        } else {
            break;
        }
    }
    while (open.size() > 1) closeInnermost();
    return std::move(open.front().children);
}
