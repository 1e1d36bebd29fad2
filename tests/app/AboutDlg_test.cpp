/*
 * Checks the About dialog against a version record set by the test: its title, its non-empty label
 * texts in child order, and a single OK button that accepts the dialog.
 */
#include "app/AboutDlg.h"
#include "app/VersionInfo.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <gtest/gtest.h>

namespace kolvra {
namespace {

TEST(AboutDlgTest, ShowsTheVersionRecordAndTheWarning)
{
    // The fields are set before the dialog is built, and the labels are then read without any
    // refresh.
    ModuleVersionInfo.InternalName = "Kolvra";
    ModuleVersionInfo.ProductName = "Norvik OEM Card Configuration Utility";
    ModuleVersionInfo.ProductVersion = "2.10";
    ModuleVersionInfo.LegalCopyright = "Copyright (C) Norvik";
    CAboutDlg about;

    EXPECT_EQ(about.windowTitle(), "About Kolvra");
    QStringList texts;
    for (const QLabel* label : about.findChildren<QLabel*>())
        if (!label->text().isEmpty())
            texts << label->text();
    EXPECT_EQ(texts, (QStringList{"Norvik OEM Card Configuration Utility, Version 2.10", "Copyright (C) Norvik",
                                  "WARNING:  Uninformed or careless use of this application could render your Norvik "
                                  "OEM Card useless.  USE WITH EXTREME CAUTION!"}));
    QList<QAbstractButton*> buttons = about.findChild<QDialogButtonBox*>()->buttons();
    ASSERT_EQ(buttons.size(), 1);
    EXPECT_EQ(about.findChild<QDialogButtonBox*>()->standardButton(buttons[0]), QDialogButtonBox::Ok);
    buttons[0]->click();
    EXPECT_EQ(about.result(), QDialog::Accepted);
    // Resets the global record so that later tests do not see these values.
    ModuleVersionInfo = {};
}

} // namespace
} // namespace kolvra
