/*
 * Checks the texts a user sees when something fails: the message drawn from a server's answer or
 * an exception, the password rules, and the title and text of the sign-in failure dialog. Small
 * helpers wrap hand-made answers as exception_ptr, the form in which failures are handed on, and
 * tables pair each with its exact expected text. One test sends an incomplete request to the fake
 * server to get a validation answer that is not written by hand. The dialog tests need a running
 * application and pass through the event loop, since showing, focus and deletion do not happen at
 * once.
 */
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <QAbstractButton>
#include <QCoreApplication>
#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QApplication>
#include <QPushButton>
#include <QTest>
#include <QPointer>
#include <QWidget>

#include "session/session_exceptions.h"
#include "rest/request_error.h"
#include "widgets/titled_dialog.h"
#include "screens/sign_in/sign_in_context.h"
#include "session_test_support.h"
#include "widgets/auth_dialogs.h"
#include "utils/error_texts.h"
#include "utils/password_rules.h"

namespace vardelo::testing {
namespace {

using Json = nlohmann::ordered_json;
using rest::RequestError;

// Stands for an answer the client treats as a refusal: the kind is BadResponse and the response is
// attached, so the message can be drawn from its body and status.
std::exception_ptr answered(int status, rest::ResponseBody body) {
    rest::Response response;
    response.statusCode = status;
    response.data = std::move(body);
    return std::make_exception_ptr(
        RequestError(RequestError::Kind::BadResponse, rest::RequestOptions{}, "bad response", response));
}

// Stands for an answer that arrived but could not be turned into its record: the kind is Unknown,
// yet a response is attached. The status then decides: with 200 the text says the answer could not
// be read, with 500 the body is read as for any refusal.
std::exception_ptr undecodable(int status, const char* text) {
    rest::Response response;
    response.statusCode = status;
    response.data = rest::ResponseBody::fromJson(Json::parse(text));
    return std::make_exception_ptr(
        RequestError(RequestError::Kind::Unknown, rest::RequestOptions{}, "the answer does not fit", response));
}

// The text must be valid JSON; a slip in a literal throws while the table is being built, before
// any case is compared.
std::exception_ptr json(int status, const char* text) {
    return answered(status, rest::ResponseBody::fromJson(Json::parse(text)));
}

// A megabyte answer is handed on as a bounded prefix whatever its shape; the log line of a
// failure keeps a prefix and says the whole length.
TEST(ExtractApiErrorMessage, MegabyteAnswersAreCut) {
    const std::string mega(1 << 20, 'x');
    const Json validation{{"detail", Json::array({{{"loc", {"body", "name"}}, {"msg", mega}}})}};
    // One entry for each way a long text can come in: plain detail, validation list, message
    // object, list under error, text body, ordinary exception and failed connection. The order
    // matters, as a check below uses index 5.
    const std::vector<std::exception_ptr> cases{
        answered(500, rest::ResponseBody::fromJson(Json{{"detail", mega}})),
        answered(422, rest::ResponseBody::fromJson(validation)),
        answered(409, rest::ResponseBody::fromJson(Json{{"detail", {{"message", mega}}}})),
        answered(500, rest::ResponseBody::fromJson(Json{{"error", Json::array({mega, mega})}})),
        answered(503, rest::ResponseBody::fromText(QString::fromStdString(mega))),
        std::make_exception_ptr(std::runtime_error(mega)),
        std::make_exception_ptr(RequestError(RequestError::Kind::ConnectionError, {}, QString::fromStdString(mega))),
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const QString text = extractApiErrorMessage(cases[i]);
        // The 40 characters above the limit leave room for what is put around a cut text, such as
        // the ellipsis or the field name in "name: ".
        EXPECT_LE(text.size(), kErrorTextLimit + 40) << i;
        EXPECT_TRUE(text.contains(QStringLiteral("xxxxxxxx"))) << i;
        // The other way of treating an odd detail must keep to the same bound.
        EXPECT_LE(extractApiErrorMessage(cases[i], OddDetail::statusOnly).size(), kErrorTextLimit + 40) << i;
    }
    // Fixes the exact form of a cut: the first kErrorTextLimit characters and then one ellipsis,
    // which is not counted in the limit.
    EXPECT_EQ(extractApiErrorMessage(answered(500, rest::ResponseBody::fromJson(Json{{"detail", mega}}))),
              QString(kErrorTextLimit, u'x') + QChar(0x2026));
    // Index 5 is the runtime_error, whose text comes from what() and not from a server's body.
    EXPECT_LE(exceptionText(cases[5]).size(), kErrorTextLimit + 40);
    // Short texts are left as they are; a cut never splits a surrogate pair.
    EXPECT_EQ(boundedForLog(QStringLiteral("short")), QStringLiteral("short"));
    // The log form adds the full length after the ellipsis, so a reader can tell how much is gone:
    // 10 of 5000 characters are kept here.
    EXPECT_EQ(boundedForLog(QString(5000, u'y'), 10), QString(10, u'y') + QChar(0x2026) + " (5000 characters)");
    const QString emoji = QStringLiteral("ab") + QString::fromUcs4(U"\U0001F600") + QStringLiteral("cd");
    // The emoji takes units 3 and 4 of the string, so a cut after 3 units would keep half of it.
    // The cut moves back to 2 and leaves "ab".
    EXPECT_EQ(cutText(emoji, 3), QStringLiteral("ab") + QChar(0x2026));
}

TEST(ExtractApiErrorMessage, AnswerShapes) {
    // Joins the parts of a validation error's loc after its first element, which is dropped: body,
    // attributes, 0, key reads as attributes, 0, key. With body alone nothing is left, and the
    // text starts with the colon.
    const QString arrow = QStringLiteral(" \u2192 ");
    // A detail that is a string, list or object is used. A number or boolean is passed over, so
    // detail true with a message gives "fallback", and detail 42 with nothing else gives "HTTP
    // 418". An object is shown by its message if that is not null, otherwise written out whole. A
    // body with nothing usable, or an empty one, ends as the bare status.
    const std::vector<std::pair<std::exception_ptr, QString>> cases{
        {json(400, R"({"detail": "Scope not found"})"), "Scope not found"},
        {json(422, R"({"detail": [{"loc": ["body", "name"], "msg": "Field required", "type": "missing"},
                                  {"loc": ["body", "uuid"], "msg": "Invalid UUID"}]})"),
         "name: Field required\nuuid: Invalid UUID"},
        {json(422, R"({"detail": [{"loc": ["body", "attributes", 0, "key"], "msg": "bad"}]})"),
         "attributes" + arrow + "0" + arrow + "key: bad"},
        {json(422, R"({"detail": [{"loc": ["body"], "msg": "Invalid body"}]})"), ": Invalid body"},
        {json(422, R"({"detail": [{"msg": "no place"}, {"loc": ["query", "x"]}, "plain", 7]})"),
         ": no place\nx: \nplain\n7"},
        {json(409, R"({"detail": {"message": "Bucket exists", "code": 1}})"), "Bucket exists"},
        {json(409, R"({"detail": {"code": 5, "why": "x", "list": [1, "a"]}})"), "{code: 5, why: x, list: [1, a]}"},
        {json(409, R"({"detail": {"message": null, "code": 5}})"), "{message: null, code: 5}"},
        {json(418, R"({"detail": 42})"), "HTTP 418"},
        {json(418, R"({"detail": true, "message": "fallback"})"), "fallback"},
        {json(500, R"({"message": null})"), "null"},
        {json(500, R"({"error": "boom"})"), "boom"},
        {json(500, R"({"error": {"code": 3}})"), "{code: 3}"},
        {json(500, R"({"other": 1})"), "HTTP 500"},
        {json(500, R"(["a"])"), "HTTP 500"},
        {json(502, R"("gateway down")"), "gateway down"},
        {answered(503, rest::ResponseBody::fromText("Service Unavailable")), "Service Unavailable"},
        {answered(503, rest::ResponseBody::fromText("")), "HTTP 503"},
        {answered(504, rest::ResponseBody()), "HTTP 504"},
        {std::make_exception_ptr(RequestError(RequestError::Kind::ConnectionError, {}, "The connection failed: refused")),
         "The connection failed: refused"},
        {std::make_exception_ptr(RequestError(RequestError::Kind::ConnectionError, {}, "")), "Network error"},
        // Not sent because the sign-in ran out, directly or as the cause of a step that failed.
        {std::make_exception_ptr(RequestError(RequestError::Kind::TokenNotRefreshed, {},
                                              "token was not refreshed, request aborted.")),
         "Your session has ended; please sign in again."},
        {std::make_exception_ptr(RequestError(
             RequestError::Kind::Unknown, {}, "token was not refreshed, request aborted.", std::nullopt, {},
             std::make_exception_ptr(RequestError(RequestError::Kind::TokenNotRefreshed, {}, "inner")))),
         "Your session has ended; please sign in again."},
        {std::make_exception_ptr(std::runtime_error("plain failure")), "plain failure"},
        {std::make_exception_ptr(ServerException("Login failed: x")), "ServerException: Login failed: x"},
        // A success whose body does not fit its record: the server refused nothing.
        {undecodable(200, R"([{"bogus": 1}])"), "The server's answer could not be read"},
        {undecodable(200, R"({"detail": "ok"})"), "The server's answer could not be read"},
        {undecodable(500, R"({"detail": "broken"})"), "broken"},
    };
    // The failure is streamed by value only, so a mismatch is found by its expected text, not by
    // an index.
    for (const auto& [failure, expected] : cases) EXPECT_EQ(extractApiErrorMessage(failure), expected);
}

