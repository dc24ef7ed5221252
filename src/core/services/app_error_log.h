#pragma once
// "app_errors.log" in the application-support directory: fatal and start-up errors.
//
// Each record is "[<local ISO time>] ERROR: <error>\n<stack>\n\n". The writer never rotates (the coach
// lifecycle log rotates the same file); the file is created 0600 and every text passes the redactor
// installed with setAppErrorLogRedactor before it is written.
#include <QString>
#include <functional>

QString appErrorLogPath();
// Appends one record; never fails (every error is swallowed).
void appendAppErrorLog(const QString& error, const QString& stackTrace = QString());
// Local time as "yyyy-MM-ddTHH:mm:ss.mmm" plus three microsecond digits when they are not zero.
QString isoLocalTimestamp(qint64 microsSinceEpoch);
void setAppErrorLogRedactor(std::function<QString(const QString&)> redactor);
