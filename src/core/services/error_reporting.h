#pragma once
// The one entry point for "report this unexpected error" from any layer below the UI.
//
// Callers name the layer, class and method in `reason` ("Repository Error -
// PGADetailRepository.fetchMatchAnalysis", or the storage-error reason). Until crash reporting is
// installed (it calls setErrorReportHandler at start-up) reports only reach the console.
#include <QString>
#include <QVariantMap>
#include <functional>

struct ErrorReport {
    QString reason;            // layer, class and method
    QString error;             // the error's text
    QVariantMap extras;        // e.g. {"cache_key": "..."}
    QVariantMap tags;          // e.g. {"startup_init_failure": "..."}
    bool warning = false;      // a handled warning rather than an error
};

using ErrorReportHandler = std::function<void(const ErrorReport&)>;

void reportError(const ErrorReport& report);
inline void reportError(const QString& reason, const QString& error, const QVariantMap& extras = {}) {
    reportError(ErrorReport{reason, error, extras, {}, false});
}
// Installs the handler (nullptr restores console-only reporting). Returns the previous handler.
ErrorReportHandler setErrorReportHandler(ErrorReportHandler handler);
