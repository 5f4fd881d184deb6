#pragma once

#include "diagnostics/UpdateChecker.h"

#include <QObject>
#include <QPointer>
#include <optional>

class QMessageBox;
class QWidget;

// The alert "Bản Cập Nhật Mới" of the update check, window-modal on the main window: shown
// while the checker's showUpdateAlert is true. "Cập nhật ngay" opens the reply's address in the
// browser (http and https only); "Để sau" only closes it.
class UpdatePrompt : public QObject
{
    Q_OBJECT

public:
    static constexpr auto title = "Bản Cập Nhật Mới";
    static constexpr auto laterButton = "Để sau";
    static constexpr auto updateButton = "Cập nhật ngay";

    UpdatePrompt(UpdateChecker& checker, QWidget* window);

    static QString message(const std::optional<UpdateInfo>& info);

    // The alert while it is shown, else null.
    QMessageBox* alert() const;

private:
    void show();
    void close();

    UpdateChecker& m_checker;
    QPointer<QWidget> m_window;
    QPointer<QMessageBox> m_alert;
};
