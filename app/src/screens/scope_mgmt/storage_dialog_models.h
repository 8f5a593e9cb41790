#pragma once

// The resource and bucket dialogs without widgets: their fields, the rules checked on
// submission, the request each sends and the error text each shows. One request at a time:
// a press while one runs sends nothing.

#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

#include "kaplet_client/records/storage.hpp"
#include "rest/future.h"

namespace vardelo {

class ServerGateway;

struct ResourceFieldErrors {
    std::optional<QString> name;
    std::optional<QString> endpoint;
    std::optional<QString> accessKey;
    std::optional<QString> secretKey;
    bool ok() const { return !name && !endpoint && !accessKey && !secretKey; }
};

class ResourceDialogModel : public QObject,
                            public std::enable_shared_from_this<ResourceDialogModel> {
    Q_OBJECT
  public:
    // onSuccess: the scope dialog's reload of its resources.
    ResourceDialogModel(ServerGateway& gateway, std::function<void()> onSuccess);

    QString name, endpoint, region, accessKey, secretKey;
    static constexpr kaplet_client::ObjectStoreType kFirstType = kaplet_client::ObjectStoreType::RUZ;
    kaplet_client::ObjectStoreType type = kFirstType;
    bool isPublic = false;

    static std::optional<QString> nameRule(const QString& text);
    ResourceFieldErrors validate() const;
    // Whether closing would lose work: a field differs from the empty form it opened with.
    bool hasChanges() const;
    // The body sent: an empty region is left out, everything else as typed.
    kaplet_client::S3ResourceCreate buildResource() const;

    // _handleSubmit: validates, then sends. Completes with true when the resource was made.
    rest::Future<bool> _handleSubmit();
    bool isSubmitting() const { return submitting_; }
    const ResourceFieldErrors& fieldErrors() const { return fieldErrors_; }
    const std::optional<QString>& errorText() const { return errorText_; }
    void setClosed() { open_ = false; }

  signals:
    void changed();
    void closeRequested();

  private:
    ServerGateway& gateway_;
    std::function<void()> onSuccess_;
    ResourceFieldErrors fieldErrors_;
    std::optional<QString> errorText_;
    bool submitting_ = false;
    bool open_ = true;
};

class NewBucketDialogModel : public QObject,
                             public std::enable_shared_from_this<NewBucketDialogModel> {
    Q_OBJECT
  public:
    NewBucketDialogModel(ServerGateway& gateway, kaplet_client::S3ResourceRead resource,
                         std::function<void()> onSuccess);

    const kaplet_client::S3ResourceRead& resource() const { return resource_; }
    QString bucketName;
    bool isPublic = false;

    // The first rule the name breaks, in their order.
    static std::optional<QString> bucketNameRule(const QString& text);
    // Whether closing would lose work: a name typed or the flag set.
    bool hasChanges() const { return !bucketName.isEmpty() || isPublic; }

    // The "Create" button: validates, then sends. Completes with true when the bucket was made.
    rest::Future<bool> create();
    bool isSubmitting() const { return submitting_; }
    const std::optional<QString>& nameError() const { return nameError_; }
    // Shown only when not empty.
    const QString& errorText() const { return errorText_; }
    void setClosed() { open_ = false; }

  signals:
    void changed();
    void closeRequested();

  private:
    ServerGateway& gateway_;
    kaplet_client::S3ResourceRead resource_;
    std::function<void()> onSuccess_;
    std::optional<QString> nameError_;
    QString errorText_;
    bool submitting_ = false;
    bool open_ = true;
};

}  // namespace vardelo
