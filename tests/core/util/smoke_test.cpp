/*
 * Checks only that the test binary builds and links against Qt.
 */
#include <gtest/gtest.h>
#include <QByteArray>

TEST(Build, QtIsLinked)
{
    EXPECT_EQ(QByteArray("abc").size(), 3);
}