// Ties the hand-written 422 cases to an answer produced by the fake server, so a change in the
// shape of its validation errors is noticed here.
TEST(ExtractApiErrorMessage, ValidationAnswerOfTheServer) {
    ensureApp();
    fakes::KapletFakeServer server;
    server.start();
    rest::HttpClient client;
    rest::RequestOptions request = client.prepare("POST", server.url("/api/v2/dataset/"));
    request.headers.set("Authorization", "Bearer " + server.accessToken("alice"));
    // Sends a uuid and no name, so that the answer has to complain about the missing field.
    request.body = rest::RequestBody::json(Json{{"uuid", "5e7c1a00-0000-4000-8000-00000000f001"}});
    const auto answer = client.fetch(request);
    ASSERT_TRUE(answer.wait(30000));
    ASSERT_TRUE(answer.hasError());
    const QString text = extractApiErrorMessage(answer.error());
    EXPECT_TRUE(text.contains("name: Field required")) << text.toStdString();
    // The server's loc begins with body; the word must not reach the user.
    EXPECT_FALSE(text.contains("body")) << text.toStdString();
}

TEST(ValidatePassword, Rules) {
    const QString lengthOnly = "Password must be 8-128 characters long.";
    // The limits are tested on both sides: 7 characters fail and 8 pass, "Aa1!" with 124 more
    // makes 128 and passes, with 125 it makes 129 and fails. A space or an accented letter counts
    // as the special character. Broken rules are gathered into one sentence, length first, so
    // "abcd12" names its length, the uppercase letter and the special character together.
    const std::vector<std::pair<std::optional<QString>, std::optional<QString>>> cases{
        {std::nullopt, "Password is required"},
        {QString(), "Password is required"},
        {"Abcdef1!", std::nullopt},
        {"Abcde1!", lengthOnly},
        {"Aa1!" + QString(124, 'x'), std::nullopt},
        {"Aa1!" + QString(125, 'x'), lengthOnly},
        {"Abcdefgh1", "Password must include a special character."},
        {"Abcdefg 1", std::nullopt},
        {"Abcdefg\u00e91", std::nullopt},
        {"Abcdefgh!", "Password must include a digit."},
        {"ABCDEFG1!", "Password must include a lowercase letter."},
        {"abcdefgh1!", "Password must include an uppercase letter."},
        {"abcd12", "Password must be 8-128 characters long, and include an uppercase letter and a special character."},
        {"abc", "Password must be 8-128 characters long, and include an uppercase letter, a digit, and a special character."},
        {"abcdefghij", "Password must include an uppercase letter, a digit, and a special character."},
    };
    for (const auto& [password, expected] : cases)
        EXPECT_EQ(validatePassword(password), expected) << password.value_or("<none>").toStdString();
    // Length counts UTF-16 code units: a character outside the basic plane counts twice.
    EXPECT_EQ(validatePassword(QString::fromUtf8("Ab1\xF0\x9F\x98\x80xyz")), std::nullopt);
    // Three characters, two units for the emoji and two more make 7, one short; the xyz above
    // makes 8. There the emoji also serves as the special character, as the password has no other.
    EXPECT_EQ(validatePassword(QString::fromUtf8("Ab1\xF0\x9F\x98\x80xy")), lengthOnly);
}

