#include "screens/UpdatePrompt.h"

#include "screens/LinkOpener.h"

#include <QMessageBox>
#include <QPushButton>

using namespace Qt::StringLiterals;

UpdatePrompt::UpdatePrompt(UpdateChecker& checker, QWidget* window)
    : QObject(window)
    , m_checker(checker)
    , m_window(window)
{
    connect(&m_checker, &UpdateChecker::showUpdateAlertChanged, this, [this] {
        if (m_checker.showUpdateAlert())
            show();
        else
            close();
    });
    connect(&m_checker, &UpdateChecker::updateInfoChanged, this, [this] {
        if (m_alert)
            m_alert->setText(message(m_checker.updateInfo()));
    });
    if (m_checker.showUpdateAlert())
        show();
}

QMessageBox* UpdatePrompt::alert() const
{
    return m_alert;
}

QString UpdatePrompt::message(const std::optional<UpdateInfo>& info)
{
    if (!info)
        return u"Đã có phiên bản mới. Bạn có muốn cập nhật ngay không?"_s;
    return u"Phiên bản mới: "_s + info->version + u"\n\nNội dung:\n"_s + info->notes;
}

void UpdatePrompt::show()
{
    if (m_alert)
        return;
    auto* alert = new QMessageBox(m_window);
    m_alert = alert;
    alert->setAttribute(Qt::WA_DeleteOnClose);
    alert->setWindowModality(Qt::WindowModal);
    alert->setWindowTitle(QString::fromUtf8(title));
    alert->setIcon(QMessageBox::Information);
    // The server's texts are shown as they stand, never as markup.
    alert->setTextFormat(Qt::PlainText);
    alert->setText(message(m_checker.updateInfo()));
    QPushButton* later = alert->addButton(QString::fromUtf8(laterButton), QMessageBox::RejectRole);
    QPushButton* update = alert->addButton(QString::fromUtf8(updateButton), QMessageBox::AcceptRole);
    alert->setDefaultButton(update);
    alert->setEscapeButton(later);
    connect(alert, &QMessageBox::buttonClicked, this, [this, update](QAbstractButton* clicked) {
        if (clicked == update) {
            if (const auto info = m_checker.updateInfo())
                LinkOpener::open(info->url);
        }
    });
    connect(alert, &QDialog::finished, this, [this] { m_checker.setShowUpdateAlert(false); });
    alert->open();
}

void UpdatePrompt::close()
{
    if (m_alert)
        m_alert->close();
}
