#pragma once
// Comparisons of lists that print both lists whole when they differ. Qt Test's own QCOMPARE of two
// lists names only their sizes or the first index that differs, which hides what was seen instead.
//
//   COMPARE_LISTS(fx.paths(pid), (QStringList{"/set_player", "/volume_set"}));
#include <QDebug>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <QTest>

#include <string>

namespace vexarin::test {

inline QString describeItem(const QString& s) { return s; }
inline QString describeItem(const std::string& s) { return QString::fromStdString(s); }
inline QString describeItem(const QByteArray& s) { return QString::fromUtf8(s); }
inline QString describeItem(const QJsonObject& o) { return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact)); }
template <class T>
QString describeItem(const T& v) {
    QString out;
    QDebug(&out).noquote().nospace() << v;
    return out;
}

// One item a line, numbered, so a log of requests reads as it was received.
template <class List>
QString describeList(const List& list) {
    if (std::size(list) == 0) return QStringLiteral("    (none)");
    QStringList lines;
    int i = 0;
    for (const auto& item : list) lines << QStringLiteral("    %1: %2").arg(i++).arg(describeItem(item));
    return lines.join(QLatin1Char('\n'));
}

template <class A, class E>
bool compareLists(const A& actual, const E& expected, const char* actualExpr, const char* expectedExpr, const char* file, int line) {
    bool same = std::size(actual) == std::size(expected);
    if (same) {
        auto e = std::begin(expected);
        for (auto a = std::begin(actual); a != std::end(actual); ++a, ++e)
            if (!(*a == *e)) {
                same = false;
                break;
            }
    }
    if (same) return true;
    const QString message = QStringLiteral("Compared lists differ.\n   Actual   (%1), %2 items:\n%3\n   Expected (%4), %5 items:\n%6")
                                .arg(QLatin1String(actualExpr)).arg(std::size(actual)).arg(describeList(actual))
                                .arg(QLatin1String(expectedExpr)).arg(std::size(expected)).arg(describeList(expected));
    QTest::qFail(qPrintable(message), file, line);
    return false;
}

}  // namespace vexarin::test

#define COMPARE_LISTS(actual, expected)                                                                       \
    do {                                                                                                      \
        if (!::vexarin::test::compareLists((actual), (expected), #actual, #expected, __FILE__, __LINE__)) return; \
    } while (false)

// A count of logged items that prints the items when the count is off.
#define COMPARE_COUNT(list, count)                                                                                 \
    do {                                                                                                           \
        const auto& vexarin_list_ = (list);                                                                        \
        QVERIFY2(qsizetype(std::size(vexarin_list_)) == qsizetype(count),                                          \
                 qPrintable(QStringLiteral("%1 has %2 items, expected %3:\n%4")                                     \
                                .arg(QLatin1String(#list)).arg(std::size(vexarin_list_)).arg(qsizetype(count))       \
                                .arg(::vexarin::test::describeList(vexarin_list_))));                                \
    } while (false)
