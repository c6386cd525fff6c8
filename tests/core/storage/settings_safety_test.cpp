// SPDX-License-Identifier: GPL-3.0-or-later
// The server name is checked when it is saved and when it is loaded; the password's
// digest is made in one place and follows the stored password.
#include "settings_folder.h"
#include "storage/accountstore.h"
#include "storage/settings.h"
#include "util/md5.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <stdexcept>

namespace {

using SettingsSafetyTest = TSettingsFolderTest;

TEST_F(SettingsSafetyTest, ServerNameIsCheckedWhenSavedAndWhenLoaded)
{
    auto s = Settings();
    s->SetServerName("http://service.example/gls/");
    EXPECT_EQ(s->GetServerName(), "service.example/gls");
    s->SetServerName("HTTPS://service.example");
    EXPECT_EQ(s->GetServerName(), "https://service.example");
    for (const char *bad : {"ftp://service.example", "user@service.example", "service.example:99999"}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(s->SetServerName(bad), std::runtime_error);
        EXPECT_EQ(s->GetServerName(), "https://service.example"); // left as it was
    }
    s->LoadSettings();
    EXPECT_EQ(s->LoadProblem, "");

    // A name put into the store by hand is refused when loaded.
    s->AccountStore().WriteString("ServerName", "gopher://service.example");
    s->LoadSettings();
    EXPECT_NE(s->LoadProblem.find("gopher"), std::string::npos) << s->LoadProblem;
    EXPECT_EQ(s->ServerNameProblem(), s->LoadProblem);
    // Not set at all is no problem to report (the first start asks for it).
    s->SetServerName("");
    s->LoadSettings();
    EXPECT_EQ(s->LoadProblem, "");
}

TEST_F(SettingsSafetyTest, PasswordDigestFollowsThePassword)
{
    auto s = Settings();
    s->SetOperatorPassword("secret");
    EXPECT_EQ(s->GetOperatorPasswordDigest(), "5ebe2294ecd0e0f08eab7690d2a6ee69");
    EXPECT_EQ(s->GetOperatorPasswordDigest(), "5ebe2294ecd0e0f08eab7690d2a6ee69");
    s->SetOperatorPassword("demo");
    EXPECT_EQ(s->GetOperatorPasswordDigest(), MD5DigestToStr(MD5String("demo")));
    // Another settings object on the same store sees the new password too.
    EXPECT_EQ(Settings()->GetOperatorPasswordDigest(), MD5DigestToStr(MD5String("demo")));
}

} // namespace