// Two items are joined without a comma; from three on there is one before "and". The password
// sentences above have the same form.
TEST(ValidatePassword, JoinWithAnd) {
    EXPECT_EQ(joinWithAnd({"a"}), "a");
    EXPECT_EQ(joinWithAnd({"a", "b"}), "a and b");
    EXPECT_EQ(joinWithAnd({"a", "b", "c"}), "a, b, and c");
    EXPECT_EQ(joinWithAnd({"a", "b", "c", "d"}), "a, b, c, and d");
}

TEST(AuthDialogs, TitleAndTextByClass) {
    struct Case {
        std::exception_ptr failure;
        QString title;
        QString text;
    };
    // The class of the exception picks the title. Forbidden, authentication and server errors show
    // their own message, while a NetworkException's message is replaced by a fixed sentence chosen
    // by its Slow value. A bare RequestError is told apart by kind: TooSlow reads like a slow
    // server, but ConnectionError falls to the general text, as does any plain exception here.
    const std::vector<Case> cases{
        {std::make_exception_ptr(ForbiddenException("Access denied by server.")), "Access Denied", "Access denied by server."},
        {std::make_exception_ptr(AuthenticationException("Invalid username or password.")), "Authentication Error",
         "Invalid username or password."},
        {std::make_exception_ptr(NetworkException("whatever it says")), "Network Error",
         "Network connection error occurred during login."},
        {std::make_exception_ptr(NetworkException("whatever it says", NetworkException::Slow::server)),
         "Network Error", "The server answers too slowly. Try again when the connection is better."},
        {std::make_exception_ptr(NetworkException("whatever it says", NetworkException::Slow::signInService)),
         "Network Error", "The sign-in service answers too slowly. Try again when the connection is better."},
        {std::make_exception_ptr(rest::RequestError(rest::RequestError::Kind::TooSlow, rest::RequestOptions{}, "slow")),
         "Network Error", "The server answers too slowly. Try again when the connection is better."},
        {std::make_exception_ptr(rest::RequestError(rest::RequestError::Kind::ConnectionError, rest::RequestOptions{},
                                                    "refused")),
         "Error", "An unexpected error occurred. Please try again or contact your administrator."},
        {std::make_exception_ptr(ServerException("Login failed: x")), "Server Error", "Login failed: x"},
        {std::make_exception_ptr(std::runtime_error("x")), "Error",
         "An unexpected error occurred. Please try again or contact your administrator."},
    };
    for (const auto& c : cases) {
        const AuthErrorText text = AuthDialogs::authenticationErrorText(c.failure);
        EXPECT_EQ(text.title, c.title);
        EXPECT_EQ(text.text, c.text);
    }
    // Both forms put the class name in front, which the dialog texts above do not have; a dialog
    // built from what() would show it to the user.
    EXPECT_EQ(ServerException("m").toString(), "ServerException: m");
    EXPECT_STREQ(NetworkException("m").what(), "NetworkException: m");
}

}  // namespace
}  // namespace vardelo::testing

