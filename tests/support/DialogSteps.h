#pragma once

#include <QDialog>
#include <QTest>

// Steps the dialog tests share.
namespace DialogSteps {

// Opens `dialog` as the application does (window-modal) and waits until it is on screen.
inline bool openAndWait(QDialog& dialog)
{
    dialog.open();
    return QTest::qWaitForWindowExposed(&dialog);
}

} // namespace DialogSteps
