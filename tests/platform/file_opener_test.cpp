#include "platform/desktop_opener.h"
#include "platform/file_opener.h"
#include "support/stand_in_opener.h"
#include "support/task_runner.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

TEST(DesktopFileOpenerTest, TheOpenersExitStatusDecides) {
    // xdg-open's own statuses: 0 opened, 2 no such file, 3 no method
    // available (nothing opens this kind of file), 4 the action failed.
    struct Case {
        int status;
        FileOpenResultType type;
    };
    const Case cases[] = {
        {0, FileOpenResultType::done},
        {2, FileOpenResultType::fileNotFound},
        {3, FileOpenResultType::noAppToOpen},
        {4, FileOpenResultType::error},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status);
        StandInOpener opener(c.status);
        const QString image = QDir(opener.dir()).filePath("VeskVPN_latest.dmg");
        QFile file(image);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.close();
        DesktopFileOpener desktop;
        TaskProbe<FileOpenResult> opening(desktop.open(image));
        opening.waitUntilDone(20s);
        ASSERT_TRUE(opening.isDone());
        const FileOpenResult result = opening.result();
        EXPECT_EQ(result.type, c.type) << result.message.toStdString();
        EXPECT_EQ(result.ok(), c.status == 0);
        if (!result.ok()) {
            EXPECT_FALSE(result.message.isEmpty());
        }
        EXPECT_EQ(opener.arguments(), QStringList{image}) << "the absolute path, as one argument";
    }
}

TEST(DesktopFileOpenerTest, AnOpenerStillRunningAfterTheWaitCountsAsOpened) {
    // The generic desktops run the application in the opener's place.
    // It would say "no method available" had it been waited for to the end.
    StandInOpener opener(3, 5);
    TaskProbe<FileOpenResult> opening(DesktopOpener::open(QStringLiteral("/tmp/VeskVPN_latest.dmg"), 200ms));
    opening.waitUntilDone(20s);
    ASSERT_TRUE(opening.isDone());
    EXPECT_TRUE(opening.result().ok());
    opener.waitForRun();
    EXPECT_EQ(opener.arguments(), QStringList{"/tmp/VeskVPN_latest.dmg"});
}
