#pragma once

#include <QObject>
#include <QString>

namespace vardelo {

// The active sync agent, as stored in the settings ("local" when none is stored).
class ActiveSyncAgentNotifier : public QObject {
    Q_OBJECT
public:
    explicit ActiveSyncAgentNotifier(QObject* parent = nullptr);

    const QString& activeAgentId() const { return activeAgentId_; }
    // Stores the new active agent and tells the listeners when it changed.
    void setActiveAgentId(const QString& id);

signals:
    void changed();

private:
    QString activeAgentId_;
};

}  // namespace vardelo
