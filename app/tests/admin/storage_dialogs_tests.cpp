// The resource and bucket dialogs: their name rules in order, the bodies and queries they
// send to the loopback Kaplet server, one creation per press while a request runs, and a
// refused creation that keeps the dialog open with neither storage key in the log.

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "screens/scope_mgmt/storage_dialogs.h"
#include "page_services_support.h"
#include "session_test_support.h"
#include "widgets/inline_error_message.h"

namespace vardelo::testing {
namespace {

using Json = nlohmann::ordered_json;
namespace kc = kaplet_client;

// Checks the two static name rules directly, without a window or a server, then works the real
// dialogs with keys and clicks over a shown host widget. The fixture opens each dialog with a
// callback that counts successes and keeps it in a guarded pointer. A test judges the outcome from
// that count, from whether the dialog has closed and from the POST requests the server recorded.
// Faults set on the server before a press make it refuse or hold the request.
TEST(StorageRules, BucketNamesBreakTheFirstRuleInOrder) {
    // An absent message means the name is accepted. The order shows where a name breaks two rules:
    // "a--b-" has five allowed characters, so it passes length and letters, then fails on the
    // double dash before its final dash is looked at. Lengths 63 and 64 lie on either side of the
    // upper limit.
    const std::vector<std::pair<QString, std::optional<QString>>> cases{
        {"", "Please enter a bucket name"},
        {"ab", "Bucket name must be 3-63 characters long"},
        {QString(63, 'a'), std::nullopt},
        {QString(64, 'a'), "Bucket name must be 3-63 characters long"},
        {"Abc", "Use only lowercase letters, numbers, and dashes"},
        {"ab_c", "Use only lowercase letters, numbers, and dashes"},
        // Too short wins over the letters.
        {"AB", "Bucket name must be 3-63 characters long"},
        {"a--b-", "Double dashes are not allowed"},
        {"-abc", "Bucket name cannot start or end with a dash"},
        {"abc-", "Bucket name cannot start or end with a dash"},
        {"my-bucket-01", std::nullopt},
        // Nothing is trimmed.
        {" abc", "Use only lowercase letters, numbers, and dashes"},
    };
    for (const auto& [name, message] : cases)
        EXPECT_EQ(NewBucketDialogModel::bucketNameRule(name), message) << name.toStdString();
}

// Both limits are inclusive: 5 and 100 pass, 4 and 101 fail. An empty name gets its own message
// instead of the length one. Five spaces pass, because spaces count as characters and are not
// trimmed.
TEST(StorageRules, ResourceNamesAreFiveToAHundredCharacters) {
    const std::vector<std::pair<QString, std::optional<QString>>> cases{
        {"", "Please enter a name"},
        {"abcd", "Name must be between 5 and 100 characters"},
        {"abcde", std::nullopt},
        {QString(100, 'x'), std::nullopt},
        {QString(101, 'x'), "Name must be between 5 and 100 characters"},
        {"     ", std::nullopt},
    };
    for (const auto& [name, message] : cases)
        EXPECT_EQ(ResourceDialogModel::nameRule(name), message) << name.toStdString();
}

class StorageDialogsTest : public SessionTest {
protected:
    // What the pages are handed: a gateway of their own over this test's session, kept
    // while the fixture lives (longer than any page it builds).
    std::unique_ptr<OwnServices> own_;
    PageServices services() { return own_->services(); }
    ServerGateway& gateway() { return own_->gateway(); }

