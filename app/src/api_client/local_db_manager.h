#pragma once

#include <QString>
#include <memory>

namespace vardelo {

// An open connection of the local dataset database, as the database layer hands it out.
class LocalDbConnection {
public:
    virtual ~LocalDbConnection() = default;
    // Completes when the connection is closed.
    virtual void close() = 0;
};

// The application's one instance of the local dataset database "<sql>/kaplet_db.sql".
// Opening is lazy: the database layer attaches its connection on first use.
class LocalDbManager {
public:
    static LocalDbManager& instance();

    const QString& dbPath() const { return dbPath_; }

    // Hands over the connection that the database layer opened on dbPath().
    void attachConnection(std::unique_ptr<LocalDbConnection> connection);
    bool hasConnection() const { return connection_ != nullptr; }

    // Closes the connection, if one was opened; later calls do nothing.
    void close();

    LocalDbManager(const LocalDbManager&) = delete;
    LocalDbManager& operator=(const LocalDbManager&) = delete;

private:
    LocalDbManager();
    QString dbPath_;
    std::unique_ptr<LocalDbConnection> connection_;
};

}  // namespace vardelo
