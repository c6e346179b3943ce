// The user's name for the upgrade record: the account's, else $USER, else the user id.

#include <gtest/gtest.h>

#include "platform/LoginName.h"

namespace {

// No system gives an account to this user id.
constexpr std::uint32_t kNoAccount = 3999999999U;

struct LoginCase {
    const char* name;
    std::uint32_t uid;
    const char* userVariable;
    std::string expected;
};

void PrintTo(const LoginCase& c, std::ostream* os) {
    *os << c.name;
}

class LoginName : public ::testing::TestWithParam<LoginCase> {};

TEST_P(LoginName, FallsBackFromTheAccountToUserToTheNumber) {
    EXPECT_EQ(platform::LoginNameOf(GetParam().uid, GetParam().userVariable), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Users, LoginName,
                         ::testing::Values(LoginCase{"account_before_variable", 0, "someone", "root"},
                                           LoginCase{"variable_without_account", kNoAccount, "alice", "alice"},
                                           LoginCase{"number_without_either", kNoAccount, nullptr, "3999999999"},
                                           LoginCase{"empty_variable_is_none", kNoAccount, "", "3999999999"}),
                         [](const auto& tc) { return std::string(tc.param.name); });

}  // namespace