    void SetUp() override {
        SessionTest::SetUp();
        own_ = std::make_unique<OwnServices>(*client_);
        signInWithIssuedToken(3600, "admin");
        await(client_->getUserMe());
        // A visible window for the dialogs to open over; it has to outlive them, so TearDown
        // resets it last of the three.
        host_ = std::make_unique<QWidget>();
        host_->resize(900, 700);
        host_->show();
        server->clearRequests();
    }
    void TearDown() override {
        // A dialog that has already been deleted leaves a null pointer here, so it is not deleted
        // twice.
        if (resource_) delete resource_.data();
        if (bucket_) delete bucket_.data();
        host_.reset();
        SessionTest::TearDown();
    }
    // Runs the event loop for 30 ms so that pending layout, paint and input events are handled.
    static void settle() { QTest::qWait(30); }
    // Settles first so that the widget has its final size when the centre is computed, and again
    // so that the effects of the press are in place when the test looks.
    void click(QWidget* w) {
        settle();
        QTest::mouseClick(w, Qt::LeftButton, {}, QPoint(w->width() / 2, w->height() / 2));
        settle();
    }
    // A second call overwrites the guarded pointer, and TearDown then deletes only the newer
    // dialog, so the earlier one should have closed by then.
    ResourceDialog& openResource() {
        resource_ = openAddResourceDialog(host_.get(), [this] { ++successes_; }, services());
        return *resource_;
    }
    // Types into the fields without clearing them, so a field that already holds text must be
    // emptied by the caller. An empty region leaves that field untouched.
    void fill(ResourceDialog& d, const QString& region) {
        QTest::keyClicks(d.nameField(), "Lab store");
        QTest::keyClicks(d.endpointField(), "https://s3.lab.example.org");
        if (!region.isEmpty()) QTest::keyClicks(d.regionField(), region);
        QTest::keyClicks(d.accessKeyField(), "AKIA-LAB-ACCESS");
        QTest::keyClicks(d.secretKeyField(), "lab-secret-value");
    }
    // Reads the first storage resource from the server before opening. That read is recorded too,
    // but the tests count only POST requests.
    NewBucketDialog& openBucket() {
        kc::S3ResourceRead resource = (*await(gateway().getS3Resources())).at(0);
        bucket_ = open_new_bucket_dialog(host_.get(), [this] { ++successes_; }, resource, services());
        return *bucket_;
    }
    // A check box reacts to its box and label, at its left end.
    void tick(QCheckBox* box) {
        settle();
        QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(6, box->height() / 2));
        settle();
    }
    // Counts a dialog as closed whether it is merely hidden or already deleted, so a wait does not
    // depend on when the deletion happens.
    bool closed(QWidget* d) const { return d == nullptr || !d->isVisible(); }

