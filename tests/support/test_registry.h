#pragma once
// Every tst_*.cpp of an area is linked into one executable per area. A test file defines a QObject
// test class and registers it with VEXARIN_TEST(ClassName); the shared main runs each class in turn.
//
// Run one class:  tst_models -class JsonReadTest     (remaining args go to QTest, e.g. a function name)
#include <QObject>
#include <functional>
#include <memory>
#include <vector>

namespace vexarin::test {
struct Entry {
    const char* name;
    std::function<std::unique_ptr<QObject>()> make;
};
std::vector<Entry>& registry();
struct Registrar {
    Registrar(const char* name, std::function<std::unique_ptr<QObject>()> make) {
        registry().push_back({name, std::move(make)});
    }
};
} // namespace vexarin::test

#define VEXARIN_TEST(Class) \
    static ::vexarin::test::Registrar vexarin_registrar_##Class(#Class, [] { return std::make_unique<Class>(); });
