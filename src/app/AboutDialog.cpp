#include "app/AboutDialog.h"

#include "app/TessaroApp.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <QtGlobal>

using namespace Qt::StringLiterals;

namespace {
constexpr int nameSize = 18;
constexpr int margin = 20;
constexpr int spacing = 12;
} // namespace

AboutDialog::AboutDialog(QWidget* parent)
    : QDialog(parent)
{
    setObjectName(u"aboutDialog"_s);
    setWindowTitle(QString::fromUtf8(windowTitleText));

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(margin, margin, margin, margin);
    column->setSpacing(spacing);

    auto* name = new QLabel(QString::fromLatin1(TessaroApp::applicationName), this);
    name->setObjectName(u"aboutName"_s);
    name->setTextFormat(Qt::PlainText);
    QFont nameFont = name->font();
    nameFont.setPixelSize(nameSize);
    nameFont.setWeight(QFont::DemiBold);
    name->setFont(nameFont);
    column->addWidget(name);

    m_details = new QLabel(detailsText(), this);
    m_details->setObjectName(u"aboutDetails"_s);
    m_details->setTextFormat(Qt::PlainText);
    m_details->setTextInteractionFlags(Qt::TextSelectableByMouse);
    column->addWidget(m_details);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    buttons->button(QDialogButtonBox::Close)->setText(QString::fromUtf8(closeText));
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    column->addWidget(buttons);
}

QString AboutDialog::detailsText()
{
    // Tessaro's licence is the one its AppStream metainfo declares (LicenseRef-proprietary); the
    // symbols' come from screens/symbols/LICENSE.
    const QStringList lines = {
        u"Phiên bản %1"_s.arg(QString::fromLatin1(TessaroApp::currentVersion)),
        u"Giấy phép: phần mềm độc quyền, bản quyền thuộc về %1."_s.arg(
            QString::fromLatin1(TessaroApp::organizationName)),
        QString(),
        u"Thư viện sử dụng:"_s,
        u"• Qt %1 (LGPL-3.0)"_s.arg(QString::fromLatin1(qVersion())),
        u"• QCoro %1 (MIT)"_s.arg(QString::fromLatin1(TESSARO_QCORO_VERSION)),
        u"• libsecret %1 (LGPL-2.1 trở lên)"_s.arg(QString::fromLatin1(TESSARO_LIBSECRET_VERSION)),
        QString(),
        u"Biểu tượng:"_s,
        u"• Lucide (ISC)"_s,
        u"• Feather (MIT), cho những biểu tượng Lucide vẽ theo Feather"_s,
    };
    return lines.join(u'\n');
}
