// User and group summaries.
#include <gtest/gtest.h>

#include "test_support.hpp"

using namespace kaplet_client;
using namespace kaplet_test;

namespace {

// Already in the written form, with milliseconds and in member order, so the encoder's output can
// be compared with it directly. It goes straight to decode(), hence full dates instead of @T.
const char* kUserV3 =
    R"({"firstname":"Ada","lastname":"Lovelace","email":"ada@example.org","role":"scope_admin",)"
    R"("sub":"ada","is_enabled":true,"created":"2024-01-02T03:04:05.000Z","modified":"2024-01-03T03:04:05.123Z"})";

}  // namespace

// Decodes, checks single fields, then requires the same text back. The .123 in modified shows that
// milliseconds survive the trip.
TEST(Users, UserReadV3RoundTripsInDeclarationOrder) {
    UserReadV3 u = decode<UserReadV3>(kUserV3);
    EXPECT_EQ(u.sub(), "ada");
    EXPECT_EQ(u.role(), Role::scopeAdmin);
    EXPECT_TRUE(u.isEnabled());
    EXPECT_EQ(u.created(), wire::DateTime::utc(2024, 1, 2, 3, 4, 5));
    EXPECT_EQ(encode<UserReadV3>(u), kUserV3);
}

TEST(Users, AbsentOrNullRoleStaysUnsetAndIsNotWritten) {
    // Each fragment is spliced in before "sub" and carries its own trailing comma, so the text is
    // valid JSON with the role absent and with it null.
    for (const char* role : {"", R"("role":null,)"}) {
        SCOPED_TRACE(role);
        std::string text =
            std::string(R"({"firstname":"A","lastname":"B",)") + role +
            R"("sub":"s","is_enabled":false,"created":"2024-01-02T00:00:00Z","modified":"2024-01-02T00:00:00Z"})";
        UserReadV3 u = decode<UserReadV3>(text);
        EXPECT_FALSE(u.role().has_value());
        EXPECT_FALSE(u.email().has_value());
        // Both inputs give the same output: role and email are left out, and the dates gain .000.
        EXPECT_EQ(encode<UserReadV3>(u),
                  R"({"firstname":"A","lastname":"B","sub":"s","is_enabled":false,)"
                  R"("created":"2024-01-02T00:00:00.000Z","modified":"2024-01-02T00:00:00.000Z"})");
    }
}

