// storage_failure_probe FOLDER
// What a start of the user this runs as does with FOLDER as its data folder, up to the fatal page:
// makes the folder ready as the start does, and prints "ready" when it could; otherwise prints the
// page's texts, one a line: "cause: ", "path-label: ", "path: ", "advice: ". Run as another user by
// the tests, so the folder's modes and owners are read with that user's rights.
#include "app/startup/storage_failure_text.h"
#include "core/services/storage/storage_directory.h"
#include "core/utils/app_paths.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 2) {
        std::fprintf(stderr, "usage: storage_failure_probe FOLDER\n");
        return 2;
    }
    const QString folder = args[1];
    if (AppPaths::ensurePrivateDir(folder)) {
        std::printf("ready\n");
        return 0;
    }
    const FatalPageText t = describeStorageFailure(folder, StorageDirectory::problemWith(folder).message());
    for (const auto& [key, value] : {std::pair{"cause", t.cause}, {"path-label", t.pathLabel}, {"path", t.path}, {"advice", t.advice}})
        std::printf("%s: %s\n", key, value.toUtf8().constData());
    return 1;
}
