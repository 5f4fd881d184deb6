#pragma once

#include <QLabel>
#include <functional>

// A label whose text colour (or one-colour symbol) is read through a function, again whenever
// the palette changes or refreshColor() is called, so red, green and accent texts follow light
// and dark display and the accent preset.
class ThemedLabel : public QLabel
{
    Q_OBJECT

public:
    using ColorSource = std::function<QColor(const QPalette&)>;

    ThemedLabel(const QString& text, ColorSource color, QWidget* parent = nullptr);
    // A label showing the named icon as a one-colour symbol of `pixelSize`.
    static ThemedLabel* symbol(
        const QString& iconName, int pixelSize, ColorSource color, QWidget* parent = nullptr);

    void refreshColor();

protected:
    void changeEvent(QEvent* event) override;

private:
    ColorSource m_color;
    QString m_iconName;
    int m_symbolSize = 0;
    bool m_refreshing = false;
};
