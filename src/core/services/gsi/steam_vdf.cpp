#include "core/services/gsi/steam_vdf.h"

namespace {
enum class Kind { text, open, close, end, fault };

struct Token {
    Kind kind = Kind::end;
    QString text;
};

class Tokens {
public:
    explicit Tokens(QStringView text) : m_s(text) {}

    Token next() {
        skipSpaceAndComments();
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
        return bare();
    }

private:
    void skipSpaceAndComments() {
        while (m_i < m_s.size()) {
            if (m_s[m_i].isSpace()) {
                ++m_i;
            } else if (m_s[m_i] == u'/' && m_i + 1 < m_s.size() && m_s[m_i + 1] == u'/') {
                while (m_i < m_s.size() && m_s[m_i] != u'\n') ++m_i;
            } else {
                return;
            }
        }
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
};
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
    // The blocks being read, outermost first; the first stands for the top of the text.
    std::vector<VdfNode> open(1);
    const auto closeInnermost = [&open] {
        VdfNode done = std::move(open.back());
        open.pop_back();
        open.back().children.push_back(std::move(done));
    };
    for (;;) {
        const Token key = tokens.next();
        if (key.kind == Kind::close && open.size() > 1) {
            closeInnermost();
            continue;
        }
        if (key.kind != Kind::text) break;  // the end, or a fault
        const Token after = tokens.next();
        if (after.kind == Kind::open) {
            if (open.size() > kMaxDepth) break;
            VdfNode block;
            block.key = key.text;
            block.isBlock = true;
            open.push_back(std::move(block));
        } else if (after.kind == Kind::text) {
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
