#pragma once

#include <QWidget>

class QVBoxLayout;

// The inbox's downloads along the bottom of the pane: each file's name, how far it is, and
// "Mở" and "Mở thư mục" once it is there. Shows itself with every new download; "Ẩn" hides it.
class DownloadsBar : public QWidget
{
    Q_OBJECT

public:
    static constexpr auto openText = "Mở";
    static constexpr auto showInFolderText = "Mở thư mục";
    static constexpr auto hideText = "Ẩn";
    static constexpr int shownItems = 3;

    explicit DownloadsBar(QWidget* parent = nullptr);

Q_SIGNALS:
    // Its rows came or went, and with them its height.
    void rowsChanged();

private:
    void refresh();

    QVBoxLayout* m_rows = nullptr;
    int m_known = 0;
    bool m_hidden = false;
};
