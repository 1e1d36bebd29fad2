/*
 * Tests start-up: the version record must load completely and the screen must be at least 800 by
 * 600; otherwise one ownerless error box is shown and the window does not run. StartupRun builds
 * the app with a window factory and a modal runner that only count their calls, and keeps
 * InitInstance's result, which is false in every case here, even after the window ran.
 */
#include "app/KolvraApp.h"
#include "app/VersionInfo.h"
#include "support/MessageBoxRecorder.h"

#include <QDialog>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <fstream>

namespace kolvra {
namespace {

// Runs start-up with a stand-in main window and records what happened.
struct StartupRun {
    // The runner is replaced before the environment is moved into the app, so each modal run only
    // bumps windowsRun.
    explicit StartupRun(StartupEnvironment environment)
    {
        environment.runModal = [this](QDialog&) { ++windowsRun; };
        CKolvraApp app(
            [this] {
                ++windowsBuilt;
                return std::make_unique<QDialog>();
            },
            std::move(environment));
        // Start-up runs inside the constructor, so the counters and boxes are final once a
        // StartupRun exists.
        result = app.InitInstance();
    }

    test::MessageBoxRecorder boxes;
    bool result = true;
    int windowsBuilt = 0;
    int windowsRun = 0;
};

// ASSERT_EQ returns early when the count differs, so Shown()[0] is only read when exactly one box
// was shown.
void ExpectOneErrorBox(const StartupRun& run, const char* text, const char* caption)
{
    ASSERT_EQ(run.boxes.Shown().size(), 1u);
    const MessageBoxRequest& box = run.boxes.Shown()[0];
    EXPECT_EQ(box.text, text);
    EXPECT_EQ(box.caption, caption);
    EXPECT_EQ(box.icon, MessageIcon::Error);
    EXPECT_EQ(box.owner, nullptr);
}

// Fixes the screen size and the build stamp, so the record's build date and time can be compared
// exactly.
StartupEnvironment WithScreen(QSize size)
{
    StartupEnvironment environment;
    environment.screenSize = [size] { return size; };
    environment.buildDate = "Mar  4 2024";
    environment.buildTime = "06:07:08";
    return environment;
}

TEST(KolvraAppTest, BuiltInVersionRecordIsCompleteAndTheWindowRuns)
{
    StartupRun run(WithScreen({1024, 768}));
    EXPECT_FALSE(run.result);
    EXPECT_TRUE(run.boxes.Shown().empty());
    EXPECT_EQ(run.windowsBuilt, 1);
    EXPECT_EQ(run.windowsRun, 1);
    EXPECT_NE(ModuleVersionInfo.ok, 0);
    EXPECT_EQ(ModuleVersionInfo.InternalName, "Kolvra");
    for (const std::string* text : {&ModuleVersionInfo.LegalCopyright, &ModuleVersionInfo.ProductName,
                                    &ModuleVersionInfo.ProductVersion, &ModuleVersionInfo.FileDescription,
                                    &ModuleVersionInfo.FileVersion})
        EXPECT_FALSE(text->empty());
    EXPECT_EQ(ModuleVersionInfo.buildDate, "Mar  4 2024");
    EXPECT_EQ(ModuleVersionInfo.buildTime, "06:07:08");
}

TEST(KolvraAppTest, IncompleteVersionRecordStopsStartUpWithABox)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QString incomplete = dir.filePath("incomplete.version");
    // The record has every field the first test checks except ProductName; a missing file is the
    // second case and must fail the same way.
    std::ofstream(incomplete.toStdString()) << "[Fixed]\nProductVersion=1,0,0,0\nFileVersion=1,0,0,0\n"
                                               "[VarFileInfo]\nTranslation=0409,04b0\n[StringFileInfo\\040904b0]\n"
                                               "InternalName=Kolvra\nLegalCopyright=c\nProductVersion=1.00\n"
                                               "FileDescription=d\nFileVersion=1.0.0.0\n";
    for (const QString& record : {incomplete, dir.filePath("missing.version")}) {
        StartupEnvironment environment = WithScreen({1024, 768});
        environment.versionRecord = record;
        StartupRun run(environment);
        EXPECT_FALSE(run.result);
        EXPECT_EQ(run.windowsBuilt, 0) << record.toStdString();
        ExpectOneErrorBox(run, "Can't initialize module version information.", "Version Resource Access Error");
        EXPECT_EQ(ModuleVersionInfo.ok, 0);
    }
}

TEST(KolvraAppTest, ScreenSmallerThan800By600StopsStartUp)
{
    struct Case {
        QSize screen;
        bool passes;
    };
    // Both dimensions must reach the minimum: 800x600 passes, while one pixel short in either
    // direction, or a zero size, fails.
    for (const Case& c : {Case{{1024, 768}, true}, Case{{800, 600}, true}, Case{{800, 599}, false},
                          Case{{799, 600}, false}, Case{{0, 0}, false}}) {
        StartupRun run(WithScreen(c.screen));
        // The result is false even when the window ran, so only windowsRun and the boxes tell
        // passing from failing.
        EXPECT_FALSE(run.result);
        EXPECT_EQ(run.windowsRun, c.passes ? 1 : 0) << c.screen.width() << "x" << c.screen.height();
        if (c.passes) {
            EXPECT_TRUE(run.boxes.Shown().empty());
            continue;
        }
        ExpectOneErrorBox(run, "The Norvik Kolvra application requires a screen\r\nresolution of 800 x 600 or better.  Sorry.",
                          "Insufficient Screen Resolution");
    }
}

} // namespace
} // namespace kolvra
