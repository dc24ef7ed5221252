#pragma once
// The diagnostics-upload state of the settings screen. This header holds what the provider tree
// needs: the API key the upload access was built for and the rebuild rule. The upload, its rate
// limit and the state the screen shows come with the settings screen.
#include <QObject>
#include <QString>

class SettingsProvider : public QObject {
    Q_OBJECT
public:
    explicit SettingsProvider(QObject* parent = nullptr);

    // Rebuilds the upload access when the API key changed.
    void updateAuth(const QString& apiKey);
    void rebuildRepository();

    const QString& apiKey() const { return m_apiKey; }
    bool isUploading() const { return m_isUploading; }
    int repositoryBuilds() const { return m_repositoryBuilds; }

Q_SIGNALS:
    void changed();

private:
    QString m_apiKey;
    bool m_isUploading = false;
    int m_repositoryBuilds = 0;
};
