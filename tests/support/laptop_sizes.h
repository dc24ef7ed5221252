#pragma once
// The two window sizes every screen must look right at: a `size` column with one row for each.
#include <QSize>
#include <QTest>

inline void addLaptopSizeRows() {
    QTest::addColumn<QSize>("size");
    QTest::newRow("1440x900") << QSize(1440, 900);
    QTest::newRow("1280x800") << QSize(1280, 800);
}