namespace vardelo::testing {
namespace {

// The sign-in failure box: the framed dialog of the title bar's menu over the page's window,
// closed by its one action (by a click, or by Enter on its focused button).
TEST(SignInFailureDialog, ShowsOneFramedDialogOverThePageAndReturnsAtOnce) {
    ensureApp();
    // Without a page there is no window to show the dialog over, so the call returns null and does
    // not fail.
    EXPECT_EQ(sign_in::showFailureDialog(nullptr, std::make_exception_ptr(ServerException("x"))), nullptr);
    QWidget window;
    auto* page = new QWidget(&window);
    auto* field = new QLineEdit(page);
    window.resize(800, 600);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // Keyboard focus needs an active window. The field gets it first, so there is a known widget
    // for the focus to return to after the dialog closes.
    QApplication::setActiveWindow(&window);
    field->setFocus();
    // The second round reuses the same window, so its count of one dialog also shows that the
    // first was really removed.
    for (const bool byKey : {false, true}) {
        TitledDialog* shown =
            sign_in::showFailureDialog(page, std::make_exception_ptr(ForbiddenException("Access denied by server.")));
        ASSERT_NE(shown, nullptr);
        // The search starts at the window although the call was given the page, because the dialog
        // lies over the whole window.
        const auto dialogs = window.findChildren<TitledDialog*>("authErrorDialog");
        ASSERT_EQ(dialogs.size(), 1);
        EXPECT_EQ(dialogs[0], shown);
        EXPECT_EQ(shown->title(), "Access Denied");
        EXPECT_TRUE(shown->isVisible());
        // Drawn with a border of its own: no window manager needed to set it apart.
        EXPECT_TRUE(shown->styleSheet().contains("border")) << shown->styleSheet().toStdString();
        auto* text = shown->findChild<QLabel*>("authErrorText");
        ASSERT_NE(text, nullptr);
        EXPECT_EQ(text->text(), "Access denied by server.");
        auto* ok = shown->findChild<QPushButton*>("authErrorOk");
        ASSERT_NE(ok, nullptr);
        EXPECT_EQ(ok->text(), "OK");
        // The OK button is the single way out the dialog offers as a push button.
        EXPECT_EQ(shown->findChildren<QPushButton*>().size(), 1);
        // A QPointer turns null when its object is deleted; the raw pointer would dangle and could
        // not be tested after the dialog is gone.
        QPointer<TitledDialog> dialog = shown;
        if (byKey) {
            // Waits for the button to get the focus without the test's help, which is what lets a
            // user close the dialog by pressing Enter at once.
            ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == ok; }, 30000));
            QTest::keyClick(ok, Qt::Key_Return);
        } else {
            QTest::mouseClick(ok, Qt::LeftButton);
        }
        EXPECT_TRUE(QTest::qWaitFor([&] {
            // A deletion put off with deleteLater waits for the event loop, and the test does not
            // run one with exec, so it delivers these events itself on each turn of the wait.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            return dialog.isNull();
        }, 10000));
        // The keyboard is back on the page's field for the next try.
        EXPECT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == field; }, 30000));
    }
}