    std::unique_ptr<QWidget> host_;
    // Guarded, because a dialog may be deleted while a test still waits on it; the pointer then
    // turns null instead of dangling.
    QPointer<ResourceDialog> resource_;
    QPointer<NewBucketDialog> bucket_;
    int successes_ = 0;
};

TEST_F(StorageDialogsTest, AResourceIsCheckedThenSentWithAnEmptyRegionLeftOut) {
    ResourceDialog& d = openResource();
    EXPECT_EQ(d.title(), "Create a resource");
    EXPECT_EQ(d.secretKeyField()->echoMode(), QLineEdit::Password);
    QStringList types;
    for (int i = 0; i < d.typeField()->count(); ++i) types.append(d.typeField()->itemText(i));
    EXPECT_EQ(types, (QStringList{"RUZ", "AWS", "AZURE", "SWIFT"}));

    QTest::keyClicks(d.nameField(), "abcd");
    click(d.submitButton());
    // One press reports all four faulty fields together, and nothing is sent while any of them
    // stands.
    EXPECT_EQ(d.model().fieldErrors().name, "Name must be between 5 and 100 characters");
    EXPECT_EQ(d.model().fieldErrors().endpoint, "Please enter an endpoint");
    EXPECT_EQ(d.model().fieldErrors().accessKey, "Please enter an access key");
    EXPECT_EQ(d.model().fieldErrors().secretKey, "Please enter a secret key");
    EXPECT_TRUE(d.findChild<QLabel*>("endpointError")->isVisible());
    EXPECT_TRUE(requestsTo("POST", "/api/v2/S3/resource/create/").empty());

    // Removes the "abcd" typed earlier; otherwise fill would produce "abcdLab store".
    d.nameField()->clear();
    fill(d, {});
    d.typeField()->setFocus();
    // One step down moves the choice from RUZ, the first entry, to AWS, which the body below must
    // carry.
    QTest::keyClick(d.typeField(), Qt::Key_Down);
    tick(d.publicBox());
    click(d.submitButton());
    ASSERT_TRUE(waitUntil([&] { return closed(resource_); }));
    EXPECT_EQ(successes_, 1);
    const auto posts = requestsTo("POST", "/api/v2/S3/resource/create/");
    ASSERT_EQ(posts.size(), 1u);
    // The comparison covers the whole body, so a region key, even with an empty value, would fail
    // it.
    EXPECT_EQ(posts[0].bodyJson(), (Json{{"name", "Lab store"}, {"type", "AWS"},
                                         {"endpoint", "https://s3.lab.example.org"}, {"access_key", "AKIA-LAB-ACCESS"},
                                         {"secret_key", "lab-secret-value"}, {"public", true}}));

    // A region of spaces goes as typed.
    ResourceDialog& again = openResource();
    fill(again, "   ");
    click(again.submitButton());
    // The request log was not cleared, so the second creation brings the count to 2 and sits at
    // index 1.
    ASSERT_TRUE(waitUntil([&] { return requestsTo("POST", "/api/v2/S3/resource/create/").size() == 2; }));
    EXPECT_EQ(requestsTo("POST", "/api/v2/S3/resource/create/")[1].bodyJson()["region"], "   ");
}

TEST_F(StorageDialogsTest, ARefusedResourceStaysOpenAndNoLogLineHoldsAKey) {
    ResourceDialog& d = openResource();
    fill(d, {});
    server->addFault({{"method", "POST"}, {"path", "/api/v2/S3/resource/create/"}, {"action", "status"},
                      {"status", 400}, {"times", 1}, {"body", {{"detail", "Endpoint unreachable"}}}});
    click(d.submitButton());
    ASSERT_TRUE(waitUntil([&] { return d.errorLine()->isVisible(); }));
    EXPECT_EQ(d.errorLine()->message(), "Endpoint unreachable");
    EXPECT_FALSE(closed(resource_));
    EXPECT_EQ(successes_, 0);
    EXPECT_EQ(d.accessKeyField()->text(), "AKIA-LAB-ACCESS");
    // Makes sure the failure was logged at all; without it, the search for keys below could pass
    // on a log that says nothing.
    EXPECT_TRUE(log_.contains("Failed to create resource: "));
    for (const auto& e : log_.events()) {
        // A key could also slip in through the error text or the stack trace, so all three parts
        // are searched together.
        const QString all = e.message + e.error.value_or(QString()) + (e.stackTrace ? e.stackTrace->toString() : QString());
        EXPECT_FALSE(all.contains("AKIA-LAB-ACCESS")) << all.toStdString();
        EXPECT_FALSE(all.contains("lab-secret-value")) << all.toStdString();
    }
    for (const auto& line : console_) {
        EXPECT_FALSE(line.contains("AKIA-LAB-ACCESS"));
        EXPECT_FALSE(line.contains("lab-secret-value"));
    }
}

TEST_F(StorageDialogsTest, APressWhileARequestRunsSendsNoSecondCreation) {
    ResourceDialog& d = openResource();
    fill(d, {});
    // Held until let go: the second submit comes while it runs, however slow the machine.
    server->addFault({{"method", "POST"}, {"path", "/api/v2/S3/resource/create/"}, {"action", "hold"},
                      {"seconds", 120}, {"times", 1}});
    click(d.submitButton());
    EXPECT_FALSE(d.submitButton()->isEnabled());
    // Refused at once: it sends nothing and waits on nothing.
    const rest::Future<bool> secondResource = d.model()._handleSubmit();
    ASSERT_TRUE(secondResource.isFinished());
    EXPECT_FALSE(secondResource.value());
    // Must come before the wait: the dialog closes only once the held request is answered.
    server->clearFaults();
    ASSERT_TRUE(waitUntil([&] { return closed(resource_); }));
    EXPECT_EQ(requestsTo("POST", "/api/v2/S3/resource/create/").size(), 1u);

    NewBucketDialog& b = openBucket();
    QTest::keyClicks(b.nameField(), "raw-data");
    server->addFault({{"method", "POST"}, {"path", "/api/v2/S3/bucket/create/"}, {"action", "hold"},
                      {"seconds", 120}, {"times", 1}});
    click(b.createButton());
    EXPECT_FALSE(b.createButton()->isEnabled());
    const rest::Future<bool> secondBucket = b.model().create();
    ASSERT_TRUE(secondBucket.isFinished());
    EXPECT_FALSE(secondBucket.value());
    server->clearFaults();
    // The count is 2 because the resource created above already added one. Waiting for both
    // conditions makes the order of closing and callback irrelevant.
    ASSERT_TRUE(waitUntil([&] { return closed(bucket_) && successes_ == 2; }));
    EXPECT_EQ(requestsTo("POST", "/api/v2/S3/bucket/create/").size(), 1u);
    EXPECT_EQ(successes_, 2);
}

TEST_F(StorageDialogsTest, ABucketIsCheckedSentInTheQueryAndARefusalIsPrefixed) {
    NewBucketDialog& d = openBucket();
    EXPECT_EQ(d.title(), "Create New Bucket");
    EXPECT_EQ(d.resourceLine()->text(), "Selected Resource: Loopback storage");
    EXPECT_EQ(d.publicInfo()->toolTip(), NewBucketDialog::kPublicInfo);
    // Three characters are enough for the length rule, so the capital letter is what gets
    // reported.
    QTest::keyClicks(d.nameField(), "Raw");
    click(d.createButton());
    EXPECT_EQ(d.nameError()->text(), "Use only lowercase letters, numbers, and dashes");
    EXPECT_TRUE(d.nameError()->isVisible());
    EXPECT_TRUE(requestsTo("POST", "/api/v2/S3/bucket/create/").empty());

    d.nameField()->clear();
    QTest::keyClicks(d.nameField(), "raw-data");
    tick(d.publicBox());
    // Refuses one creation only, so the same press repeated below goes through with the fields as
    // they were left.
    server->addFault({{"method", "POST"}, {"path", "/api/v2/S3/bucket/create/"}, {"action", "status"},
                      {"status", 409}, {"times", 1}, {"body", {{"detail", "Bucket exists"}}}});
    click(d.createButton());
    ASSERT_TRUE(waitUntil([&] { return d.errorLine()->isVisible(); }));
    // The bucket dialog puts its own sentence before the server's detail, while the resource
    // dialog shows the detail alone.
    EXPECT_EQ(d.errorLine()->message(), "Failed to create bucket. Bucket exists");
    EXPECT_EQ(successes_, 0);

    click(d.createButton());
    ASSERT_TRUE(waitUntil([&] { return closed(bucket_); }));
    EXPECT_EQ(successes_, 1);
    const auto posts = requestsTo("POST", "/api/v2/S3/bucket/create/");
    // The refused attempt counts as well, so index 1 is the accepted one. Its values travel in the
    // query and its body stays empty.
    ASSERT_EQ(posts.size(), 2u);
    EXPECT_EQ(posts[1].queryValue("resource_uuid"), kResource);
    EXPECT_EQ(posts[1].queryValue("bucket_name"), "raw-data");
    EXPECT_EQ(posts[1].queryValue("public"), "true");
    EXPECT_TRUE(posts[1].body.isEmpty());
}

}  // namespace
}  // namespace vardelo::testing
