#pragma once
// PLACEHOLDER for the coach plug-in patch service: it never finds, stages or applies a patch. The
// updates work replaces it behind this interface; the provider tree already hands it out.
#include <QObject>

class CoachPatchService : public QObject {
    Q_OBJECT
public:
    static CoachPatchService& instance() {
        static CoachPatchService s;
        return s;
    }

Q_SIGNALS:
    void changed();

private:
    CoachPatchService() = default;
};