// Runs every text against both enumerations. Wire texts and member names are both read, so
// scope_admin and scopeAdmin give the same value, but "Admin" fails because case counts.
TEST(Users, EnumerationWireTextsAndMemberNames) {
    // An empty optional means that the enumeration must refuse the text, as "user" does for
    // UserType.
    struct Case {
        const char* text;
        std::optional<Role> role;
        std::optional<UserType> userType;
    } cases[] = {
        {"scope_admin", Role::scopeAdmin, UserType::scopeAdmin},
        {"scopeAdmin", Role::scopeAdmin, UserType::scopeAdmin},
        {"admin", Role::admin, UserType::admin},
        {"superuser", Role::superuser, UserType::superuser},
        {"user", Role::user, std::nullopt},
        {"standard_user", std::nullopt, UserType::standardUser},
        {"standardUser", std::nullopt, UserType::standardUser},
        {"Admin", std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // The decoder takes JSON, so the plain text needs quotes around it.
        std::string j = std::string("\"") + c.text + "\"";
        if (c.role) {
            EXPECT_EQ(decode<Role>(j), *c.role);
        } else {
            // The error holds the enumeration's name and the refused text without its quotes.
            EXPECT_EQ(errorOf([&] { decode<Role>(j); }), wrapped("Role", c.text));
        }
        if (c.userType) {
            EXPECT_EQ(decode<UserType>(j), *c.userType);
        } else {
            EXPECT_EQ(errorOf([&] { decode<UserType>(j); }), wrapped("UserType", c.text));
        }
    }
    // Reading accepts two spellings, but writing gives the wire text: scopeAdmin comes out as
    // scope_admin.
    EXPECT_EQ(encode<Role>(Role::scopeAdmin), "\"scope_admin\"");
    EXPECT_EQ(encode<UserType>(UserType::standardUser), "\"standard_user\"");
    // The order of the list is part of the check, so reordering the enumeration's values breaks
    // it.
    EXPECT_EQ(wire::enumValues<Role>(),
              (std::vector<Role>{Role::admin, Role::scopeAdmin, Role::user, Role::superuser}));
    // enumName gives the member name, not the wire text.
    EXPECT_EQ(wire::enumName(UserType::scopeAdmin), "scopeAdmin");
}

// Errors use the C++ member name, so a missing is_enabled is reported as isEnabled and a missing
// user_type as userType.
TEST(Users, RequiredFieldsAreNamedByMemberName) {
    EXPECT_EQ(
        errorOf([] {
            decode<UserReadV3>(
                R"({"firstname":"A","lastname":"B","sub":"s","created":"2024-01-02T00:00:00Z",)"
                R"("modified":"2024-01-02T00:00:00Z"})");
        }),
        wrapped("UserReadV3", required("UserReadV3", "isEnabled")));
    EXPECT_EQ(
        errorOf([] {
            decode<UserRead>(
                R"({"username":"u","firstname":"A","lastname":"B","created":"2024-01-02T00:00:00Z",)"
                R"("modified":"2024-01-02T00:00:00Z","active":true})");
        }),
        wrapped("UserRead", required("UserRead", "userType")));
    // An unknown role fails the whole record with the text as message.
    std::string bad = kUserV3;
    // 11 is the length of "scope_admin", so exactly that text is swapped and the quotes around it
    // stay.
    bad.replace(bad.find("scope_admin"), 11, "owner");
    EXPECT_EQ(errorOf([&] { decode<UserReadV3>(bad); }),
              wrapped("UserReadV3", wrapped("Role", "owner")));
}

TEST(Users, UserReadWithAllOptionalsAndWithout) {
    const char* full =
        R"({"username":"u","firstname":"A","lastname":"B","disable_on":"2025-01-01T00:00:00.000Z",)"
        R"("email":"e","created":"2024-01-02T00:00:00.000Z","modified":"2024-01-02T00:00:00.000Z",)"
        R"("user_type":"standard_user","active":true})";
    // With every optional member present, the text must come back character for character.
    EXPECT_EQ(roundTrip<UserRead>(full), full);
    // Members are out of order and "extra" is unknown. The unknown member is ignored, and the
    // output below returns to the record's own order.
    UserRead u = decode<UserRead>(
        R"({"active":false,"user_type":"admin","username":"u","firstname":"A","lastname":"B",)"
        R"("created":"2024-01-02T00:00:00Z","modified":"2024-01-02T00:00:00Z","extra":[1,2]})");
    EXPECT_FALSE(u.disableOn().has_value());
    EXPECT_EQ(
        encode<UserRead>(u),
        R"({"username":"u","firstname":"A","lastname":"B","created":"2024-01-02T00:00:00.000Z",)"
        R"("modified":"2024-01-02T00:00:00.000Z","user_type":"admin","active":false})");
}

// A missing description is written as null between name and is_external, whereas an unset role or
// email in UserReadV3 is left out.
TEST(Users, GroupWithoutDescriptionWritesNullInPlace) {
    UserGroupRead g = decode<UserGroupRead>(
        R"({"uid":"g1","name":"Lab","is_external":true,"created":"2024-01-02T00:00:00Z","modified":"2024-01-02T00:00:00Z"})");
    EXPECT_FALSE(g.description().has_value());
    EXPECT_EQ(encode<UserGroupRead>(g),
              R"({"uid":"g1","name":"Lab","description":null,"is_external":true,)"
              R"("created":"2024-01-02T00:00:00.000Z","modified":"2024-01-02T00:00:00.000Z"})");
}

// The first group is complete and the second lacks is_external. The list decoder gives no partial
// result, so the valid first group is lost as well.
TEST(Users, OneBadGroupFailsTheWholeListing) {
    const char* listing =
        R"([{"uid":"g1","name":"A","description":"d","is_external":false,"created":"2024-01-02T00:00:00Z","modified":"2024-01-02T00:00:00Z"},)"
        R"({"uid":"g2","name":"B","description":"d","created":"2024-01-02T00:00:00Z","modified":"2024-01-02T00:00:00Z"}])";
    // The message names the list, the record type and the member, but not the position of the bad
    // group.
    EXPECT_EQ(errorOf([&] { decode<wire::ListOf<UserGroupRead>>(listing); }),
              wrapped("List<UserGroupRead>",
                      wrapped("UserGroupRead", required("UserGroupRead", "isExternal"))));
}
