#pragma once

#include <QDialog>

class QLabel;

// "Giới thiệu Tessaro": the version, Tessaro's licence and the libraries and symbols it is built
// on with theirs, as plain text. Escape or the close button closes it.
class AboutDialog : public QDialog
{
    Q_OBJECT

public:
    static constexpr auto windowTitleText = "Giới thiệu Tessaro";
    static constexpr auto closeText = "Đóng";

    explicit AboutDialog(QWidget* parent = nullptr);

    // Everything below the name, one fact a line.
    QLabel* details() const { return m_details; }

    static QString detailsText();

private:
    QLabel* m_details = nullptr;
};