TEST(SignInFailureDialog, TheServersReasonPhraseShowsAsPlainText) {
    ensureApp();
    // A QLabel left to guess the format would take this for rich text: it would hide the tags and
    // try to load the image from the named path. The reason phrase comes from the server, so it
    // must be shown letter for letter.
    const QString reason = QStringLiteral("<img src=\"/dev/zero\"><b>x</b> R&D");
    QWidget page;
    TitledDialog* shown = sign_in::showFailureDialog(&page, std::make_exception_ptr(ServerException(reason)));
    ASSERT_NE(shown, nullptr);
    auto* text = shown->findChild<QLabel*>("authErrorText");
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->textFormat(), Qt::PlainText);
    EXPECT_EQ(text->text(), reason);
    EXPECT_EQ(shown->title(), "Server Error");
    shown->findChild<QPushButton*>("authErrorOk")->click();
}

// An HTML error page (a proxy's 414, a server's 502) is shown as the words it holds, by
// its content type or its first tag; other text bodies stay as they are.
TEST(ExtractApiErrorMessage, AnHtmlPageIsReducedToItsText) {
    // Like answered, but with a text body and a Content-Type header, as the choice between page
    // and plain text depends on both.
    auto page = [](int status, const QString& text, const QString& type) {
        rest::Response response;
        response.statusCode = status;
        response.headers.add(QStringLiteral("Content-Type"), type);
        response.data = rest::ResponseBody::fromText(text);
        return std::make_exception_ptr(
            RequestError(RequestError::Kind::BadResponse, rest::RequestOptions{}, "bad response", response));
    };
    struct Case {
        const char* label;
        QString body;
        QString type;
        QString shown;
        // Most cases keep 414; the page without words sets 502, as its status is what ends up in
        // the text.
        int status = 414;
    };
    const QString mega(1 << 20, QLatin1Char('w'));
    // Title and heading are both kept, so the first page repeats its words, while style, script
    // and comments are dropped. Entities are decoded after the tags are gone, so the escaped
    // "here" keeps its angle brackets. A first "<" alone does not make a page: "<not a page>"
    // stays as sent. An image has no words, which leaves the status.
    const std::vector<Case> cases{
        {"a 414 page by its type",
         "<html>\n<head><title>414 Request-URI Too Large</title><style>h1{color:red}</style></head>\n"
         "<body><center><h1>414 Request-URI Too Large</h1></center><hr><center>nginx</center>"
         "<script>alert('x')</script></body></html>",
         "text/html; charset=utf-8", "414 Request-URI Too Large 414 Request-URI Too Large nginx"},
        {"a page by its first tag", "  <!DOCTYPE html><p>Bad &amp; gone &lt;here&gt;</p><!-- a note -->",
         "text/plain", "Bad & gone <here>"},
        {"plain text stays", "<not a page> as sent", "text/plain", "<not a page> as sent"},
        {"a page without words", "<html><body><img src=x></body></html>", "text/html", "HTTP 502", 502},
        {"a megabyte page reads a bounded prefix", "<html><body>" + mega + "</body></html>", "text/html",
         mega.left(kErrorTextLimit) + QChar(0x2026)},
    };
    for (const auto& c : cases) {
        // Adds the label to a failure's output, since the expected text alone does not tell which
        // page was read.
        SCOPED_TRACE(c.label);
        EXPECT_EQ(extractApiErrorMessage(page(c.status, c.body, c.type)), c.shown);
    }
}

}  // namespace
}  // namespace vardelo::testing
