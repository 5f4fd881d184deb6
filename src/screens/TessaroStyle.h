#pragma once

#include <QProxyStyle>

// Fusion, with the menu bar's overflow arrow drawn instead of read from Fusion's pictures.
// Reading the first of those pictures makes Qt load every image-format plugin, about 5 ms
// before the window's first frame, for an arrow that shows only when the window is too narrow
// for its menus. Everything else is Fusion's.
class TessaroStyle : public QProxyStyle
{
public:
    TessaroStyle();

    QIcon standardIcon(StandardPixmap icon, const QStyleOption* option = nullptr,
        const QWidget* widget = nullptr) const override;
};
