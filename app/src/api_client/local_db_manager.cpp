/*
 * Holds the process's single database connection, closing the old one when another is attached or
 * on request.
 */
#include "api_client/local_db_manager.h"

#include "folders.h"

namespace vardelo {

LocalDbManager& LocalDbManager::instance() {
    static LocalDbManager manager;
    return manager;
}

LocalDbManager::LocalDbManager() : dbPath_(getSqlDir() + QStringLiteral("/kaplet_db.sql")) {}

void LocalDbManager::attachConnection(std::unique_ptr<LocalDbConnection> connection) {
    if (connection_) connection_->close();
    connection_ = std::move(connection);
}

void LocalDbManager::close() {
    if (!connection_) return;
    // Emptied before the call, so a close() that comes back in meanwhile finds nothing left.
    auto connection = std::move(connection_);
    connection->close();
}

}  // namespace vardelo
